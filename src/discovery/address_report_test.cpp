#include "discovery/address_report.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "logging/log.h"
#include "support/capturing_logger.h"
#include "support/run_in_child.h"

namespace lanbeam::discovery {
namespace {

using Mac = std::array<std::uint8_t, 6>;

Ipv4Entry v4(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d, std::uint8_t prefix = 24) {
  return {{a, b, c, d}, prefix};
}

// An IPv6 entry from its first two and its last group.
Ipv6Entry v6(std::uint16_t first, std::uint16_t second, std::uint16_t last) {
  Ipv6Entry e;
  e.address[0] = static_cast<std::uint8_t>(first >> 8);
  e.address[1] = static_cast<std::uint8_t>(first);
  e.address[2] = static_cast<std::uint8_t>(second >> 8);
  e.address[3] = static_cast<std::uint8_t>(second);
  e.address[14] = static_cast<std::uint8_t>(last >> 8);
  e.address[15] = static_cast<std::uint8_t>(last);
  e.prefix_length = 64;
  return e;
}

Ipv6Entry with(Ipv6Entry e, bool Ipv6Entry::*flag) {
  e.*flag = true;
  return e;
}

constexpr Mac MAC_A = {0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e};
constexpr Mac MAC_B = {0x02, 0x00, 0x00, 0x00, 0x00, 0xff};

struct Case {
  const char* name;
  std::vector<InterfaceInfo> interfaces;
  AddressReport expected;
};

std::vector<Case> cases() {
  InterfaceInfo loopback{true, {v4(127, 0, 0, 1, 8)}, {v6(0, 0, 1)}, Mac{}};
  InterfaceInfo ethernet{false, {v4(192, 0, 2, 10)}, {v6(0x2001, 0xdb8, 1)}, MAC_A};
  return {
      {"no interfaces", {}, {}},
      {"only loopback", {loopback}, {}},
      {"loopback with a real MAC still skipped", {InterfaceInfo{true, {v4(127, 0, 0, 1)}, {}, MAC_A}}, {}},
      {"inet, inet6, ether in that order",
       {loopback, ethernet},
       {{"inet", "192.0.2.10"}, {"inet6", "2001:db8::1"}, {"ether", "00:1a:2b:3c:4d:5e"}}},
      {"each excluded IPv6 state drops only its entry",
       {InterfaceInfo{
           false,
           {},
           {with(v6(0x2001, 0xdb8, 2), &Ipv6Entry::deprecated), v6(0x2001, 0xdb8, 3),
            with(v6(0x2001, 0xdb8, 4), &Ipv6Entry::temporary), with(v6(0x2001, 0xdb8, 5), &Ipv6Entry::tentative),
            with(v6(0x2001, 0xdb8, 6), &Ipv6Entry::duplicate), v6(0x2001, 0xdb8, 7)},
           std::nullopt}},
       {{"inet6", "2001:db8::3"}, {"inet6", "2001:db8::7"}}},
      {"link-local addresses of both families are kept",
       {InterfaceInfo{false, {v4(169, 254, 7, 9, 16)}, {v6(0xfe80, 0, 0x10)}, std::nullopt}},
       {{"inet", "169.254.7.9"}, {"inet6", "fe80::10"}}},
      {"all-zero MAC gives no ether, addresses stay",
       {InterfaceInfo{false, {v4(10, 0, 0, 1)}, {}, Mac{}}},
       {{"inet", "10.0.0.1"}}},
      {"no hardware address (tunnel) gives no ether",
       {InterfaceInfo{false, {v4(10, 9, 0, 1)}, {v6(0x2001, 0xdb8, 9)}, std::nullopt}},
       {{"inet", "10.9.0.1"}, {"inet6", "2001:db8::9"}}},
      {"only a MAC gives exactly one ether", {InterfaceInfo{false, {}, {}, MAC_B}}, {{"ether", "02:00:00:00:00:ff"}}},
      {"duplicates are kept: same MAC twice, same address twice",
       {InterfaceInfo{false, {v4(192, 0, 2, 1), v4(192, 0, 2, 1)}, {}, MAC_A}, InterfaceInfo{false, {}, {}, MAC_A}},
       {{"inet", "192.0.2.1"}, {"inet", "192.0.2.1"}, {"ether", "00:1a:2b:3c:4d:5e"}, {"ether", "00:1a:2b:3c:4d:5e"}}},
      {"interfaces keep their order and are never interleaved",
       {InterfaceInfo{false, {v4(192, 0, 2, 1), v4(198, 51, 100, 1)}, {v6(0x2001, 0xdb8, 1), v6(0xfe80, 0, 1)}, MAC_A},
        loopback, InterfaceInfo{false, {v4(203, 0, 113, 1)}, {v6(0x2001, 0xdb8, 2)}, MAC_B}},
       {{"inet", "192.0.2.1"},
        {"inet", "198.51.100.1"},
        {"inet6", "2001:db8::1"},
        {"inet6", "fe80::1"},
        {"ether", "00:1a:2b:3c:4d:5e"},
        {"inet", "203.0.113.1"},
        {"inet6", "2001:db8::2"},
        {"ether", "02:00:00:00:00:ff"}}},
  };
}

TEST(BuildAddressReport, FiltersAndOrder) {
  for (const Case& c : cases()) {
    EXPECT_EQ(render_address_report(build_address_report(c.interfaces)), render_address_report(c.expected)) << c.name;
  }
}

// The enumerator keeps IPv6 entries apart from IPv4 ones however the OS lists
// them, so an OS order IPv6, IPv4, IPv6 reaches the report as inet, inet6, inet6.
TEST(BuildAddressReport, OsOrderIpv6Ipv4Ipv6GivesInetFirst) {
  InterfaceInfo mixed;
  mixed.ipv6_addresses.push_back(v6(0x2001, 0xdb8, 1));
  mixed.ipv4_addresses.push_back(v4(192, 0, 2, 10));
  mixed.ipv6_addresses.push_back(v6(0x2001, 0xdb8, 2));
  EXPECT_EQ(build_address_report({mixed}),
            (AddressReport{{"inet", "192.0.2.10"}, {"inet6", "2001:db8::1"}, {"inet6", "2001:db8::2"}}));
}

TEST(RenderAddressReport, ListOfQuotedPairs) {
  EXPECT_EQ(render_address_report({}), "[]");
  EXPECT_EQ(render_address_report({{"inet", "192.0.2.10"}}), R"([("inet", "192.0.2.10")])");
  EXPECT_EQ(render_address_report({{"inet", "192.0.2.10"}, {"inet6", "::1"}, {"ether", "00:1a:2b:3c:4d:5e"}}),
            R"([("inet", "192.0.2.10"), ("inet6", "::1"), ("ether", "00:1a:2b:3c:4d:5e")])");
}

// The logger can be installed once per process, so the check runs in a child.
TEST(CollectAddressReport, LogsTheReturnedReportInOneDebugRecord) {
  const auto seen = lanbeam::test::run_in_child([] {
    auto* logger = lanbeam::test::install_capturing_logger();
    if (!logger) return std::string("install failed");
    const AddressReport report = collect_address_report();
    return logger->text() + "returned " + render_address_report(report);
  });
  ASSERT_TRUE(seen.has_value());
  const auto returned_at = seen->find("returned ");
  ASSERT_NE(returned_at, std::string::npos) << *seen;
  const std::string rendered = seen->substr(returned_at + 9);
  EXPECT_EQ(seen->substr(0, returned_at), "DEBUG lanbeam " + rendered + "\n");
}

// The reporter keeps the last report and its text: every call must still
// answer, and log, exactly what the list it is given makes, however it
// changed since the last call (the first call's empty list included).
TEST(AddressReporter, EachCallReportsAndLogsItsOwnList) {
  const auto seen = lanbeam::test::run_in_child([] {
    auto* logger = lanbeam::test::install_capturing_logger();
    if (!logger) return std::string("install failed");
    const InterfaceInfo ethernet{false, {v4(192, 0, 2, 10)}, {v6(0x2001, 0xdb8, 1)}, MAC_A};
    InterfaceInfo deprecated = ethernet;
    deprecated.ipv6_addresses[0].deprecated = true;
    InterfaceInfo other_mac = ethernet;
    other_mac.hardware_address = MAC_B;
    const std::vector<std::vector<InterfaceInfo>> lists = {{},         {ethernet},  {ethernet},           {deprecated},
                                                           {ethernet}, {other_mac}, {ethernet, ethernet}, {}};
    AddressReporter reporter;
    std::string wrong;
    std::string expected_records;
    for (std::size_t i = 0; i < lists.size(); ++i) {
      const AddressReport expected = build_address_report(lists[i]);
      if (reporter.report(lists[i]) != expected) wrong += "call " + std::to_string(i) + " returned another report\n";
      expected_records += "DEBUG lanbeam " + render_address_report(expected) + "\n";
    }
    return wrong + (logger->text() == expected_records ? "records as built" : "records:\n" + logger->text());
  });
  ASSERT_TRUE(seen.has_value());
  EXPECT_EQ(*seen, "records as built");
}

}  // namespace
}  // namespace lanbeam::discovery
