#include <gtest/gtest.h>

#include <algorithm>

#include "server/access/authenticator.h"
#include "server/access/failure_window.h"
#include "server/access/trusted_proxies.h"
#include "support/temp_dir.h"
#include "util/base64.h"

namespace lanbeam::server::access {
namespace {

using namespace std::chrono_literals;
using credentials::Role;

std::string basic(std::string_view name, std::string_view secret) {
  return "Basic " + base64_encode(std::string(name) + ":" + std::string(secret));
}

class AuthenticatorTest : public ::testing::Test {
 protected:
  void write(const std::vector<credentials::Credential>& list) {
    ASSERT_TRUE(credentials::write_credentials_file(path_, credentials::write_credentials(list)));
  }

  test::TempDir dir_;
  std::string path_ = dir_.path() + "/credentials";
};

TEST_F(AuthenticatorTest, ChecksNameSecretAndRole) {
  write({credentials::make_credential(Role::Client, "office", {"pc1"}, false, "s3cret"),
         credentials::make_credential(Role::Admin, "root", {}, false, "adm1n")});
  Authenticator auth(path_);
  struct Case {
    std::string authorization;
    Role role;
    Verdict verdict;
  };
  for (const auto& c : std::vector<Case>{
           {basic("office", "s3cret"), Role::Client, Verdict::Allowed},
           {basic("root", "adm1n"), Role::Admin, Verdict::Allowed},
           {"", Role::Client, Verdict::Missing},
           {"Bearer abc", Role::Client, Verdict::Missing},
           {basic("office", "s3cret!"), Role::Client, Verdict::Refused},
           {basic("office", ""), Role::Client, Verdict::Refused},
           {basic("nobody", "s3cret"), Role::Client, Verdict::Refused},
           {basic("root", "adm1n"), Role::Client, Verdict::Refused},    // an administrator does not report
           {basic("office", "s3cret"), Role::Admin, Verdict::Refused},  // nor a client read
       }) {
    const auto result = auth.check(c.authorization, c.role);
    EXPECT_EQ(result.verdict, c.verdict) << c.authorization;
    EXPECT_EQ(result.credential.has_value(), c.verdict == Verdict::Allowed) << c.authorization;
  }
}

TEST_F(AuthenticatorTest, ReadsTheFileAgainWhenItChangesAndKeepsTheOldListWhenItIsBroken) {
  Authenticator auth(path_);  // no file yet: nobody
  EXPECT_EQ(auth.check(basic("office", "one"), Role::Client).verdict, Verdict::Refused);
  write({credentials::make_credential(Role::Client, "office", {}, true, "one")});
  EXPECT_EQ(auth.check(basic("office", "one"), Role::Client).verdict, Verdict::Allowed);

  ASSERT_TRUE(credentials::write_credentials_file(path_, "client office\n"));
  EXPECT_EQ(auth.check(basic("office", "one"), Role::Client).verdict, Verdict::Allowed);

  write({credentials::make_credential(Role::Client, "office", {}, true, "two")});
  EXPECT_EQ(auth.check(basic("office", "one"), Role::Client).verdict, Verdict::Refused);
  EXPECT_EQ(auth.check(basic("office", "two"), Role::Client).verdict, Verdict::Allowed);
}

TEST_F(AuthenticatorTest, FindsEachNameAmongManyAndForgetsRemovedOnes) {
  // A credential per host, as a large site has them: each name must open
  // with its own secret only and bring back its own hosts, also after the
  // file is written again in another order with some names gone.
  std::vector<credentials::Credential> list;
  for (int i = 0; i < 300; ++i) {
    const std::string n = std::to_string(i);
    list.push_back(credentials::make_credential(Role::Client, "c" + n, {"h" + n}, false, "secret" + n));
  }
  Authenticator auth(path_);
  const auto check_all = [&](int removed_below) {
    for (int i = 0; i < 300; ++i) {
      const std::string n = std::to_string(i);
      const auto own = auth.check(basic("c" + n, "secret" + n), Role::Client);
      EXPECT_EQ(own.verdict, i < removed_below ? Verdict::Refused : Verdict::Allowed) << n;
      if (own.credential) {
        EXPECT_EQ(own.credential->hosts, std::vector<std::string>{"h" + n});
      }
      const std::string other = std::to_string((i + 1) % 300);
      EXPECT_EQ(auth.check(basic("c" + n, "secret" + other), Role::Client).verdict, Verdict::Refused) << n;
    }
  };
  write(list);
  check_all(0);
  list.erase(list.begin(), list.begin() + 100);
  std::reverse(list.begin(), list.end());
  write(list);
  check_all(100);
}

TEST(MayReport, OnlyItsHostsOrAny) {
  const auto some = credentials::make_credential(Role::Client, "c", {"pc1", "pc2"}, false, "x");
  const auto any = credentials::make_credential(Role::Client, "c", {}, true, "x");
  const auto admin = credentials::make_credential(Role::Admin, "a", {}, true, "x");
  EXPECT_TRUE(may_report(some, "pc2"));
  EXPECT_FALSE(may_report(some, "pc3"));
  EXPECT_TRUE(may_report(any, "pc3"));
  EXPECT_FALSE(may_report(admin, "pc1"));
}

TEST(FailureWindow, BlocksASourceAfterTheLimitForTheWindow) {
  FailureWindow window(3, 60s);
  const auto t0 = std::chrono::steady_clock::time_point{} + 1000s;
  window.record_failure("192.0.2.1", t0);
  window.record_failure("192.0.2.1", t0 + 10s);
  EXPECT_FALSE(window.blocked("192.0.2.1", t0 + 10s));
  window.record_failure("192.0.2.1", t0 + 20s);
  EXPECT_EQ(window.blocked("192.0.2.1", t0 + 20s), 60s);
  EXPECT_EQ(window.blocked("192.0.2.1", t0 + 79s + 500ms), 1s);  // rounded up
  EXPECT_FALSE(window.blocked("192.0.2.1", t0 + 80s));
  EXPECT_FALSE(window.blocked("192.0.2.2", t0 + 20s));  // others are not affected

  // Failures spread wider than the window never add up.
  FailureWindow slow(3, 60s);
  for (int i = 0; i < 10; ++i) slow.record_failure("192.0.2.3", t0 + i * 61s);
  EXPECT_FALSE(slow.blocked("192.0.2.3", t0 + 9 * 61s));
}

TEST(FailureWindow, TracksABoundedNumberOfSources) {
  FailureWindow window(1, 60s, 2);
  const auto t0 = std::chrono::steady_clock::time_point{} + 1000s;
  window.record_failure("a", t0);
  window.record_failure("b", t0);
  window.record_failure("c", t0);  // full: not tracked
  EXPECT_TRUE(window.blocked("a", t0));
  EXPECT_FALSE(window.blocked("c", t0));
  window.record_failure("c", t0 + 61s);  // a and b have expired and make room
  EXPECT_TRUE(window.blocked("c", t0 + 61s));
}

TEST(TrustedProxies, FindsTheClientBehindTrustedProxiesOnly) {
  const auto proxies = TrustedProxies::parse("127.0.0.1, 10.0.0.0/8,::1, 2001:db8:a::/48");
  ASSERT_TRUE(proxies) << proxies.error();
  struct Case {
    std::string peer, forwarded, client;
  };
  for (const auto& c : std::vector<Case>{
           {"192.0.2.9", "198.51.100.1", "192.0.2.9"},  // not a proxy: the field is ignored
           {"127.0.0.1", "", "127.0.0.1"},
           {"127.0.0.1", "198.51.100.1", "198.51.100.1"},
           {"127.0.0.1", "203.0.113.5, 198.51.100.1, 10.1.2.3", "198.51.100.1"},  // spoofed left entry
           {"10.9.9.9", " 2001:DB8::0:1 ", "2001:db8::1"},
           {"::1", "10.0.0.1, 10.0.0.2", "10.0.0.1"},  // all hops trusted: the farthest
           {"2001:db8:a::7", "junk, 198.51.100.1", "198.51.100.1"},
           {"127.0.0.1", "198.51.100.1, junk", "127.0.0.1"},  // an unreadable hop: the last readable one
       }) {
    EXPECT_EQ(proxies->client_address(c.peer, c.forwarded), c.client) << c.peer << " / " << c.forwarded;
  }
  EXPECT_FALSE(proxies->trusts("11.0.0.1"));
  EXPECT_TRUE(proxies->trusts("10.255.255.255"));
  // The forms an address is stored in, and no looser ones: an IPv4-mapped
  // IPv6 text is the IPv4 address; a leading zero, a short form or a zone is
  // no address.
  EXPECT_TRUE(proxies->trusts("::ffff:10.1.2.3"));
  EXPECT_TRUE(proxies->trusts("2001:DB8:A:0::1"));
  for (const char* loose : {"010.0.0.1", "10.1", "10.0.0.1 ", "[::1]", "::1%lo", "", "0x0a.0.0.1"}) {
    EXPECT_FALSE(proxies->trusts(loose)) << loose;
  }

  for (const char* bad :
       {"10.0.0.0/33", "::/129", "example.net", "10.0.0.0/", "10.0.0.0/x", "1.2.3.4/0008", "/8", "010.0.0.0/8"}) {
    EXPECT_FALSE(TrustedProxies::parse(bad)) << bad;
  }
  EXPECT_TRUE(TrustedProxies::parse(""));
  EXPECT_TRUE(TrustedProxies::parse("0.0.0.0/0")->trusts("8.8.8.8"));
}

}  // namespace
}  // namespace lanbeam::server::access
