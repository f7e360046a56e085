// The real enumerator against interfaces made for the test inside network
// namespaces of its own. Needs root.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "discovery/address_report.h"
#include "discovery/address_text.h"
#include "discovery/interfaces.h"
#include "logging/log.h"
#include "support/capturing_logger.h"
#include "support/net_namespace.h"
#include "support/run_in_child.h"
#include "support/test_environment.h"
#include "support/wait_until.h"

namespace lanbeam::discovery {
namespace {

// One line per interface with every field the enumerator fills.
std::string describe(const std::vector<InterfaceInfo>& interfaces) {
  std::string out;
  for (const InterfaceInfo& i : interfaces) {
    out += i.loopback ? "loopback" : "interface";
    for (const Ipv4Entry& a : i.ipv4_addresses)
      out += " " + ipv4_text(a.address) + "/" + std::to_string(a.prefix_length);
    for (const Ipv6Entry& a : i.ipv6_addresses) {
      out += " " + ipv6_text(a.address) + "/" + std::to_string(a.prefix_length);
      if (a.deprecated) out += "+deprecated";
      if (a.temporary) out += "+temporary";
      if (a.tentative) out += "+tentative";
      if (a.duplicate) out += "+duplicate";
    }
    out += i.hardware_address ? " " + mac_text(*i.hardware_address) : " no-mac";
    out += "\n";
  }
  return out;
}

// In the child: the raw interface list, then the log records and the report of
// one collect_address_report call.
std::string enumerate_and_collect() {
  auto* logger = test::install_capturing_logger();
  if (!logger) return "install failed";
  const std::string interfaces = describe(list_interfaces());
  const AddressReport report = collect_address_report();
  return interfaces + "--\n" + logger->text() + "--\n" + render_address_report(report);
}

// With no file descriptor left, the socket cannot be made: the enumeration
// fails quietly and the report is empty.
TEST(ListInterfaces, FailedSocketGivesAnEmptyListAndReport) {
  const auto seen = test::run_in_child([] {
    auto* logger = test::install_capturing_logger();
    if (!logger) return std::string("install failed");
    // One call with descriptors to spare first: the sanitizer runtime of the
    // checked builds opens files of its own the first time a record is made.
    collect_address_report();
    logger->clear();
    const rlimit none{0, 0};
    if (setrlimit(RLIMIT_NOFILE, &none) != 0) return std::string("setrlimit failed");
    const std::string interfaces = describe(list_interfaces());
    const AddressReport report = collect_address_report();
    return interfaces + "--\n" + logger->text() + "--\n" + render_address_report(report);
  });
  ASSERT_TRUE(seen.has_value());
  EXPECT_EQ(*seen, "--\nDEBUG lanbeam []\n--\n[]");
}

// A lister that could not make its socket tries again at its next listing.
TEST(InterfaceLister, ListsOnceASocketCanBeMade) {
  const auto seen = test::run_in_child([] {
    const std::string expected = describe(list_interfaces());
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return std::string("getrlimit failed");
    // Soft limit 0, hard limit kept, so the test can raise it again.
    const rlimit none{0, limit.rlim_max};
    InterfaceLister lister;
    if (setrlimit(RLIMIT_NOFILE, &none) != 0) return std::string("setrlimit failed");
    const std::string without = describe(lister.list());
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0) return std::string("setrlimit failed");
    const std::string again = describe(lister.list());
    return "without: " + without + "\nagain: " + (again == expected ? "as list_interfaces" : again);
  });
  ASSERT_TRUE(seen.has_value());
  EXPECT_EQ(*seen, "without: \nagain: as list_interfaces");
}

class NetnsEnumeration : public ::testing::Test {
 protected:
  void SetUp() override {
    SKIP_UNLESS_ROOT("to create network namespaces");
    netns_ = std::make_unique<test::NetNamespace>();
  }
  std::unique_ptr<test::NetNamespace> netns_;
};

TEST_F(NetnsEnumeration, OnlyLoopbackGivesAnEmptyReport) {
  ASSERT_TRUE(netns_->configure({"link set lo up"}));
  const auto seen = netns_->run_inside(enumerate_and_collect);
  ASSERT_TRUE(seen.has_value());
  EXPECT_EQ(*seen,
            "loopback 127.0.0.1/8 ::1/128 00:00:00:00:00:00\n"
            "--\n"
            "DEBUG lanbeam []\n"
            "--\n"
            "[]");
}

// Waits, at most 10 s, until `ip -6 addr show dev <device>` in the namespace mentions `word`.
bool wait_for_address_state(const test::NetNamespace& netns, const std::string& device, const std::string& word) {
  return test::wait_until(
      [&] { return netns.run_ip("-6 addr show dev " + device).out.find(word) != std::string::npos; },
      std::chrono::seconds(10), std::chrono::milliseconds(100));
}

TEST_F(NetnsEnumeration, ReportsKnownAddressesInKernelOrderAndLeavesOutUnusableOnes) {
  // No automatic link-local addresses: their duplicate address detection
  // would make the result depend on timing.
  ASSERT_TRUE(netns_->configure({
      "link set lo up",
      "link add name v0 address 02:00:00:00:00:01 type veth peer name v1 address 02:00:00:00:00:02",
      "link add name v2 address 02:00:00:00:00:03 type veth peer name v3 address 02:00:00:00:00:04",
      "link add name v4 address 02:00:00:00:00:05 type veth peer name v5 address 02:00:00:00:00:06",
      "link set v0 addrgenmode none",
      "link set v1 addrgenmode none",
      "link set v2 addrgenmode none",
      "link set v3 addrgenmode none",
      "link set v4 addrgenmode none",
      "link set v5 addrgenmode none",
      "addr add 192.0.2.10/24 dev v0",
      "addr add 198.51.100.7/24 dev v0",
      "addr add fe80::10/64 dev v0 nodad",
      "addr add 2001:db8::10/64 dev v0 nodad",
      "addr add 2001:db8::20/64 dev v0 nodad preferred_lft 0",
      "addr add 2001:db8:7::7/64 dev v1 nodad",
      "link set v1 up",
      "link set v0 up",
      // v1 already holds this one, so its detection on v0 fails.
      "addr add 2001:db8:7::7/64 dev v0",
      // v2 is up but its peer is down: without carrier, detection never ends.
      "link set v2 up",
      "addr add 2001:db8:2::2/64 dev v2",
      // v4 stays down and keeps its addresses.
      "addr add 203.0.113.5/24 dev v4",
      "addr add 2001:db8:4::4/64 dev v4 nodad",
      "tuntap add dev tun0 mode tun",
      "addr add 10.9.0.1/24 dev tun0",
      "addr add 2001:db8:9::1/64 dev tun0 nodad",
  }));
  ASSERT_TRUE(wait_for_address_state(*netns_, "v0", "dadfailed")) << netns_->run_ip("addr").out;

  const auto seen = netns_->run_inside(enumerate_and_collect);
  ASSERT_TRUE(seen.has_value());
  // Veth peers are made first, so each pair's second name has the lower index.
  const std::string report =
      R"([("inet6", "2001:db8:7::7"), ("ether", "02:00:00:00:00:02"), )"
      R"(("inet", "192.0.2.10"), ("inet", "198.51.100.7"), ("inet6", "2001:db8::10"), ("inet6", "fe80::10"), )"
      R"(("ether", "02:00:00:00:00:01"), )"
      R"(("ether", "02:00:00:00:00:04"), ("ether", "02:00:00:00:00:03"), ("ether", "02:00:00:00:00:06"), )"
      R"(("inet", "203.0.113.5"), ("inet6", "2001:db8:4::4"), ("ether", "02:00:00:00:00:05"), )"
      R"(("inet", "10.9.0.1"), ("inet6", "2001:db8:9::1")])";
  EXPECT_EQ(*seen,
            "loopback 127.0.0.1/8 ::1/128 00:00:00:00:00:00\n"
            "interface 2001:db8:7::7/64 02:00:00:00:00:02\n"
            "interface 192.0.2.10/24 198.51.100.7/24 2001:db8:7::7/64+tentative+duplicate "
            "2001:db8::20/64+deprecated 2001:db8::10/64 fe80::10/64 02:00:00:00:00:01\n"
            "interface 02:00:00:00:00:04\n"
            "interface 2001:db8:2::2/64+tentative 02:00:00:00:00:03\n"
            "interface 02:00:00:00:00:06\n"
            "interface 203.0.113.5/24 2001:db8:4::4/64 02:00:00:00:00:05\n"
            "interface 10.9.0.1/24 2001:db8:9::1/64 no-mac\n"
            "--\n"
            "DEBUG lanbeam " +
                report +
                "\n"
                "--\n" +
                report);
}

// A lister kept from one listing to the next reads the kernel's state anew
// each time: addresses added and removed in between show at once.
TEST_F(NetnsEnumeration, AKeptListerSeesEachChange) {
  ASSERT_TRUE(netns_->configure({
      "link set lo up",
      "link add name v0 address 02:00:00:00:00:01 type veth peer name v1 address 02:00:00:00:00:02",
      "link set v0 addrgenmode none",
      "link set v1 addrgenmode none",
      "addr add 192.0.2.10/24 dev v0",
  }));
  const auto seen = netns_->run_inside([] {
    InterfaceLister lister;
    std::string out = describe(lister.list());
    // Inside the child, ip changes this namespace's interfaces.
    if (std::system("ip addr add 2001:db8::10/64 dev v0 nodad && ip addr del 192.0.2.10/24 dev v0") != 0)
      return std::string("ip failed");
    out += "--\n" + describe(lister.list());
    if (std::system("ip link del v0") != 0) return std::string("ip failed");
    return out + "--\n" + describe(lister.list());
  });
  ASSERT_TRUE(seen.has_value());
  EXPECT_EQ(*seen,
            "loopback 127.0.0.1/8 ::1/128 00:00:00:00:00:00\n"
            "interface 02:00:00:00:00:02\n"
            "interface 192.0.2.10/24 02:00:00:00:00:01\n"
            "--\n"
            "loopback 127.0.0.1/8 ::1/128 00:00:00:00:00:00\n"
            "interface 02:00:00:00:00:02\n"
            "interface 2001:db8::10/64 02:00:00:00:00:01\n"
            "--\n"
            "loopback 127.0.0.1/8 ::1/128 00:00:00:00:00:00\n");
}

}  // namespace
}  // namespace lanbeam::discovery
