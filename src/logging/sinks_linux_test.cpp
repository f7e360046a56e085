// What only Linux shows of the file sink: lines of two writers that share
// the file arrive whole (wine appends by seeking to the end and then writing,
// so two handles can overwrite each other's lines there, which Windows itself
// never does), and a line that finds no memory (an address-space cap).

#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "logging/file_sink.h"
#include "platform/log_file.h"
#include "support/log_lines.h"
#include "support/temp_dir.h"
#include "util/fatal.h"

namespace lanbeam::logging {
namespace {

using lanbeam::test::read_file;
using lanbeam::test::TempDir;
using test::without_stamps;

const LogSettings SETTINGS = program_log_settings(TimeOffset{});

Record record(Level level, std::string_view message) { return {level, "lanbeam", message, "src/x.cpp", 7}; }

// Two descriptors on one file stand for two processes sharing the log file;
// with several threads on each, every line must still arrive whole.
TEST(FileSink, LinesFromManyWritersNeverInterleave) {
  TempDir dir;
  const std::string path = dir.path() + "/lanbeam.log";
  FileSink first(platform::open_log_file(path.c_str()).value(), SETTINGS);
  FileSink second(platform::open_log_file(path.c_str()).value(), SETTINGS);
  constexpr int THREADS = 4, RECORDS = 300;
  std::vector<std::thread> threads;
  for (int t = 0; t < THREADS; ++t) {
    threads.emplace_back([&, t] {
      const std::string message = std::to_string(t) + std::string(3000, static_cast<char>('a' + t)) + "$";
      for (int i = 0; i < RECORDS; ++i) (t % 2 ? second : first).write(record(Level::Info, message));
    });
  }
  for (auto& thread : threads) thread.join();

  std::vector<std::string> whole;
  for (int t = 0; t < THREADS; ++t) {
    whole.push_back("[INFO] " + std::to_string(t) + std::string(3000, static_cast<char>('a' + t)) + "$");
  }
  std::istringstream lines(read_file(path));
  int count = 0;
  for (std::string line; std::getline(lines, line); ++count) {
    ASSERT_TRUE(test::starts_with_stamp(line)) << "line " << count << " is broken";
    const std::string rest = line.substr(test::STAMP_MASK.size());
    ASSERT_NE(std::find(whole.begin(), whole.end(), rest), whole.end()) << "line " << count << " is broken";
  }
  EXPECT_EQ(count, THREADS * RECORDS);
}

FileSink* panic_sink = nullptr;

// Limits the address space to what the process uses now plus `headroom`.
void limit_memory_growth(std::size_t headroom) {
  std::size_t pages = 0;
  std::ifstream("/proc/self/statm") >> pages;
  const rlim_t limit = pages * static_cast<std::size_t>(sysconf(_SC_PAGESIZE)) + headroom;
  const rlimit rl{limit, limit};
  setrlimit(RLIMIT_AS, &rl);
}

TEST(FileSink, NoMemoryForALineLosesThatLineAndThePanicPathStillWrites) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's allocator reports a failed allocation instead of throwing";
#endif
  GTEST_FLAG_SET(death_test_style, "fast");
  TempDir dir;
  const std::string path = dir.path() + "/lanbeam.log";
  EXPECT_EXIT(
      {
        alarm(20);  // a hang ends the child rather than the test
        FileSink sink(platform::open_log_file(path.c_str()).value(), SETTINGS);
        panic_sink = &sink;
        // The panic hook writes through the same sink, as the program's does.
        set_panic_hook([](const PanicInfo& info) { panic_sink->write(record(Level::Error, info.message)); });
        install_terminate_handler();
        const std::string huge(64 << 20, 'x');
        limit_memory_growth(16 << 20);
        // Nothing may escape: an exception here would end the process.
        [&]() noexcept { sink.write(record(Level::Error, huge)); }();
        sink.write(record(Level::Info, "after"));
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(without_stamps(read_file(path)), "[INFO] after\n");
}

}  // namespace
}  // namespace lanbeam::logging
