#include "url/url.h"

#include <gtest/gtest.h>

#include "url/url_parser.h"

namespace lanbeam::url {
namespace {

TEST(Url, ComponentsOfAnHttpUrl) {
  const auto url = parse_url("HTTPS://User:Pa%20ss@Example.COM:8443/a/./b/../c?q=1&r#frag");
  ASSERT_TRUE(url) << url.error().message;
  EXPECT_EQ(url->href(), "https://User:Pa%20ss@example.com:8443/a/c?q=1&r#frag");
  EXPECT_EQ(url->scheme(), "https");
  EXPECT_TRUE(url->is_special());
  EXPECT_EQ(url->username(), "User");
  EXPECT_EQ(url->password(), "Pa%20ss");
  EXPECT_TRUE(url->has_credentials());
  EXPECT_EQ(url->host_kind(), HostKind::Domain);
  EXPECT_EQ(url->host(), "example.com");
  EXPECT_EQ(url->port(), 8443);
  EXPECT_EQ(url->port_or_default(), 8443);
  EXPECT_EQ(url->path(), "/a/c");
  EXPECT_EQ(url->query(), "q=1&r");
  EXPECT_EQ(url->fragment(), "frag");
}

TEST(Url, NormalisesHostsPortsAndPaths) {
  const struct {
    std::string_view input, href;
    HostKind kind;
  } cases[] = {
      {"http://example.com", "http://example.com/", HostKind::Domain},
      {"http://example.com:80/x", "http://example.com/x", HostKind::Domain},
      {"https://example.com:443", "https://example.com/", HostKind::Domain},
      {"http://0x7f.1/", "http://127.0.0.1/", HostKind::Ipv4},
      {"http://2130706433/", "http://127.0.0.1/", HostKind::Ipv4},
      {"http://0300.0250.1.1/", "http://192.168.1.1/", HostKind::Ipv4},
      {"http://[2001:DB8:0:0:0:0:0:1]:8080/", "http://[2001:db8::1]:8080/", HostKind::Ipv6},
      {"http://[::ffff:192.0.2.1]/", "http://[::ffff:c000:201]/", HostKind::Ipv6},
      {"http://bücher.example/", "http://xn--bcher-kva.example/", HostKind::Domain},
      {"  http://a.b/p q\t?x y#z w \n", "http://a.b/p%20q?x%20y#z%20w", HostKind::Domain},
      {"http:\\\\a.b\\c\\d", "http://a.b/c/d", HostKind::Domain},
      {"sc://Opaque.Host/p", "sc://Opaque.Host/p", HostKind::Opaque},
      {"mailto:Someone@Example.com", "mailto:Someone@Example.com", HostKind::None},
      {"file:///C|/dir/../x", "file:///C:/x", HostKind::Empty},
  };
  for (const auto& c : cases) {
    const auto url = parse_url(c.input);
    ASSERT_TRUE(url) << c.input << ": " << url.error().message;
    EXPECT_EQ(url->href(), c.href) << c.input;
    EXPECT_EQ(url->host_kind(), c.kind) << c.input;
  }
}

TEST(Url, IllFormedUtf8BecomesReplacementCharacters) {
  // Each maximal ill-formed subsequence turns into one U+FFFD before parsing.
  const struct {
    std::string_view input, href;
  } cases[] = {
      {"http://a/\xFF", "http://a/%EF%BF%BD"},
      {"http://a/\xE2\x82", "http://a/%EF%BF%BD"},
      {"http://a/\xE2\x82x", "http://a/%EF%BF%BDx"},
      {"http://a/\xC0\x80", "http://a/%EF%BF%BD%EF%BF%BD"},
      {"http://a/?\xED\xA0\x80", "http://a/?%EF%BF%BD%EF%BF%BD%EF%BF%BD"},
      {"http://a/#\xF4\x90\x80\x80", "http://a/#%EF%BF%BD%EF%BF%BD%EF%BF%BD%EF%BF%BD"},
      {"http://a/\xF0\x9F\x98\x80", "http://a/%F0%9F%98%80"},
  };
  for (const auto& c : cases) {
    const auto url = parse_url(c.input);
    ASSERT_TRUE(url) << c.input;
    EXPECT_EQ(url->href(), c.href) << c.input;
  }
  EXPECT_EQ(parse_url("http://a\xFF.example/").error().message, "invalid international domain name");
}

TEST(Url, ResolvesAgainstABase) {
  const auto base = parse_url("https://user:pw@example.com:8443/a/b/c?q#f");
  ASSERT_TRUE(base);
  const struct {
    std::string_view input, href;
  } cases[] = {
      {"d", "https://user:pw@example.com:8443/a/b/d"},           {"../d?x", "https://user:pw@example.com:8443/a/d?x"},
      {"/root", "https://user:pw@example.com:8443/root"},        {"?n", "https://user:pw@example.com:8443/a/b/c?n"},
      {"#g", "https://user:pw@example.com:8443/a/b/c?q#g"},      {"", "https://user:pw@example.com:8443/a/b/c?q"},
      {"//other.example/p", "https://other.example/p"},          {"http://other.example:80/", "http://other.example/"},
      {"https:rel", "https://user:pw@example.com:8443/a/b/rel"},
  };
  for (const auto& c : cases) {
    const auto url = parse_url(c.input, &*base);
    ASSERT_TRUE(url) << c.input << ": " << url.error().message;
    EXPECT_EQ(url->href(), c.href) << c.input;
  }
}

TEST(Url, FailuresCarryTheirMessage) {
  const struct {
    std::string_view input, message;
  } cases[] = {
      {"example.com/update", "relative URL without a base"},
      {"", "relative URL without a base"},
      {"http://", "empty host"},
      {"https://user:pw@/x", "empty host"},
      {"http://:8080/", "empty host"},
      {"http://\xC2\xAD/", "empty host"},  // a soft hyphen alone maps to nothing
      {"http://xn--a.\xC3\x9F/", "invalid international domain name"},
      {"http://a\xE2\x80\x8D"
       "b/",
       "invalid international domain name"},                                   // ZWJ out of context
      {"http://xn--xn---3ra.\xC3\xA9/", "invalid international domain name"},  // decodes to "xn--\xC3\xBC"
      {"http://\xD7\x90.1a/", "invalid international domain name"},            // bidi rule
      {"http://example.com:65536/", "invalid port number"},
      {"http://example.com:8o/", "invalid port number"},
      {"http://1.2.3.256/", "invalid IPv4 address"},
      {"http://1.2.3.4.5/", "invalid IPv4 address"},
      {"http://0x100000000/", "invalid IPv4 address"},
      {"http://[1:2:3]/", "invalid IPv6 address"},
      {"http://[::1/", "invalid IPv6 address"},
      {"http://[::1::]/", "invalid IPv6 address"},
      {"http://exa mple.com/", "invalid domain character"},
      {"http://ex%25ample/", "invalid domain character"},
      {"http://a<b/", "invalid domain character"},
      {"sc://a^b/", "invalid domain character"},
  };
  for (const auto& c : cases) {
    const auto url = parse_url(c.input);
    ASSERT_FALSE(url) << c.input << " parsed as " << url->href();
    EXPECT_EQ(url.error().message, c.message) << c.input;
  }
}

TEST(Url, RefusesUrlsOverTheSizeLimit) {
  // The limit is 4 GiB in production; a small one shows both checks work: the
  // input length up front and the href's length after percent-encoding.
  EXPECT_EQ(parse_url_with_limit("http://a/0123456789", nullptr, 12).error().message,
            "URLs more than 4 GB are not supported");
  EXPECT_EQ(parse_url_with_limit("http://a/ \" ", nullptr, 12).error().message,
            "URLs more than 4 GB are not supported");
  EXPECT_TRUE(parse_url_with_limit("http://a/bcd", nullptr, 12));
}

TEST(Url, AppendsQueryPairs) {
  const std::pair<std::string_view, std::string_view> report[] = {
      {"host", "pc1"},          {"version", "11.0.0"},          {"inet", "192.0.2.10"},
      {"inet6", "2001:db8::1"}, {"ether", "00:1a:2b:3c:4d:5e"},
  };
  const std::string params =
      "host=pc1&version=11.0.0&inet=192.0.2.10&inet6=2001%3Adb8%3A%3A1&ether=00%3A1a%3A2b%3A3c%3A4d%3A5e";
  const struct {
    std::string base, href, target;
  } cases[] = {
      {"http://ddns.example/update", "http://ddns.example/update?" + params, "/update?" + params},
      {"http://ddns.example/update?a=1", "http://ddns.example/update?a=1&" + params, "/update?a=1&" + params},
      {"http://ddns.example/update?", "http://ddns.example/update?" + params, "/update?" + params},
      {"http://ddns.example/update?a=1&", "http://ddns.example/update?a=1&&" + params, "/update?a=1&&" + params},
      {"http://ddns.example/update#top", "http://ddns.example/update?" + params + "#top", "/update?" + params},
      {"http://ddns.example/u?a=%7e#f?g", "http://ddns.example/u?a=%7e&" + params + "#f?g", "/u?a=%7e&" + params},
      {"http://ddns.example", "http://ddns.example/?" + params, "/?" + params},
  };
  for (const auto& c : cases) {
    auto url = parse_url(c.base);
    ASSERT_TRUE(url) << c.base;
    for (const auto& [name, value] : report) url->append_query_pair(name, value);
    EXPECT_EQ(url->href(), c.href) << c.base;
    EXPECT_EQ(std::string(url->path()) + "?" + std::string(*url->query()), c.target) << c.base;
    // The appended URL reads back as itself.
    EXPECT_EQ(parse_url(url->href())->href(), url->href()) << c.base;
  }
}

TEST(Url, AppendEncodesNamesAndValues) {
  auto url = parse_url("https://h.example/u");
  ASSERT_TRUE(url);
  url->append_query_pair("host", "my pc");
  url->append_query_pair("host", "h\xC3\xB6st&=");
  EXPECT_EQ(url->query(), "host=my+pc&host=h%C3%B6st%26%3D");
}

TEST(Url, PortOrDefault) {
  EXPECT_EQ(parse_url("http://a/")->port_or_default(), 80);
  EXPECT_EQ(parse_url("https://a/")->port_or_default(), 443);
  EXPECT_EQ(parse_url("wss://a/")->port_or_default(), 443);
  EXPECT_EQ(parse_url("ftp://a/")->port_or_default(), 21);
  EXPECT_EQ(parse_url("http://a:81/")->port_or_default(), 81);
  EXPECT_EQ(parse_url("file:///x")->port_or_default(), std::nullopt);
  EXPECT_EQ(parse_url("sc://a/")->port_or_default(), std::nullopt);
}

}  // namespace
}  // namespace lanbeam::url
