#include "config/config.h"

#include <gtest/gtest.h>

namespace lanbeam::config {
namespace {

HostNameQuery host_named(std::string name, int* calls = nullptr) {
  return [name, calls]() -> std::expected<std::string, Error> {
    if (calls) ++*calls;
    return name;
  };
}

Args args_with(std::optional<std::string> url, std::optional<std::string> host, std::optional<std::uint64_t> interval) {
  return Args{std::nullopt, std::move(url), std::move(host), interval};
}

IniConfig ini_with(std::optional<std::string> url, std::optional<std::string> host,
                   std::optional<std::uint64_t> interval) {
  IniConfig ini;
  ini.url = std::move(url);
  ini.host = std::move(host);
  ini.interval = interval;
  return ini;
}

TEST(FromIniAndArgs, CommandLineWinsOverFileOverDefaultPerField) {
  const struct {
    Args args;
    IniConfig ini;
    std::string expected;
  } cases[] = {
      {args_with("http://cli/", std::nullopt, std::nullopt), ini_with("http://file/", "FileBox", 300),
       R"(Config { url: "http://cli/", host: "FileBox", interval: 300 })"},
      {args_with(std::nullopt, "MyBox", 0), ini_with("http://file/", "FileBox", 300),
       R"(Config { url: "http://file/", host: "MyBox", interval: 0 })"},
      {args_with("", std::nullopt, std::nullopt), ini_with(std::nullopt, std::nullopt, std::nullopt),
       R"(Config { url: "", host: "desktop-ab12", interval: 600 })"},
      {args_with("https://u:pw@h/", std::nullopt, std::nullopt), ini_with(std::nullopt, "", std::nullopt),
       R"(Config { url: "https://u:****@h/", host: "", interval: 600 })"},
  };
  for (const auto& c : cases) {
    const auto config = from_ini_and_args(c.ini, c.args, host_named("DESKTOP-AB12"));
    ASSERT_TRUE(config.has_value()) << c.expected;
    EXPECT_EQ(debug_text(*config), c.expected);
  }
}

TEST(FromIniAndArgs, MissingUrlFailsBeforeTheHostNameIsQueried) {
  int calls = 0;
  const auto config = from_ini_and_args(IniConfig{}, Args{}, host_named("x", &calls));
  ASSERT_FALSE(config.has_value());
  EXPECT_EQ(config.error().message, "no url configured");
  EXPECT_EQ(calls, 0);
}

TEST(FromIniAndArgs, HostNameFailuresEndStartUp) {
  const HostNameQuery failing = []() -> std::expected<std::string, Error> {
    return std::unexpected(Error{"File name too long (os error 36)"});
  };
  const Args args = args_with("http://a/", std::nullopt, std::nullopt);
  EXPECT_EQ(from_ini_and_args(IniConfig{}, args, failing).error().message, "File name too long (os error 36)");
  EXPECT_EQ(from_ini_and_args(IniConfig{}, args, host_named("bad\xff")).error().message, "hostname is not valid UTF-8");
}

TEST(LowerCaseHostName, UsesTheDefaultCaseMapping) {
  const struct {
    std::string_view raw, expected;
  } cases[] = {
      {"DESKTOP-AB12", "desktop-ab12"},
      {"\xc3\x84RGER", "\xc3\xa4rger"},          // Ä → ä
      {"\xce\xa3\xce\xa3", "\xcf\x83\xcf\x82"},  // ΣΣ → σς: a word-final sigma is ς
      {"I\xc4\xb0", "ii\xcc\x87"},               // İ → i + combining dot above
      {"\xe2\x84\xab", "\xc3\xa5"},              // Kelvin-style Angstrom sign → å
      {"12-_.", "12-_."},
  };
  for (const auto& c : cases) {
    const auto lower = lower_case_host_name(c.raw);
    ASSERT_TRUE(lower.has_value()) << c.raw;
    EXPECT_EQ(*lower, c.expected) << c.raw;
  }
}

}  // namespace
}  // namespace lanbeam::config
