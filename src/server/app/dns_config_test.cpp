#include "server/app/dns_config.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace lanbeam::server::app {
namespace {

using Entries = std::vector<std::pair<std::string, std::string>>;

config::IniSection section(Entries entries) { return config::IniSection{std::string("Dns"), std::move(entries)}; }

const Entries REQUIRED = {{"Server", "127.0.0.1:5353"}, {"Zone", "lan.example"}, {"KeyFile", "/etc/k.key"}};

Entries with(Entries more) {
  Entries all = REQUIRED;
  all.insert(all.end(), more.begin(), more.end());
  return all;
}

TEST(DnsConfig, DefaultsAndEveryKey) {
  const auto defaults = dns_config_from(section(REQUIRED), "x.ini");
  ASSERT_TRUE(defaults) << defaults.error().message;
  EXPECT_EQ(defaults->server, "127.0.0.1:5353");
  EXPECT_EQ(defaults->zone, "lan.example.");
  EXPECT_EQ(defaults->key_file, "/etc/k.key");
  EXPECT_EQ(defaults->ttl, 60u);
  EXPECT_EQ(defaults->publish, dns::Publish::All);
  EXPECT_EQ(defaults->remove_after, 86400);
  EXPECT_EQ(defaults->reconcile_interval, 3600);

  const auto set = dns_config_from(section({{"Server", "[2001:db8::53]:53"},
                                            {"Zone", "lan.example."},
                                            {"KeyFile", "k"},
                                            {"Ttl", "300"},
                                            {"Publish", "global"},
                                            {"RemoveAfter", "never"},
                                            {"ReconcileInterval", "0"}}),
                                   "x.ini");
  ASSERT_TRUE(set) << set.error().message;
  EXPECT_EQ(set->zone, "lan.example.");
  EXPECT_EQ(set->ttl, 300u);
  EXPECT_EQ(set->publish, dns::Publish::Global);
  EXPECT_FALSE(set->remove_after);
  EXPECT_EQ(set->reconcile_interval, 0);
  EXPECT_EQ(dns_config_from(section(with({{"RemoveAfter", "3600"}})), "x.ini")->remove_after, 3600);
  EXPECT_EQ(dns_config_from(section(with({{"Server", "ns1.example"}})), "x.ini")->server, "ns1.example");
}

TEST(DnsConfig, EachBadValueNamesTheFileAndKey) {
  const std::vector<std::pair<Entries, std::string>> cases = {
      {with({{"Server", "127.0.0.1:0"}}), "x.ini: [Dns] Server = \"127.0.0.1:0\""},
      {with({{"Server", "127.0.0.1:53:53"}}), "[Dns] Server"},
      {with({{"Server", "[::1"}}), "[Dns] Server"},
      {with({{"Server", ""}}), "[Dns] Server"},
      {with({{"Zone", "lan..example"}}), "[Dns] Zone"},
      {with({{"Zone", "."}}), "[Dns] Zone"},
      {with({{"Zone", std::string(250, 'z')}}), "[Dns] Zone"},
      {with({{"KeyFile", ""}}), "[Dns] KeyFile"},
      {with({{"Ttl", "86401"}}), "[Dns] Ttl = \"86401\": must be from 0 to 86400"},
      {with({{"Ttl", "-1"}}), "[Dns] Ttl"},
      {with({{"Publish", "some"}}), "[Dns] Publish = \"some\": expected all or global"},
      {with({{"RemoveAfter", "0"}}), "[Dns] RemoveAfter"},
      {with({{"RemoveAfter", "Never"}}), "[Dns] RemoveAfter"},
      {with({{"ReconcileInterval", "2592001"}}), "[Dns] ReconcileInterval = \"2592001\": must be from 0 to 2592000"},
      {{{"Zone", "lan.example"}, {"KeyFile", "k"}}, "x.ini: [Dns] needs Server"},
      {{{"Server", "127.0.0.1"}, {"KeyFile", "k"}}, "x.ini: [Dns] needs Zone"},
      {{{"Server", "127.0.0.1"}, {"Zone", "lan.example"}}, "x.ini: [Dns] needs KeyFile"},
  };
  for (const auto& [entries, says] : cases) {
    const auto c = dns_config_from(section(entries), "x.ini");
    ASSERT_FALSE(c) << says;
    EXPECT_NE(c.error().message.find(says), std::string::npos) << c.error().message;
  }
}

TEST(DnsConfig, TheSectionIsOptional) {
  test::TempDir dir;
  const auto none = read_dns_config(dir.write_file("a.ini", "[Server]\nListen = 127.0.0.1:1\n"), true);
  ASSERT_TRUE(none) << none.error().message;
  EXPECT_FALSE(*none);
  const auto some = read_dns_config(
      dir.write_file("b.ini", "[Server]\n[Dns]\nServer = 127.0.0.1:53\nZone = lan.example\nKeyFile = k\n"), true);
  ASSERT_TRUE(some) << some.error().message;
  ASSERT_TRUE(*some);
  EXPECT_EQ((*some)->zone, "lan.example.");
  EXPECT_FALSE(*read_dns_config(dir.path() + "/missing.ini", false));
  EXPECT_FALSE(read_dns_config(dir.path() + "/missing.ini", true));
  EXPECT_FALSE(read_dns_config(dir.write_file("c.ini", "[Dns]\nZone = lan.example\n"), true));
  // A misspelt key is named, not dropped unseen; the rest is read.
  const auto misspelt = read_dns_config(
      dir.write_file("d.ini", "[Dns]\nServer = 127.0.0.1:53\nZone = lan.example\nKeyFile = k\nTTL = 5\n"), true);
  ASSERT_TRUE(misspelt && *misspelt);
  EXPECT_EQ((*misspelt)->ttl, 60u);
  EXPECT_EQ((*misspelt)->warnings,
            std::vector<std::string>{dir.path() + "/d.ini line 5: unknown key \"TTL\" in [Dns], ignored"});
}

}  // namespace
}  // namespace lanbeam::server::app
