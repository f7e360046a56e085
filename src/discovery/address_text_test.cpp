#include "discovery/address_text.h"

#include <gtest/gtest.h>

#include <string>

namespace lanbeam::discovery {
namespace {

using V6 = std::array<std::uint8_t, 16>;

// Builds an address from eight groups, the way the text reads.
V6 groups(std::array<std::uint16_t, 8> g) {
  V6 out{};
  for (std::size_t i = 0; i < 8; ++i) {
    out[2 * i] = static_cast<std::uint8_t>(g[i] >> 8);
    out[2 * i + 1] = static_cast<std::uint8_t>(g[i] & 0xff);
  }
  return out;
}

TEST(Ipv6Text, CanonicalForms) {
  struct Case {
    V6 address;
    const char* text;
  };
  const Case cases[] = {
      {groups({0x2001, 0xdb8, 0, 0, 0, 0, 0, 1}), "2001:db8::1"},
      {groups({0x2001, 0xdb8, 0, 1, 1, 1, 1, 1}), "2001:db8:0:1:1:1:1:1"},  // single zero group stays
      {groups({0x2001, 0xdb8, 0, 0, 1, 0, 0, 1}), "2001:db8::1:0:0:1"},     // first of equal runs
      {groups({0x2001, 0, 0, 1, 0, 0, 0, 1}), "2001:0:0:1::1"},             // longer run wins over earlier
      {groups({0xfe80, 0, 0, 0, 0, 0, 0, 1}), "fe80::1"},
      {groups({0, 0, 0, 0, 0, 0, 0, 0}), "::"},
      {groups({0, 0, 0, 0, 0, 0, 0, 1}), "::1"},
      {groups({1, 0, 0, 0, 0, 0, 0, 0}), "1::"},
      {groups({0, 1, 0, 0, 0, 0, 0, 0}), "0:1::"},
      {groups({0, 0, 1, 2, 3, 4, 5, 6}), "::1:2:3:4:5:6"},
      {groups({0, 1, 2, 3, 4, 5, 6, 7}), "0:1:2:3:4:5:6:7"},  // leading single zero
      {groups({1, 2, 3, 4, 5, 6, 7, 0}), "1:2:3:4:5:6:7:0"},  // trailing single zero
      {groups({0xABCD, 0x0F00, 0x00F0, 0x000F, 0x1000, 0xffff, 0, 0}), "abcd:f00:f0:f:1000:ffff::"},
      {groups({1, 0, 0, 2, 0, 0, 0, 3}), "1:0:0:2::3"},
      // Only IPv4-mapped addresses get a dotted tail.
      {groups({0, 0, 0, 0, 0, 0xffff, 0xc000, 0x020a}), "::ffff:192.0.2.10"},
      {groups({0, 0, 0, 0, 0, 0xffff, 0, 0}), "::ffff:0.0.0.0"},
      {groups({0, 0, 0, 0, 0, 0, 0xc000, 0x020a}), "::c000:20a"},              // IPv4-compatible
      {groups({0, 0, 0, 0, 0xffff, 0, 0xc000, 0x020a}), "::ffff:0:c000:20a"},  // IPv4-translated
      {groups({0x64, 0xff9b, 0, 0, 0, 0, 0xc000, 0x020a}), "64:ff9b::c000:20a"},
      {groups({0xffff, 0xffff, 0xffff, 0xffff, 0xffff, 0xffff, 0xffff, 0xffff}),
       "ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff"},
  };
  for (const Case& c : cases) EXPECT_EQ(ipv6_text(c.address), c.text) << "expected " << c.text;
}

TEST(Ipv4Text, DottedDecimalWithoutLeadingZeros) {
  EXPECT_EQ(ipv4_text({192, 0, 2, 10}), "192.0.2.10");
  EXPECT_EQ(ipv4_text({0, 0, 0, 0}), "0.0.0.0");
  EXPECT_EQ(ipv4_text({255, 255, 255, 255}), "255.255.255.255");
  EXPECT_EQ(ipv4_text({10, 100, 9, 1}), "10.100.9.1");
  EXPECT_EQ(ipv4_text({169, 254, 1, 2}), "169.254.1.2");
}

TEST(MacText, SeventeenLowerCaseCharacters) {
  EXPECT_EQ(mac_text({0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e}), "00:1a:2b:3c:4d:5e");
  EXPECT_EQ(mac_text({0xff, 0xAB, 0x01, 0x10, 0x00, 0x0f}), "ff:ab:01:10:00:0f");
}

// The report holds its texts in place: the longest IPv6 text fits whole, and a
// text longer than any address's stops the program rather than being cut.
TEST(AddressText, HoldsTheLongestTextWholeAndStopsBeyondIt) {
  const std::string longest = "ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff";
  EXPECT_EQ(AddressText(longest).view(), longest);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(AddressText(longest + "f"), ::testing::ExitedWithCode(101), "longer than any address");
}

}  // namespace
}  // namespace lanbeam::discovery
