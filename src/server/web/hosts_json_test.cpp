#include "server/web/hosts_json.h"

#include <gtest/gtest.h>

#include "support/json_reader.h"
#include "util/utf8.h"

namespace lanbeam::server::web {
namespace {

constexpr store::Seconds NOW = 1797469323;  // 2026-12-17T01:02:03Z

store::HostRecord record(std::string name, store::Seconds age) {
  store::HostRecord r;
  r.report = {std::move(name), "11.0.0", {"10.0.0.2"}, {"2001:db8::2"}, {"00:1a:2b:3c:4d:5e"}};
  r.first_seen = NOW - 86400;
  r.last_seen = NOW - age;
  r.last_changed = NOW - 3600;
  r.source = "192.0.2.7";
  r.credential = "office";
  return r;
}

std::vector<std::string> strings(const test::Json& array) {
  std::vector<std::string> out;
  for (const test::Json& v : array.array) out.push_back(v.string);
  return out;
}

TEST(HostsJson, ListsEveryHostByNameWithItsFields) {
  store::HostRecord open = record("alpha", 1801);
  open.credential.clear();
  open.report.inet.push_back("10.0.0.3");
  const std::string text = render_hosts_json({record("pc1", 0), open}, NOW, 1800);
  const test::Json doc = test::parse_json(text);
  const auto& hosts = doc.at("hosts").array;
  ASSERT_EQ(hosts.size(), 2U);

  const test::Json& a = hosts[0];
  EXPECT_EQ(a.at("name").string, "alpha");
  EXPECT_EQ(strings(a.at("inet")), (std::vector<std::string>{"10.0.0.2", "10.0.0.3"}));
  EXPECT_TRUE(a.at("credential").is_null());
  EXPECT_TRUE(a.at("stale").boolean);

  const test::Json& p = hosts[1];
  EXPECT_EQ(p.at("name").string, "pc1");
  EXPECT_EQ(p.at("version").string, "11.0.0");
  EXPECT_EQ(strings(p.at("inet6")), std::vector<std::string>{"2001:db8::2"});
  EXPECT_EQ(strings(p.at("ether")), std::vector<std::string>{"00:1a:2b:3c:4d:5e"});
  EXPECT_EQ(p.at("first_seen").string, "2026-12-16T01:02:03Z");
  EXPECT_EQ(p.at("last_seen").string, "2026-12-17T01:02:03Z");
  EXPECT_EQ(p.at("last_changed").string, "2026-12-17T00:02:03Z");
  EXPECT_EQ(p.at("source").string, "192.0.2.7");
  EXPECT_EQ(p.at("credential").string, "office");
  EXPECT_EQ(p.at("stale").type, test::Json::Type::Bool);
  EXPECT_FALSE(p.at("stale").boolean);
  EXPECT_FALSE(p.has("history"));

  EXPECT_EQ(render_hosts_json({}, NOW, 1800), "{\"hosts\":[]}\n");
}

TEST(HostsJson, OneHostCarriesItsHistoryNewestFirst) {
  const std::vector<store::Event> history = {
      {"pc1", NOW - 86400, store::EventKind::FirstSeen, ""},
      {"pc1", NOW - 60, store::EventKind::AddressAppeared, "inet 10.0.0.2"},
      {"pc1", NOW - 60, store::EventKind::AddressDisappeared, "inet 10.0.0.1"},
      {"pc1", NOW - 600, store::EventKind::VersionChanged, "10.0.0 -> 11.0.0"},
  };
  const test::Json doc = test::parse_json(render_host_json(record("pc1", 0), history, NOW, 1800));
  EXPECT_EQ(doc.at("name").string, "pc1");
  const auto& events = doc.at("history").array;
  ASSERT_EQ(events.size(), 4U);
  const std::string_view expected[][3] = {
      {"2026-12-17T01:01:03Z", "address_appeared", "inet 10.0.0.2"},
      {"2026-12-17T01:01:03Z", "address_disappeared", "inet 10.0.0.1"},
      {"2026-12-17T00:52:03Z", "version_changed", "10.0.0 -> 11.0.0"},
      {"2026-12-16T01:02:03Z", "first_seen", ""},
  };
  for (std::size_t i = 0; i < events.size(); ++i) {
    EXPECT_EQ(events[i].at("at").string, expected[i][0]) << i;
    EXPECT_EQ(events[i].at("event").string, expected[i][1]) << i;
    EXPECT_EQ(events[i].at("detail").string, expected[i][2]) << i;
  }
  EXPECT_TRUE(test::parse_json(render_host_json(record("pc1", 0), {}, NOW, 1800)).at("history").array.empty());
}

// Whatever bytes reach a record, the document stays valid JSON in valid UTF-8.
TEST(HostsJson, HostileBytesStayValidJson) {
  store::HostRecord r = record("pc1", 0);
  r.report.version = std::string("1\"}\\\n\0\x1F\x7F\xC3(\xFF", 11);
  r.source = "\xF0\x9F\x98\x80";
  const std::vector<store::Event> history = {{"pc1", NOW, store::EventKind::VersionChanged, "\x80</x>\x01"}};
  for (const std::string& text : {render_host_json(r, history, NOW, 1800), render_hosts_json({r}, NOW, 1800)}) {
    EXPECT_TRUE(is_valid_utf8(text));
    for (const char c : text.substr(0, text.size() - 1)) EXPECT_GE(static_cast<unsigned char>(c), 0x20);
  }
  const test::Json doc = test::parse_json(render_host_json(r, history, NOW, 1800));
  EXPECT_EQ(doc.at("version").string, std::string("1\"}\\\n\0\x1F\x7F\xEF\xBF\xBD(\xEF\xBF\xBD", 15));
  EXPECT_EQ(doc.at("source").string, "\xF0\x9F\x98\x80");
  EXPECT_EQ(doc.at("history").array.at(0).at("detail").string, "\xEF\xBF\xBD</x>\x01");
}

TEST(HostsJson, EachHostsDnsStateOnlyWhilePublishing) {
  const std::vector<store::HostRecord> hosts = {record("pc1", 0), record("pc2", 0), record("www", 0)};
  EXPECT_FALSE(test::parse_json(render_hosts_json(hosts, NOW, 1800)).at("hosts").array[0].has("dns"));
  const DnsStates dns = {
      {"pc1", {"pc1.lan.example.", "published", ""}},
      {"www", {"www.lan.example.", "foreign", "in use by records this server did not create\n\"x\""}},
  };
  const test::Json doc = test::parse_json(render_hosts_json(hosts, NOW, 1800, &dns));
  const auto& listed = doc.at("hosts").array;
  ASSERT_EQ(listed.size(), 3U);
  EXPECT_EQ(listed[0].at("dns").at("name").string, "pc1.lan.example.");
  EXPECT_EQ(listed[0].at("dns").at("state").string, "published");
  EXPECT_TRUE(listed[0].at("dns").at("error").is_null());
  EXPECT_TRUE(listed[1].at("dns").at("name").is_null()) << "not met yet";
  EXPECT_EQ(listed[1].at("dns").at("state").string, "pending");
  EXPECT_EQ(listed[2].at("dns").at("state").string, "foreign");
  EXPECT_EQ(listed[2].at("dns").at("error").string, "in use by records this server did not create\n\"x\"");
  const test::Json one = test::parse_json(render_host_json(hosts[2], {}, NOW, 1800, &dns));
  EXPECT_EQ(one.at("dns").at("state").string, "foreign");
}

TEST(HostsJson, ErrorDocument) {
  const test::Json doc = test::parse_json(render_json_error("no host \"pc9\""));
  EXPECT_EQ(doc.at("error").string, "no host \"pc9\"");
}

}  // namespace
}  // namespace lanbeam::server::web
