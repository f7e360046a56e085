// The hosts' names in DNS end to end: the real lanbeam reports to the real
// lanbeam-server, which publishes them in a real knotd (and once in BIND's
// named), all inside a network namespace of the test's own; kdig asks the
// DNS server what a name holds.
#include <gtest/gtest.h>

#include "support/example_host.h"
#include "support/knot_server.h"
#include "support/lanbeam_launch.h"
#include "support/named_server.h"
#include "support/net_namespace.h"
#include "support/server_process.h"
#include "support/temp_dir.h"
#include "support/test_environment.h"
#include "support/test_tsig_key.h"
#include "support/wait_until.h"

namespace lanbeam::test {
namespace {

using namespace std::chrono_literals;
using Strings = std::vector<std::string>;

const std::string& KEY_NAME = TEST_KEY_NAME;
const std::string& SECRET = TEST_KEY_SECRET;
const std::string& OTHER_SECRET = OTHER_KEY_SECRET;
const std::string NAME = "pc1.lan.example.";

// The example host in a namespace of its own, a server there publishing to
// a DNS server in the same namespace, and lanbeam reporting every second.
class Site {
 public:
  Site() : server_({}, ns_.name()) { add_example_interface(ns_, peer_); }

  const std::string& netns() const { return ns_.name(); }
  void publish_to(const std::string& dns_address, const std::string& key_text = KEY_NAME + ":" + SECRET + "\n") {
    const std::string key_file = key_dir_.write_file("dns.key", key_text);
    server_.add_settings("[Dns]\nServer = " + dns_address + "\nZone = lan.example\nKeyFile = " + key_file +
                         "\nRemoveAfter = 2\n");
  }

  ::testing::AssertionResult start() {
    if (!server_.start()) return ::testing::AssertionFailure() << "the server did not start: " << server_.err();
    const std::string secret = server_.add_client("office", "pc1");
    if (secret.empty()) return ::testing::AssertionFailure() << "no client";
    lanbeam_ = std::make_unique<Child>(lanbeam_process(
        LanbeamLaunch({"--url",
                       "http://office:" + secret + "@127.0.0.1:" + std::to_string(server_.intake_port()) + "/update",
                       "--host", "pc1", "--interval", "1"})
            .with_log_dir(log_dir_.path())
            .in_netns(ns_.name())));
    return ::testing::AssertionSuccess();
  }
  void stop_lanbeam() { lanbeam_->kill(); }

  // Moves the example interface's IPv4 address from `from` to `to` (the old
  // one goes first: removing a primary address removes its subnet's others).
  void move_address(const std::string& from, const std::string& to) {
    ASSERT_TRUE(ns_.ip("addr del " + from + "/24 dev d0"));
    ASSERT_TRUE(ns_.ip("addr add " + to + "/24 dev d0"));
  }
  bool logged(const std::string& text, std::chrono::milliseconds timeout = 20s) {
    return server_.child().wait_stderr(text, timeout);
  }
  std::string log() const { return server_.err(); }
  // A page of the dashboard's listener, read inside the namespace.
  std::string page(const std::string& target) const {
    return ns_.run_inside([&] { return http_get(server_.dashboard_port(), target).body; }).value_or("");
  }

 private:
  NetNamespace ns_, peer_;
  TempDir key_dir_, log_dir_;
  ServerProcess server_;
  std::unique_ptr<Child> lanbeam_;
};

template <class Dns>
bool answers(const Dns& dns, const std::string& type, const Strings& expected) {
  return wait_until([&] { return dns.lookup(NAME, type) == expected; }, 20s, 50ms);
}

TEST(DnsEndToEnd, KnotAnswersWhatLanbeamReportsFollowsItsChangesAndForgetsAStaleHost) {
  SKIP_UNLESS_ROOT("for network and mount namespaces");
  Site site;
  ASSERT_FALSE(::testing::Test::HasFatalFailure());
  KnotServer knot({{"lan.example.", {}}}, KEY_NAME, SECRET, site.netns());
  site.publish_to(knot.address());
  ASSERT_TRUE(knot.start()) << knot.err();
  ASSERT_TRUE(site.start());
  ASSERT_TRUE(answers(knot, "A", {"192.0.2.10"})) << site.log();
  EXPECT_EQ(knot.lookup(NAME, "AAAA"), Strings{"2001:db8::1"});
  EXPECT_EQ(knot.lookup(NAME, "TXT"), Strings{"\"lanbeam-server\""});

  const std::string json = site.page("/api/v1/hosts/pc1");
  EXPECT_NE(json.find("\"dns\":{\"name\":\"pc1.lan.example.\",\"state\":\"published\",\"error\":null}"),
            std::string::npos)
      << json;
  EXPECT_NE(site.page("/").find("class=\"dns-published\">published</td>"), std::string::npos);

  site.move_address("192.0.2.10", "192.0.2.20");
  ASSERT_TRUE(answers(knot, "A", {"192.0.2.20"})) << site.log();
  EXPECT_EQ(knot.lookup(NAME, "AAAA"), Strings{"2001:db8::1"});

  site.stop_lanbeam();
  ASSERT_TRUE(wait_until([&] { return knot.status(NAME, "A") == "NXDOMAIN"; }, 30s, 100ms)) << site.log();
  EXPECT_TRUE(site.logged("DNS: pc1.lan.example. removed", 1s)) << site.log();
  EXPECT_EQ(site.log().find("[WARN] DNS:"), std::string::npos) << "no update failed: " << site.log();
}

TEST(DnsEndToEnd, ChangesMadeWhileKnotIsStoppedAllArriveOnceItRuns) {
  SKIP_UNLESS_ROOT("for network and mount namespaces");
  Site site;
  ASSERT_FALSE(::testing::Test::HasFatalFailure());
  KnotServer knot({{"lan.example.", {}}}, KEY_NAME, SECRET, site.netns());
  site.publish_to(knot.address());
  ASSERT_TRUE(site.start());
  ASSERT_TRUE(site.logged("pc1 from 127.0.0.1: first seen"));
  ASSERT_TRUE(site.logged("update(s) not published, the first: pc1.lan.example.: cannot connect")) << site.log();
  site.move_address("192.0.2.10", "192.0.2.20");
  ASSERT_TRUE(site.logged("inet 192.0.2.20 appeared"));
  site.move_address("192.0.2.20", "192.0.2.30");
  ASSERT_TRUE(site.logged("inet 192.0.2.30 appeared"));

  ASSERT_TRUE(knot.start()) << knot.err();
  ASSERT_TRUE(answers(knot, "A", {"192.0.2.30"})) << site.log();
  EXPECT_EQ(knot.lookup(NAME, "AAAA"), Strings{"2001:db8::1"});
}

TEST(DnsEndToEnd, AKeyKnotRefusesIsLoggedAndRetriedAndNothingIsLostOnceItTakesIt) {
  SKIP_UNLESS_ROOT("for network and mount namespaces");
  Site site;
  ASSERT_FALSE(::testing::Test::HasFatalFailure());
  KnotServer knot({{"lan.example.", {}}}, KEY_NAME, OTHER_SECRET, site.netns());
  site.publish_to(knot.address(),
                  "key \"" + KEY_NAME + "\" {\n  algorithm hmac-sha256;\n  secret \"" + SECRET + "\";\n};\n");
  ASSERT_TRUE(knot.start()) << knot.err();
  ASSERT_TRUE(site.start());
  ASSERT_TRUE(site.logged("pc1.lan.example.: NOTAUTH (TSIG BADSIG)")) << site.log();
  site.move_address("192.0.2.10", "192.0.2.20");
  ASSERT_TRUE(site.logged("inet 192.0.2.20 appeared"));
  EXPECT_EQ(knot.status(NAME, "A"), "NXDOMAIN");

  knot.stop();
  knot.set_key_secret(SECRET);
  ASSERT_TRUE(knot.start()) << knot.err();
  ASSERT_TRUE(answers(knot, "A", {"192.0.2.20"})) << site.log();
  EXPECT_EQ(site.log().find(SECRET.substr(0, 16)), std::string::npos) << "the secret is never logged";
}

TEST(DnsEndToEnd, ARecordSomeoneElseMadeAtTheHostsNameIsLeftAlone) {
  SKIP_UNLESS_ROOT("for network and mount namespaces");
  Site site;
  ASSERT_FALSE(::testing::Test::HasFatalFailure());
  KnotServer knot({{"lan.example.", {"pc1 3600 IN A 192.0.2.99"}}}, KEY_NAME, SECRET, site.netns());
  site.publish_to(knot.address());
  ASSERT_TRUE(knot.start()) << knot.err();
  ASSERT_TRUE(site.start());
  ASSERT_TRUE(site.logged("DNS: pc1.lan.example. is in use by records this server did not create: left alone"))
      << site.log();
  EXPECT_EQ(knot.lookup(NAME, "A"), Strings{"192.0.2.99"});
  EXPECT_EQ(knot.lookup(NAME, "AAAA"), Strings{});
  EXPECT_EQ(knot.lookup(NAME, "TXT"), Strings{});
  EXPECT_NE(site.page("/api/v1/hosts").find("\"state\":\"foreign\""), std::string::npos);
}

TEST(DnsEndToEnd, BindAnswersWhatLanbeamReports) {
  SKIP_UNLESS_ROOT("for network and mount namespaces");
  Site site;
  ASSERT_FALSE(::testing::Test::HasFatalFailure());
  NamedServer named("lan.example.", KEY_NAME, SECRET, site.netns());
  site.publish_to(named.address());
  ASSERT_TRUE(named.start()) << named.err();
  ASSERT_TRUE(site.start());
  ASSERT_TRUE(answers(named, "A", {"192.0.2.10"})) << site.log() << named.err();
  EXPECT_EQ(named.lookup(NAME, "AAAA"), Strings{"2001:db8::1"});
  site.move_address("192.0.2.10", "192.0.2.20");
  ASSERT_TRUE(answers(named, "A", {"192.0.2.20"})) << site.log();
}

}  // namespace
}  // namespace lanbeam::test
