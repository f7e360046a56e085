#include "config/ini_config.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <span>

#include "platform/path_rules.h"
#include "support/fixed_environment.h"
#include "support/temp_dir.h"
#include "util/debug_text.h"

namespace lanbeam::config {

// Failed comparisons show the debug text (static: found by lookup through
// IniConfig's namespace, yet private to this file).
[[maybe_unused]] static void PrintTo(const IniConfig& ini, std::ostream* out) { *out << debug_text(ini); }

namespace {

using lanbeam::test::TempDir;

IniConfig make(std::optional<std::string> url, std::optional<std::string> host, std::optional<std::uint64_t> interval) {
  return IniConfig{std::move(url), std::move(host), interval};
}

// Hands out a text a few bytes at a time, so that every character, escape
// and byte-order mark can be cut between two pieces.
class SmallPieces : public IniInput {
 public:
  SmallPieces(std::string_view text, std::size_t piece) : text_(text), piece_(piece) {}
  std::optional<std::size_t> read(std::span<char> out) override {
    const std::size_t n = std::min({out.size(), piece_, text_.size()});
    std::copy_n(text_.data(), n, out.data());
    text_.remove_prefix(n);
    return n;
  }

 private:
  std::string_view text_;
  std::size_t piece_;
};

TEST(IniConfig, ReadsTheFirstGeneralSection) {
  const IniConfig none;
  const struct {
    std::string_view text;
    IniConfig expected;
  } cases[] = {
      {"[General]\nHost = AB-12\nInterval = 300\n", make({}, "AB-12", 300)},
      {"[General]\r\nUrl=https://u:pw@h/x\r\nHost=h\r\nInterval=5\r\n", make("https://u:pw@h/x", "h", 5)},
      {"\xef\xbb\xbf[General]\nUrl=x", make("x", {}, {})},
      {"", none},
      {"[general]\nUrl=x\nHost=h\nInterval=1", none},
      {"[General]\nurl=x\nHOST=h\ninterval=1", none},
      {"Url=x\nHost=h\n[General]\nInterval=1\n[Other]\nUrl=y", make({}, {}, 1)},
      {"[General]\nUrl=\nHost=\"\"", make("", "", {})},
      {"[General]\nUrl=\"a;b\" # x", make("a;b # x", {}, {})},
      {"[General]\nHost=C:\\new", make({}, "C:\new", {})},
      {"[General]\nHost=C:\\\\new", make({}, "C:\\new", {})},
      // The first section and the first key win; a later "General" adds
      // nothing, not even keys the first one lacks.
      {"[General]\nUrl=a\nUrl=b\n[General]\nUrl=c\nHost=d", make("a", {}, {})},
      {"[Other]\nUrl=o\n[General]\nHost=h\n[General]\nUrl=u", make({}, "h", {})},
      // Malformed anywhere: nothing at all.
      {"[General]\nUrl=x\n[Other]\nk='unclosed\n", none},
      {"[General]\nUrl=x\n[Other];\n", none},
      {"[General]\nUrl=x\n\n\n=1\n", none},
      {"[General]\nUrl=x\nk=\\xd800\n", none},
      // Not UTF-8: nothing at all.
      {"[General]\nUrl=x\n; caf\xe9\n", none},
      {std::string_view("\xff\xfe[\0G\0e\0n\0e\0r\0a\0l\0]\0\n\0U\0r\0l\0=\0x\0", 32), none},
      {"[General]\nUrl=x\nHost=\xed\xa0\x80", none},  // an encoded surrogate
      {"[General]\nHost=\xf0\x9f\x98\x80 caf\xc3\xa9\xe2\x80\x83\nUrl=\\x00e9",
       make("\xc3\xa9", "\xf0\x9f\x98\x80 caf\xc3\xa9", {})},
      {"\xef\xbb", none},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ini_config_from_bytes(c.text), c.expected) << "text: " << debug_quote(c.text);
    for (const std::size_t piece : {1, 2, 5}) {
      SmallPieces input(c.text, piece);
      EXPECT_EQ(ini_config_from_input(input), c.expected) << "pieces of " << piece << ": " << debug_quote(c.text);
    }
  }
}

TEST(IniConfig, IntervalMustBeAPlainDecimalNumber) {
  const struct {
    std::string_view value;
    std::optional<std::uint64_t> expected;
  } cases[] = {
      {"30", 30},
      {"+30", 30},
      {"0", 0},
      {"007", 7},
      {"18446744073709551615", 18446744073709551615u},
      {"18446744073709551616", std::nullopt},
      {"10m", std::nullopt},
      {"-1", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"1 0", std::nullopt},
      {"\" 30\"", std::nullopt},
      {"\"30\"", 30},
      {"\\x0033\\x0030", 30},
  };
  for (const auto& c : cases) {
    const std::string text = "[General]\nInterval = " + std::string(c.value) + "\nHost=h\n";
    EXPECT_EQ(ini_config_from_bytes(text), make({}, "h", c.expected)) << "value: " << c.value;
  }
}

TEST(IniConfig, FromFileReadsTheFileOrNothing) {
  const TempDir dir;
  const std::string good = dir.write_file("good.ini", "\xef\xbb\xbf; settings\r\n[General]\r\nUrl = http://h/\r\n");
  EXPECT_EQ(IniConfig::from_file(good), make("http://h/", {}, {}));
  EXPECT_EQ(IniConfig::from_file(dir.path() + "/missing.ini"), IniConfig{});
  EXPECT_EQ(IniConfig::from_file(dir.path()), IniConfig{});
}

TEST(IniConfig, DebugTextQuotesAndMasks) {
  EXPECT_EQ(debug_text(IniConfig{}), "IniConfig { url: None, host: None, interval: None }");
  EXPECT_EQ(debug_text(make({}, "AB-12", 300)), R"(IniConfig { url: None, host: Some("AB-12"), interval: Some(300) })");
  EXPECT_EQ(debug_text(make("https://user:secret@h/", "a\"b\\c\n", 0)),
            R"(IniConfig { url: Some("https://user:****@h/"), host: Some("a\"b\\c\n"), interval: Some(0) })");
}

using lanbeam::test::env_of;

Args with_config(std::string path) {
  Args args;
  args.config = std::move(path);
  return args;
}

std::string locate_or_error(const Args& args, const platform::EnvLookup& env) {
  const auto found = locate_config_file(args, env);
  return found ? *found : "error: " + found.error().message;
}

TEST(LocateConfigFile, ExplicitPathMustBeAnExistingRegularFile) {
  const TempDir dir;
  const std::string file = dir.write_file("my.ini", "");
  dir.write_file(".lanbeam.conf", "");
  const platform::EnvLookup env = env_of({{"HOME", dir.path()}});

  EXPECT_EQ(locate_or_error(with_config(file), env), file);
  EXPECT_EQ(locate_or_error(with_config(dir.path() + "/./my.ini"), env), dir.path() + "/./my.ini");
  const std::string not_files[] = {dir.path(), dir.path() + "/missing.ini", file + "/x", ""};
  for (const auto& path : not_files) {
    EXPECT_EQ(locate_or_error(with_config(path), env), "error: config file " + path + " does not exist");
  }
}

TEST(LocateConfigFile, HomeThenUserProfileThenDefault) {
  const TempDir home, profile, empty;
  home.write_file(".lanbeam.conf", "");
  profile.write_file(".lanbeam.conf", "");
  const std::string fallback(DEFAULT_CONFIG_PATH);
  const auto in = [](const TempDir& dir) { return platform::join_path(dir.path(), ".lanbeam.conf"); };
  const struct {
    std::map<std::string, std::string> env;
    std::string expected;
  } cases[] = {
      {{{"HOME", home.path()}, {"USERPROFILE", profile.path()}}, in(home)},
      {{{"HOME", home.path() + "/"}}, home.path() + "/.lanbeam.conf"},
      {{{"USERPROFILE", profile.path()}}, in(profile)},
      // A HOME without the file does not fall back to USERPROFILE.
      {{{"HOME", empty.path()}, {"USERPROFILE", profile.path()}}, fallback},
      {{{"HOME", home.path() + "/missing"}}, fallback},
      {{}, fallback},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(locate_or_error(Args{}, env_of(c.env)), c.expected) << "HOME: " << c.env.count("HOME");
  }
  EXPECT_EQ(fallback, "/lanbeam/lanbeam.ini");
}

TEST(LocateConfigFile, HomeEntryThatIsNotAFileIsSkipped) {
  const TempDir home;
  ASSERT_TRUE(std::filesystem::create_directory(home.path() + "/.lanbeam.conf"));
  EXPECT_EQ(locate_or_error(Args{}, env_of({{"HOME", home.path()}})), DEFAULT_CONFIG_PATH);
}

// Runs `body` with the current directory set to `dir`, then goes back.
template <typename Body>
void in_directory(const std::string& dir, Body body) {
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(dir);
  body();
  std::filesystem::current_path(previous);
}

TEST(LocateConfigFile, EmptyHomeMeansTheCurrentDirectory) {
  const TempDir with_file, without_file;
  with_file.write_file(".lanbeam.conf", "");
  const platform::EnvLookup env = env_of({{"HOME", ""}, {"USERPROFILE", with_file.path()}});
  in_directory(with_file.path(), [&] { EXPECT_EQ(locate_or_error(Args{}, env), ".lanbeam.conf"); });
  in_directory(without_file.path(), [&] { EXPECT_EQ(locate_or_error(Args{}, env), DEFAULT_CONFIG_PATH); });
}

}  // namespace
}  // namespace lanbeam::config
