#include "discovery/netlink_dump.h"

#include <gtest/gtest.h>
#include <linux/if_arp.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>

#include <cstring>
#include <string>

#include "support/capturing_logger.h"
#include "support/netlink_builder.h"
#include "support/run_in_child.h"

namespace lanbeam::discovery::netlink {
namespace {

using namespace lanbeam::test;

// `message` as the kernel marks it when a change disturbed the dump.
Bytes disturbed(Bytes message) {
  nlmsghdr header;
  std::memcpy(&header, message.data(), sizeof header);
  header.nlmsg_flags |= NLM_F_DUMP_INTR;
  std::memcpy(message.data(), &header, sizeof header);
  return message;
}

TEST(InterfaceTable, NotesTheKernelsMarkOfADisturbedDumpOnItsOwnMessagesOnly) {
  const Bytes link = message(RTM_NEWLINK, 5, link_body(2, ARPHRD_ETHER));
  const struct {
    std::string name;
    Bytes links;
    bool interrupted;
  } cases[] = {
      {"unmarked", datagram({link, done(5)}), false},
      {"marked link message", datagram({disturbed(link), done(5)}), true},
      {"marked done message", datagram({link, disturbed(done(5))}), true},
      {"marked message of another request", datagram({disturbed(message(RTM_NEWLINK, 9, {})), link, done(5)}), false},
  };
  for (const auto& c : cases) {
    InterfaceTable table;
    EXPECT_EQ(table.add_link_datagram(c.links, 5), DumpState::done) << c.name;
    EXPECT_EQ(table.interrupted(), c.interrupted) << c.name;
    EXPECT_EQ(table.take().size(), 1u) << c.name;
  }
}

// The kernel does not mark every dump that a change disturbed: an entry that
// a change moved across a datagram boundary can come twice in an unmarked
// dump. A consistent dump lists each link, and each address of a link, once.
TEST(InterfaceTable, AnEntryListedTwiceMarksTheDumpDisturbedAndIsKeptOnce) {
  const auto v4 = [](std::uint32_t index, std::uint8_t prefix, std::uint8_t last) {
    return message(RTM_NEWADDR, 6, address_body(AF_INET, prefix, 0, index, {attribute(IFA_LOCAL, {192, 0, 2, last})}));
  };
  const auto v6 = [](std::uint8_t prefix, std::uint8_t last) {
    return message(
        RTM_NEWADDR, 6,
        address_body(AF_INET6, prefix, 0, 2,
                     {attribute(IFA_ADDRESS, {0x20, 1, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, last})}));
  };
  const Bytes link2 = message(RTM_NEWLINK, 5, link_body(2, ARPHRD_ETHER));
  const Bytes link3 = message(RTM_NEWLINK, 5, link_body(3, ARPHRD_ETHER));
  const struct {
    std::string name;
    Bytes links;
    Bytes addresses;
    bool interrupted;
    std::size_t interfaces, ipv4, ipv6;  // counts kept: interfaces, then addresses of interface 2
  } cases[] = {
      {"no repeat", datagram({link2, link3, done(5)}), datagram({v4(2, 24, 1), v4(3, 24, 1), v6(64, 1), done(6)}),
       false, 2, 1, 1},
      // The kernel keeps the same IPv4 address with two prefix lengths apart.
      {"one IPv4 address with two prefixes", datagram({link2, done(5)}),
       datagram({v4(2, 24, 1), v4(2, 16, 1), done(6)}), false, 1, 2, 0},
      {"an IPv4 address twice", datagram({link2, done(5)}), datagram({v4(2, 24, 1), v4(2, 24, 1), done(6)}), true, 1, 1,
       0},
      {"an IPv6 address twice", datagram({link2, done(5)}), datagram({v6(64, 1), v6(64, 1), done(6)}), true, 1, 0, 1},
      // An IPv6 address is one per interface whatever its prefix.
      {"an IPv6 address twice with two prefixes", datagram({link2, done(5)}),
       datagram({v6(64, 1), v6(128, 1), done(6)}), true, 1, 0, 1},
      {"a link twice", datagram({link2, link3, link2, done(5)}), datagram({v4(2, 24, 1), done(6)}), true, 2, 1, 0},
  };
  for (const auto& c : cases) {
    InterfaceTable table;
    ASSERT_EQ(table.add_link_datagram(c.links, 5), DumpState::done) << c.name;
    ASSERT_EQ(table.add_address_datagram(c.addresses, 6), DumpState::done) << c.name;
    EXPECT_EQ(table.interrupted(), c.interrupted) << c.name;
    const auto interfaces = table.take();
    ASSERT_EQ(interfaces.size(), c.interfaces) << c.name;
    EXPECT_EQ(interfaces[0].ipv4_addresses.size(), c.ipv4) << c.name;
    EXPECT_EQ(interfaces[0].ipv6_addresses.size(), c.ipv6) << c.name;
  }
}

// One read of both dumps as a source would answer it: interface 2 with the
// addresses 192.0.2.<last> for each of `lasts`.
struct Read {
  std::vector<std::uint8_t> lasts;
  bool disturbed = false;
  bool fails = false;
};

// Answers each read in turn with its canned dumps, numbered as asked, and
// keeps the sequence numbers it was asked for.
class CannedDumps : public DumpSource {
 public:
  explicit CannedDumps(std::vector<Read> reads) : reads_(std::move(reads)) {}

  bool dump(DumpKind kind, std::uint32_t sequence, const DumpFeed& feed) override {
    asked.push_back(sequence);
    const Read& read = reads_.at((asked.size() - 1) / 2);
    if (kind == DumpKind::links)
      return feed(datagram({message(RTM_NEWLINK, sequence, link_body(2, ARPHRD_ETHER)), done(sequence)})) ==
             DumpState::done;
    if (read.fails) return false;
    Bytes addresses;
    for (std::uint8_t last : read.lasts) {
      const Bytes one =
          message(RTM_NEWADDR, sequence, address_body(AF_INET, 24, 0, 2, {attribute(IFA_LOCAL, {192, 0, 2, last})}));
      addresses.insert(addresses.end(), one.begin(), one.end());
    }
    // The kernel marks the messages that follow the change, the closing one included.
    const Bytes end = read.disturbed ? disturbed(done(sequence)) : done(sequence);
    addresses.insert(addresses.end(), end.begin(), end.end());
    return feed(addresses) == DumpState::done;
  }

  std::vector<std::uint32_t> asked;

 private:
  std::vector<Read> reads_;
};

// "192.0.2.1 192.0.2.1 ..." for interface 2, or "failed".
std::string summary(const std::optional<std::vector<InterfaceInfo>>& interfaces) {
  if (!interfaces) return "failed";
  std::string text;
  for (const InterfaceInfo& interface : *interfaces)
    for (const Ipv4Entry& entry : interface.ipv4_addresses)
      text += (text.empty() ? "" : " ") + std::string("192.0.2.") + std::to_string(entry.address[3]);
  return text;
}

TEST(ReadInterfaces, ReadsAgainWhileTheDumpIsDisturbed) {
  const struct {
    std::string name;
    std::vector<Read> reads;
    std::string expected;
    std::size_t dumps;
  } cases[] = {
      {"undisturbed", {{{1, 2}}}, "192.0.2.1 192.0.2.2", 2},
      // A change mid-dump repeated one address and lost another.
      {"disturbed once", {{{1, 1}, true}, {{1, 2}}}, "192.0.2.1 192.0.2.2", 4},
      {"an address repeated without the kernel's mark", {{{1, 1}}, {{1, 2}}}, "192.0.2.1 192.0.2.2", 4},
      {"a repeat in every read: the last read is used without it",
       {{{1, 1}}, {{1, 1}}, {{1, 1}}, {{1, 1}}},
       "192.0.2.1",
       2 * MAX_DUMP_ATTEMPTS},
      {"disturbed every time: the last read is used",
       {{{1, 1}, true}, {{3}, true}, {{4}, true}, {{5}, true}},
       "192.0.2.5",
       2 * MAX_DUMP_ATTEMPTS},
      {"a failed dump fails the list", {{{1}, true}, {{2}, false, true}}, "failed", 4},
  };
  for (const auto& c : cases) {
    CannedDumps source(c.reads);
    EXPECT_EQ(summary(read_interfaces(source)), c.expected) << c.name;
    EXPECT_EQ(source.asked.size(), c.dumps) << c.name;
    // Every dump request has a number of its own.
    std::vector<std::uint32_t> sorted = source.asked;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(std::unique(sorted.begin(), sorted.end()), sorted.end()) << c.name;
  }
}

// The logger can be installed once per process, so the check runs in a child.
TEST(ReadInterfaces, EachRepeatedReadWritesADebugRecord) {
  const auto seen = lanbeam::test::run_in_child([] {
    auto* logger = lanbeam::test::install_capturing_logger();
    if (!logger) return std::string("install failed");
    CannedDumps source({{{1, 1}, true}, {{1, 1}, true}, {{1, 2}}});
    const std::string interfaces = summary(read_interfaces(source));
    return interfaces + "\n" + logger->text();
  });
  ASSERT_TRUE(seen.has_value());
  EXPECT_EQ(*seen,
            "192.0.2.1 192.0.2.2\n"
            "DEBUG lanbeam the interface list changed while it was read (read 1 of 4); reading it again\n"
            "DEBUG lanbeam the interface list changed while it was read (read 2 of 4); reading it again\n");
}

}  // namespace
}  // namespace lanbeam::discovery::netlink
