/*
 * Checks the server's settings at two levels: server_config_from on a section built in memory, and
 * read_server_config on files written to a temporary folder, which go through the INI reader as
 * well. EVERY_KEY ties the two together, giving each setting a value unlike its default so that a
 * dropped key shows up as a difference. Other tests hold the packaged documents against the key
 * table, and pin down the wording of errors and warnings.
 */
#include "server/app/server_config.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "server/app/dns_config.h"
#include "support/temp_dir.h"
#include "support/test_environment.h"
#include "util/ascii.h"

namespace lanbeam::server::app {
namespace {

// A file that cannot be opened reads as an empty string, not an error, so the caller has to check
// for emptiness.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Skips the INI reader, so a test using this reaches the value checks alone.
config::IniSection section(std::vector<std::pair<std::string, std::string>> entries) {
  return config::IniSection{std::string("Server"), std::move(entries)};
}

// Every key at a value other than its default.
const std::vector<std::pair<std::string, std::string>> EVERY_KEY = {{"Listen", "[::]:9000"},
                                                                    {"Path", "/nic/update"},
                                                                    {"Dashboard", "192.0.2.1:9001"},
                                                                    {"Auth", "none"},
                                                                    {"Credentials", "/tmp/c"},
                                                                    {"Database", "/tmp/d.db"},
                                                                    {"PublicUrl", "https://inv.example/nic/update"},
                                                                    {"StaleAfter", "600"},
                                                                    {"HistoryDays", "7"},
                                                                    {"TrustedProxies", "10.0.0.0/8"},
                                                                    {"MaxConnections", "50"},
                                                                    {"MaxConnectionsPerAddress", "3"},
                                                                    {"IdleTimeout", "5"},
                                                                    {"MaxHosts", "20"}};

// The settings as one text, to compare two readings.
std::string settings_text(const ServerConfig& c) {
  // An absent public_url is written as "-". A new setting has to be added here too, or a
  // difference in it goes unseen when two readings are compared. The warnings are left out, so
  // tests look at them separately.
  return c.listen + "|" + c.path + "|" + c.dashboard + "|" + std::to_string(c.auth) + "|" + c.credentials + "|" +
         c.database + "|" + c.public_url.value_or("-") + "|" + std::to_string(c.stale_after) + "|" +
         std::to_string(c.history_days) + "|" + c.trusted_proxies_text + "|" + std::to_string(c.max_connections) + "|" +
         std::to_string(c.max_connections_per_address) + "|" + std::to_string(c.idle_timeout) + "|" +
         std::to_string(c.max_hosts);
}

// Keys and values are written as they stand, without escaping, so a value holding a line break
// would not survive.
std::string ini_text(const std::vector<std::pair<std::string, std::string>>& entries) {
  std::string text = "[Server]\n";
  for (const auto& [key, value] : entries) text += key + " = " + value + "\n";
  return text;
}

TEST(ServerConfig, DefaultsAndEveryKey) {
  const auto defaults = server_config_from(std::nullopt, "x.ini");
  ASSERT_TRUE(defaults);
  EXPECT_EQ(defaults->listen, "0.0.0.0:8080");
  EXPECT_EQ(defaults->dashboard, "127.0.0.1:8081");
  EXPECT_TRUE(defaults->auth);
  // The default proxies text is parsed even when there is no section, so the ready list and its
  // text agree from the start.
  EXPECT_TRUE(defaults->trusted_proxies.trusts("127.0.0.1"));

  EXPECT_EQ(defaults->max_connections_per_address, 100u);

  const auto set = server_config_from(section(EVERY_KEY), "x.ini");
  ASSERT_TRUE(set) << set.error().message;
  EXPECT_EQ(set->listen, "[::]:9000");
  EXPECT_EQ(set->path, "/nic/update");
  EXPECT_EQ(set->dashboard, "192.0.2.1:9001");
  EXPECT_FALSE(set->auth);
  EXPECT_EQ(set->credentials, "/tmp/c");
  EXPECT_EQ(set->database, "/tmp/d.db");
  EXPECT_EQ(set->public_url, "https://inv.example/nic/update");
  EXPECT_EQ(set->stale_after, 600);
  EXPECT_EQ(set->history_days, 7);
  EXPECT_TRUE(set->trusted_proxies.trusts("10.1.1.1"));
  EXPECT_FALSE(set->trusted_proxies.trusts("127.0.0.1"));
  EXPECT_EQ(set->max_connections, 50u);
  EXPECT_EQ(set->max_connections_per_address, 3u);
  EXPECT_EQ(set->idle_timeout, 5u);
  EXPECT_EQ(set->max_hosts, 20u);
}

TEST(ServerConfig, AWrongValueNamesTheFileTheKeyAndWhy) {
  struct Case {
    std::string key, value, why;
  };
  // Each value breaks one rule, and `why` is a piece of the message expected for it. 70000 is
  // above the highest port, 65535; a /99 prefix is longer than the 32 bits of an IPv4 address;
  // 1000001 is one past the largest count allowed; "Basic" shows that the case of a word matters.
  for (const auto& c : std::vector<Case>{
           {"Listen", "8080", "address and port"},
           {"Listen", "0.0.0.0:70000", "address and port"},
           {"Path", "update", "starting with /"},
           {"Path", "/a?b", "starting with /"},
           {"Auth", "Basic", "basic or none"},
           {"StaleAfter", "ten", "digit"},
           {"StaleAfter", "0", "from 1"},
           {"TrustedProxies", "10.0.0.0/99", "prefix"},
           {"PublicUrl", "ftp://x/", "http"},
           {"MaxConnectionsPerAddress", "0", "from 1"},
           {"MaxConnectionsPerAddress", "1000001", "to 1000000"},
       }) {
    // The other settings stay at their defaults, so the key under test is the only one that can
    // cause the error.
    const auto config = server_config_from(section({{c.key, c.value}}), "/etc/x.ini");
    ASSERT_FALSE(config) << c.key << " = " << c.value;
    EXPECT_NE(config.error().message.find("/etc/x.ini: " + c.key + " = "), std::string::npos) << config.error().message;
    EXPECT_NE(config.error().message.find(c.why), std::string::npos) << config.error().message;
  }
}

// The file goes through the INI reader, which keeps only the keys it is
// given: a key the settings handle but the reader is not given would be
// dropped without a word.
TEST(ServerConfig, EveryKeyTakesEffectFromAFile) {
  // Sorted copies are compared, so the order of the two lists does not matter, but a missing,
  // extra or repeated key does. A key added to the settings table fails here until EVERY_KEY has
  // it.
  std::vector<std::string> keys(server_config_keys().begin(), server_config_keys().end());
  std::vector<std::string> set;
  for (const auto& entry : EVERY_KEY) set.push_back(entry.first);
  std::ranges::sort(keys);
  std::ranges::sort(set);
  ASSERT_EQ(set, keys) << "EVERY_KEY must set every key";

  test::TempDir dir;
  dir.write_file("s.ini", ini_text(EVERY_KEY));
  const auto read = read_server_config(dir.path() + "/s.ini", true);
  ASSERT_TRUE(read) << read.error().message;
  EXPECT_TRUE(read->warnings.empty()) << read->warnings.front();
  const auto direct = server_config_from(section(EVERY_KEY), "x.ini");
  ASSERT_TRUE(direct);
  EXPECT_EQ(settings_text(*read), settings_text(*direct));
  // Shows that the match above is not between two sets of defaults.
  EXPECT_NE(settings_text(*read), settings_text(*server_config_from(std::nullopt, "x.ini")));
}

// Each key the server reads is in the example file, the README's table and
// the manual page; each key the example file shows is one the server reads.
TEST(ServerConfig, TheDocumentsNameEveryKeyAndNoOther) {
  const std::string example = read_file(test::source_dir() + "/packaging/lanbeam-server.ini");
  const std::string readme = read_file(test::source_dir() + "/README.md");
  const std::string manual = read_file(test::source_dir() + "/packaging/lanbeam-server.8.in");
  // An unreadable document would otherwise fail once for each key below, hiding the real cause.
  ASSERT_FALSE(example.empty() || readme.empty() || manual.empty());
  for (const std::string_view key : server_config_keys()) {
    const std::string k(key);
    // The text around the key makes the match exact: the " = " keeps MaxConnections from being
    // found in the line of MaxConnectionsPerAddress, and the line break before it keeps out a
    // mention in running text.
    EXPECT_NE(example.find("\n;" + k + " = "), std::string::npos) << k << " in the example file";
    EXPECT_NE(readme.find("| `" + k + "` |"), std::string::npos) << k << " in the README";
    EXPECT_NE(manual.find("\n.B " + k + "\n"), std::string::npos) << k << " in the manual page";
  }
  // The example with every setting uncommented reads without a warning.
  std::string uncommented;
  // When no line break is left, find gives npos and min turns it into the text's size, so the last
  // line is still taken and `at` then passes the end.
  for (std::size_t at = 0; at < example.size();) {
    const std::size_t end = std::min(example.find('\n', at), example.size());
    // ";Listen = x" loses its semicolon and becomes a setting, while "; some words" keeps it, as
    // the character after the semicolon is a space.
    std::string line = example.substr(at, end - at);
    // A setting, or the header of a section beside [Server] ([Dns]).
    if (line.size() > 1 && line[0] == ';' &&
        ((is_ascii_alpha(line[1]) && line.find(" = ") != std::string::npos) || line[1] == '['))
      line.erase(0, 1);
    uncommented += line + "\n";
    at = end + 1;
  }
  test::TempDir dir;
  dir.write_file("s.ini", uncommented);
  const auto read = read_server_config(dir.path() + "/s.ini", true);
  ASSERT_TRUE(read) << read.error().message;
  EXPECT_TRUE(read->warnings.empty()) << read->warnings.front();
  // The same file is read again for its other section. The result is checked twice: once for an
  // error, once for a section that is there at all.
  const auto dns = read_dns_config(dir.path() + "/s.ini", true);
  ASSERT_TRUE(dns) << dns.error().message;
  ASSERT_TRUE(*dns) << "the example's [Dns] section";
  EXPECT_TRUE((*dns)->warnings.empty()) << (*dns)->warnings.front();
}

// A key this server does not know may be one a newer server does: it is
// named in a warning, with its file and line, and the rest is read.
TEST(ServerConfig, AnUnknownKeyIsAWarningNotAStop) {
  test::TempDir dir;
  const std::string path = dir.path() + "/s.ini";
  struct Case {
    std::string name, text;
    std::vector<std::string> warnings;
  };
  std::string many = "[Server]\n";
  std::vector<std::string> first_sixteen;
  for (int i = 1; i <= 20; ++i) {
    many += "New" + std::to_string(i) + " = 1\n";
    if (i <= 16)
      first_sixteen.push_back(path + " line " + std::to_string(i + 1) + ": unknown key \"New" + std::to_string(i) +
                              "\" in [Server], ignored");
  }
  // The first case also has an unknown key under [Other], which must bring no warning. The second
  // writes a control character as an INI escape and expects it back in visible form, so that it
  // cannot reach the log raw.
  const std::vector<Case> cases = {
      {"misspelt",
       "[Server]\nListen = 127.0.0.1:1\nMaxConection = 5\n[Other]\nAlso = 1\n",
       {path + " line 3: unknown key \"MaxConection\" in [Server], ignored"}},
      {"quoted in the warning",
       "[Server]\nListen = 127.0.0.1:1\nA\\x0007b = 1\n",
       {path + " line 3: unknown key \"A\\u{7}b\" in [Server], ignored"}},
      {"too long to be a key",
       "[Server]\nListen = 127.0.0.1:1\n" + std::string(200, 'K') + " = 1\n",
       {path + " line 3: unknown key (longer than a key can be) in [Server], ignored"}},
      {"a known key twice is no unknown one", "[Server]\nListen = 127.0.0.1:1\nListen = 127.0.0.1:2\n", {}},
      {"at most sixteen", many + "Listen = 127.0.0.1:1\n", first_sixteen},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    dir.write_file("s.ini", c.text);
    const auto read = read_server_config(path, true);
    ASSERT_TRUE(read) << read.error().message;
    // Every case sets this address, so finding it proves that the unknown keys did not stop the
    // reading. In the case with Listen given twice, it shows that the first value wins.
    EXPECT_EQ(read->listen, "127.0.0.1:1");
    EXPECT_EQ(read->warnings, c.warnings);
  }
}

TEST(ServerConfig, AMissingFileIsAnErrorOnlyWhenAskedFor) {
  test::TempDir dir;
  const std::string path = dir.path() + "/lanbeam-server.ini";
  // Nothing has been written to the folder yet, so the file is missing for both of these calls.
  EXPECT_TRUE(read_server_config(path, false));
  const auto asked = read_server_config(path, true);
  ASSERT_FALSE(asked);
  EXPECT_NE(asked.error().message.find(path), std::string::npos);

  // The temporary stream closes at the end of the statement, so the text is on disk before it is
  // read. The bad Listen under [Other] would be an error if sections were mixed up.
  std::ofstream(path) << "[Server]\nListen = 127.0.0.1:1\n[Other]\nListen = bad\n";
  const auto read = read_server_config(path, false);
  ASSERT_TRUE(read) << read.error().message;
  EXPECT_EQ(read->listen, "127.0.0.1:1");
  // A line without a key is refused by its line number, unlike an unknown key, which only brings a
  // warning.
  std::ofstream(path) << "[Server]\n= 1\n";
  const auto malformed = read_server_config(path, true);
  ASSERT_FALSE(malformed);
  EXPECT_NE(malformed.error().message.find(path + " line 2: "), std::string::npos) << malformed.error().message;
  // The byte 0xff never occurs in UTF-8. The value starts with "/", so it is the encoding that
  // gets it refused.
  std::ofstream(path) << "[Server]\nPath = /\xff\n";
  const auto not_utf8 = read_server_config(path, true);
  ASSERT_FALSE(not_utf8);
  EXPECT_NE(not_utf8.error().message.find("not UTF-8"), std::string::npos) << not_utf8.error().message;
}

TEST(ServerConfig, LoopbackListeners) {
  EXPECT_TRUE(is_loopback_listener("127.0.0.1:8081"));
  EXPECT_TRUE(is_loopback_listener("127.1.2.3:1"));
  EXPECT_TRUE(is_loopback_listener("[::1]:8081"));
  EXPECT_FALSE(is_loopback_listener("0.0.0.0:8081"));
  EXPECT_FALSE(is_loopback_listener("[::]:8081"));
  EXPECT_FALSE(is_loopback_listener("192.0.2.1:8081"));
}

}  // namespace
}  // namespace lanbeam::server::app
