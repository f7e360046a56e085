#include "server/app/server_config.h"

#include <gtest/gtest.h>

#include <fstream>

#include "support/temp_dir.h"

namespace lanbeam::server::app {
namespace {

config::IniSection section(std::vector<std::pair<std::string, std::string>> entries) {
  return config::IniSection{std::string("Server"), std::move(entries)};
}

TEST(ServerConfig, DefaultsAndEveryKey) {
  const auto defaults = server_config_from(std::nullopt, "x.ini");
  ASSERT_TRUE(defaults);
  EXPECT_EQ(defaults->listen, "0.0.0.0:8080");
  EXPECT_EQ(defaults->dashboard, "127.0.0.1:8081");
  EXPECT_TRUE(defaults->auth);
  EXPECT_TRUE(defaults->trusted_proxies.trusts("127.0.0.1"));

  const auto set = server_config_from(section({{"Listen", "[::]:9000"},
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
                                               {"IdleTimeout", "5"},
                                               {"MaxHosts", "20"}}),
                                      "x.ini");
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
  EXPECT_EQ(set->idle_timeout, 5u);
  EXPECT_EQ(set->max_hosts, 20u);
}

TEST(ServerConfig, AWrongValueNamesTheFileTheKeyAndWhy) {
  struct Case {
    std::string key, value, why;
  };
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
       }) {
    const auto config = server_config_from(section({{c.key, c.value}}), "/etc/x.ini");
    ASSERT_FALSE(config) << c.key << " = " << c.value;
    EXPECT_NE(config.error().message.find("/etc/x.ini: " + c.key + " = "), std::string::npos) << config.error().message;
    EXPECT_NE(config.error().message.find(c.why), std::string::npos) << config.error().message;
  }
}

TEST(ServerConfig, AMissingFileIsAnErrorOnlyWhenAskedFor) {
  test::TempDir dir;
  const std::string path = dir.path() + "/lanbeam-server.ini";
  EXPECT_TRUE(read_server_config(path, false));
  const auto asked = read_server_config(path, true);
  ASSERT_FALSE(asked);
  EXPECT_NE(asked.error().message.find(path), std::string::npos);

  std::ofstream(path) << "[Server]\nListen = 127.0.0.1:1\n[Other]\nListen = bad\n";
  const auto read = read_server_config(path, false);
  ASSERT_TRUE(read) << read.error().message;
  EXPECT_EQ(read->listen, "127.0.0.1:1");
  std::ofstream(path) << "[Server]\n= 1\n";
  const auto malformed = read_server_config(path, true);
  ASSERT_FALSE(malformed);
  EXPECT_NE(malformed.error().message.find(path + " line 2: "), std::string::npos) << malformed.error().message;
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
