// What only Linux can show of the configuration file: the heap while a huge
// file streams through, files that must not hang start-up (a FIFO, an endless
// device), symbolic links, a HOME of raw non-UTF-8 bytes and the process's
// own environment.

#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "config/ini_config.h"
#include "support/fixed_environment.h"
#include "support/temp_dir.h"

namespace lanbeam::config {
namespace {

using lanbeam::test::env_of;
using lanbeam::test::TempDir;

// Bytes allocated now, in the heap and in blocks of their own.
std::size_t heap_in_use() {
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

// Generates a large file: a "General" section, then `lines` key lines under
// another section, then a second "General" section.
class LargeFile : public IniInput {
 public:
  explicit LargeFile(std::size_t lines) : lines_(lines) {}
  std::optional<std::size_t> read(std::span<char> out) override {
    peak_in_use_ = std::max(peak_in_use_, heap_in_use());
    while (pending_.size() < out.size() && state_ != State::Done) next();
    const std::size_t n = std::min(out.size(), pending_.size());
    std::copy_n(pending_.data(), n, out.data());
    pending_.erase(0, n);
    return n;
  }
  std::size_t peak_in_use() const { return peak_in_use_; }

 private:
  enum class State { Head, Body, Tail, Done };
  void next() {
    switch (state_) {
      case State::Head:
        pending_ += "[General]\nUrl=https://first.example/\n[Other]\n";
        state_ = State::Body;
        break;
      case State::Body:
        pending_ += "key" + std::to_string(written_) + " = value " + std::to_string(written_) + "\n";
        if (++written_ == lines_) state_ = State::Tail;
        break;
      case State::Tail:
        pending_ += "[General]\nUrl=https://second.example/\nHost=h\n";
        state_ = State::Done;
        break;
      case State::Done:
        break;
    }
  }
  std::size_t lines_;
  std::size_t written_ = 0;
  State state_ = State::Head;
  std::string pending_;
  std::size_t peak_in_use_ = 0;
};

TEST(IniConfig, AHugeFileIsReadWithoutKeepingWhatIsNotUsed) {
  // About 40 MB of key lines: kept as entries they would take hundreds of MB.
  constexpr std::size_t LINES = 1'500'000;
  const std::size_t before = heap_in_use();
  LargeFile file(LINES);
  EXPECT_EQ(ini_config_from_input(file), (IniConfig{"https://first.example/", {}, {}}));
  // The heap in use while reading stays within a few pieces of the file.
  // (A sanitizer's allocator is not seen by mallinfo2; the check then holds
  // trivially.)
  EXPECT_LT(file.peak_in_use(), before + (1u << 20));
}

TEST(IniConfig, FromFileNeverWaitsOnAFifoOrAnEndlessDevice) {
  const TempDir dir;
  const std::string fifo = dir.path() + "/fifo.ini";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(IniConfig::from_file(fifo), IniConfig{});
  EXPECT_EQ(IniConfig::from_file("/dev/zero"), IniConfig{});
  const std::string locked = dir.write_file("locked.ini", "[General]\nUrl=x\n");
  chmod(locked.c_str(), 0);
  if (geteuid() != 0) {  // root reads the file regardless of its mode
    EXPECT_EQ(IniConfig::from_file(locked), IniConfig{});
  }
}

TEST(LocateConfigFile, AnExplicitSymbolicLinkCountsByWhatItPointsTo) {
  const TempDir dir;
  const std::string file = dir.write_file("my.ini", "");
  const std::string link = dir.path() + "/link.ini";
  const std::string dangling = dir.path() + "/dangling.ini";
  ASSERT_EQ(symlink(file.c_str(), link.c_str()), 0);
  ASSERT_EQ(symlink("nowhere", dangling.c_str()), 0);
  Args args;
  args.config = link;
  EXPECT_EQ(locate_config_file(args, env_of({})), link);
  args.config = dangling;
  const auto refused = locate_config_file(args, env_of({}));
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message, "config file " + dangling + " does not exist");
}

TEST(LocateConfigFile, NonUtf8HomeBytesBecomeReplacementCharacters) {
  const TempDir dir;
  const std::string home = dir.path() + "/h\xff\xe2\x82-\xc3\xa9";
  ASSERT_EQ(mkdir(home.c_str(), 0755), 0);
  std::ofstream(home + "/.lanbeam.conf") << "";
  EXPECT_EQ(locate_config_file(Args{}, env_of({{"HOME", home}})).value_or("error"),
            dir.path() + "/h\xef\xbf\xbd\xef\xbf\xbd-\xc3\xa9/.lanbeam.conf");
}

TEST(LocateConfigFile, ReadsTheProcessEnvironment) {
  const TempDir home;
  home.write_file(".lanbeam.conf", "");
  const char* saved_home = std::getenv("HOME");
  const std::optional<std::string> previous = saved_home ? std::optional<std::string>(saved_home) : std::nullopt;
  setenv("HOME", home.path().c_str(), 1);
  const auto found = locate_config_file(Args{});
  if (previous) {
    setenv("HOME", previous->c_str(), 1);
  } else {
    unsetenv("HOME");
  }
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(*found, home.path() + "/.lanbeam.conf");
}

}  // namespace
}  // namespace lanbeam::config
