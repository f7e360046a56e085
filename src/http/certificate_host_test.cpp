#include "http/certificate_host.h"

#include <gtest/gtest.h>

#include <string>

#include "support/der_builder.h"

namespace lanbeam::http {
namespace {

using test::Der;
using test::der;
using test::joined;

TEST(DnsNameMatches, FollowsTheWildcardAndPublicSuffixRules) {
  const struct {
    std::string pattern;
    std::string host;
    bool matches;
  } cases[] = {
      {"update.example.com", "update.example.com", true},
      {"Update.EXAMPLE.com", "update.example.com", true},
      {"example.com", "update.example.com", false},
      {"update.example.com", "example.com", false},
      // A wildcard is one whole first label, of letters, digits and hyphens.
      {"*.example.com", "update.example.com", true},
      {"*.Example.COM", "xn--bcher-kva.example.com", true},
      {"*.example.com", "-x-.example.com", true},
      {"*.example.com", "example.com", false},
      {"*.example.com", ".example.com", false},
      {"*.example.com", "a.b.example.com", false},
      {"*.example.com", "a_b.example.com", false},
      {"*.example.com", "*.example.com", true},
      {"up*.example.com", "update.example.com", false},
      {"*date.example.com", "update.example.com", false},
      {"update.*.com", "update.example.com", false},
      {"*.*.example.com", "a.b.example.com", false},
      {"*.-example.com", "a.-example.com", false},
      {"*.example.com.", "a.example.com", false},
      // Fewer than two labels after the star: no wildcard, only itself.
      {"*.com", "example.com", false},
      {"*.localhost", "update.localhost", false},
      // Never over a public suffix of the ICANN section, listed or implied.
      {"*.co.uk", "example.co.uk", false},
      {"*.CO.UK", "example.co.uk", false},
      {"*.example.co.uk", "www.example.co.uk", true},
      {"*.xn--55qx5d.cn", "example.xn--55qx5d.cn", false},
      {"*.foo.kawasaki.jp", "www.foo.kawasaki.jp", false},
      {"*.city.kawasaki.jp", "www.city.kawasaki.jp", true},
      {"*.lanbeam.test", "update.lanbeam.test", true},
      // The private section's suffixes take wildcards as any name does.
      {"*.github.io", "lanbeam.github.io", true},
      {"", "example.com", false},
      {std::string("example.com\0.evil.test", 22), "example.com", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(dns_name_matches(c.pattern, c.host), c.matches) << c.pattern << " for " << c.host;
}

// GeneralNames with one entry of each kind a certificate may carry.
const Der DNS = der(0x82, "update.example.com");
const Der WILDCARD = der(0x82, "*.lanbeam.test");
const Der IPV4 = der(0x87, Der{127, 0, 0, 1});
const Der IPV6 = der(0x87, Der{0xfd, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1});
const Der EMAIL = der(0x81, "admin@update.example.com");
const Der URI = der(0x86, "https://other.example.com/");
const Der DIRECTORY = der(0xA4, der(0x30, Der{}));
const Der ALL = der(0x30, joined({EMAIL, DNS, IPV4, URI, DIRECTORY, WILDCARD, IPV6}));

TEST(AltNames, ReadsTheDnsNamesAndAddressesAndSkipsTheRest) {
  const auto names = read_alt_names(ALL);
  ASSERT_TRUE(names);
  EXPECT_EQ(names->dns_names, (std::vector<std::string_view>{"update.example.com", "*.lanbeam.test"}));
  ASSERT_EQ(names->addresses.size(), 2u);
  EXPECT_TRUE(std::ranges::equal(names->addresses[0], Der{127, 0, 0, 1}));
  EXPECT_EQ(names->addresses[1].size(), 16u);

  const struct {
    const char* fault;
    Der bytes;
  } malformed[] = {
      {"nothing", {}},
      {"no SEQUENCE", der(0x31, DNS)},
      {"bytes after it", joined({ALL, Der{0x00}})},
      {"an entry cut short", der(0x30, joined({DNS, Der{0x82, 0x05, 'a'}}))},
  };
  for (const auto& c : malformed) EXPECT_FALSE(read_alt_names(c.bytes)) << c.fault;
}

TEST(AltNames, NameTheHostThroughDnsNamesAndTheAddressThroughAddressesOnly) {
  const Der only_address = der(0x30, IPV4);
  const Der address_as_dns = der(0x30, der(0x82, "127.0.0.1"));
  EXPECT_TRUE(certificate_names_host(ALL, "update.example.com"));
  EXPECT_TRUE(certificate_names_host(ALL, "www.lanbeam.test"));
  EXPECT_FALSE(certificate_names_host(ALL, "other.example.com"));
  EXPECT_FALSE(certificate_names_host(ALL, "admin@update.example.com"));
  EXPECT_FALSE(certificate_names_host(only_address, "localhost"));
  EXPECT_FALSE(certificate_names_host({}, "localhost"));

  const Der loopback{127, 0, 0, 1};
  EXPECT_TRUE(certificate_names_address(ALL, loopback));
  EXPECT_TRUE(certificate_names_address(only_address, loopback));
  EXPECT_FALSE(certificate_names_address(ALL, Der{127, 0, 0, 2}));
  EXPECT_FALSE(certificate_names_address(address_as_dns, loopback));
  EXPECT_FALSE(certificate_names_address(der(0x30, der(0x87, Der{})), Der{}));
}

}  // namespace
}  // namespace lanbeam::http
