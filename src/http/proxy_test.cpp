#include "http/proxy.h"

#include <gtest/gtest.h>

#include <map>

#include "support/fixed_environment.h"

namespace lanbeam::http {
namespace {

using lanbeam::test::env_of;

TEST(NoProxy, ClassifiesEachPieceByTheFirstFittingRow) {
  const struct {
    std::string piece;
    NoProxyEntry entry;
  } cases[] = {
      {"*", {NoProxyKind::Any, ""}},
      {"*.Example", {NoProxyKind::Suffix, ".example"}},
      {"*a*", {NoProxyKind::Suffix, "a*"}},
      {".Corp.example", {NoProxyKind::Suffix, ".corp.example"}},
      {".x.", {NoProxyKind::Suffix, ".x."}},
      {"intra*", {NoProxyKind::Prefix, "intra"}},
      {"10.", {NoProxyKind::Prefix, "10."}},
      {"Host.Example", {NoProxyKind::Exact, "host.example"}},
      {" b.example", {NoProxyKind::Exact, " b.example"}},
      {"", {NoProxyKind::Exact, ""}},
  };
  for (const auto& c : cases) EXPECT_EQ(classify_no_proxy_piece(c.piece), c.entry) << '"' << c.piece << '"';
}

TEST(NoProxy, MatchesHostsWithoutPortsOrRanges) {
  const struct {
    std::string list, host;
    bool exempt;
  } cases[] = {
      {"*.example", "a.example", true},
      {"*.example", "A.B.EXAMPLE", true},
      {"*.example", "example", false},
      {"10.", "10.0.0.5", true},
      {"10.", "110.0.0.5", false},
      {"a.example, b.example", "b.example", false},  // the blank stays part of the piece
      {"a.example, b.example", "a.example", true},
      {"*", "anything", true},
      {"example.com", "www.example.com", false},
      {".example.com", "www.example.com", true},
      {"10.0.0.0/8", "10.1.2.3", false},
      {"example.com:80", "example.com", false},
      {"::1", "::1", true},
      {"[::1]", "::1", true},
      {"a.example,[::1]", "::1", true},
      {"[::1]:80", "::1", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(is_exempt(parse_no_proxy(c.list), c.host), c.exempt) << '"' << c.list << "\" vs " << c.host;
}

TEST(ProxyEnvironment, FirstUsableVariableWins) {
  const struct {
    std::map<std::string, std::string> env;
    std::optional<std::string> expected;  // scheme://host:port user/password
  } cases[] = {
      {{}, std::nullopt},
      {{{"ALL_PROXY", "no url at all"}, {"HTTP_PROXY", "http://proxy.example:3128"}}, "http://proxy.example:3128"},
      {{{"all_proxy", "ftp://proxy.example"}, {"https_proxy", "Proxy.Example:8080"}}, "http://proxy.example:8080"},
      {{{"HTTPS_PROXY", "SOCKS5H://s.example:1081"}, {"http_proxy", "http://h.example"}}, "socks5h://s.example:1081"},
      {{{"http_proxy", "https://u:p%40ss@h.example"}}, "https://h.example:443 u/p@ss"},
      {{{"http_proxy", "http://:8080"}}, std::nullopt},
      {{{"ALL_PROXY", "socks4a://[::1]:9"}}, "socks4a://[::1]:9"},
  };
  for (const auto& c : cases) {
    const ProxySettings settings = proxy_settings_from_env(env_of(c.env));
    std::optional<std::string> got;
    if (const auto& p = settings.proxy) {
      got = std::string(scheme_name(p->scheme)) + "://" + p->host + ":" + std::to_string(p->port);
      if (p->username) *got += " " + *p->username + "/" + p->password.value_or("");
    }
    EXPECT_EQ(got, c.expected) << (c.env.empty() ? "(empty)" : c.env.begin()->second);
  }
}

TEST(ProxyEnvironment, NoProxyFallsBackToLowerCaseWhenUnset) {
  EXPECT_EQ(proxy_settings_from_env(env_of({{"no_proxy", "a.example"}})).no_proxy,
            (std::vector<NoProxyEntry>{{NoProxyKind::Exact, "a.example"}}));
  EXPECT_EQ(proxy_settings_from_env(env_of({{"NO_PROXY", "*"}, {"no_proxy", "a.example"}})).no_proxy,
            (std::vector<NoProxyEntry>{{NoProxyKind::Any, ""}}));
}

}  // namespace
}  // namespace lanbeam::http
