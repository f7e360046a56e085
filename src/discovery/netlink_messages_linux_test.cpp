#include "discovery/netlink_messages.h"

#include <gtest/gtest.h>
#include <linux/if_addr.h>
#include <linux/if_arp.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>

#include <string>

#include "support/netlink_builder.h"

namespace lanbeam::discovery::netlink {
namespace {

using namespace lanbeam::test;

constexpr std::uint32_t LINKS = 7;
constexpr std::uint32_t ADDRESSES = 8;

Bytes link(std::int32_t index, std::uint16_t type, std::initializer_list<Bytes> attributes = {}) {
  return message(RTM_NEWLINK, LINKS, link_body(index, type, attributes));
}

Bytes address(std::uint8_t family, std::uint8_t prefix, std::uint8_t flags, std::uint32_t index,
              std::initializer_list<Bytes> attributes) {
  return message(RTM_NEWADDR, ADDRESSES, address_body(family, prefix, flags, index, attributes));
}

Bytes v6_bytes(std::uint8_t last) {
  Bytes b = {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, last};
  return b;
}

std::array<std::uint8_t, 16> v6_array(std::uint8_t last) {
  std::array<std::uint8_t, 16> a{0x20, 0x01, 0x0d, 0xb8};
  a[15] = last;
  return a;
}

const Bytes LINK_DUMP_PART_1 = datagram({
    link(1, ARPHRD_LOOPBACK, {attribute(IFLA_ADDRESS, {0, 0, 0, 0, 0, 0}), attribute(IFLA_IFNAME, {'l', 'o', 0})}),
    link(
        2, ARPHRD_ETHER,
        {attribute(IFLA_IFNAME, {'e', 't', 'h', '0', 0}), attribute(IFLA_ADDRESS, {0x02, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e}),
         attribute(IFLA_BROADCAST, {0xff, 0xff, 0xff, 0xff, 0xff, 0xff})}),
    // Someone else's message on the same socket is not ours to read.
    message(RTM_NEWLINK, 99, link_body(50, ARPHRD_ETHER)),
});
const Bytes LINK_DUMP_PART_2 = datagram({
    link(3, ARPHRD_INFINIBAND, {attribute(IFLA_ADDRESS, {1, 2, 3, 4, 5, 6, 7, 8})}),
    link(4, ARPHRD_NONE),
    done(LINKS),
});

const Bytes ADDRESS_DUMP = datagram({
    // Point-to-point: IFA_ADDRESS is the peer, IFA_LOCAL our own address.
    address(AF_INET, 24, 0, 2, {attribute(IFA_ADDRESS, {10, 0, 0, 2}), attribute(IFA_LOCAL, {10, 0, 0, 1})}),
    address(AF_INET, 8, 0, 1, {attribute(IFA_LOCAL, {127, 0, 0, 1}), attribute(IFA_ADDRESS, {127, 0, 0, 1})}),
    address(AF_INET, 16, 0, 4, {attribute(IFA_ADDRESS, {169, 254, 3, 4})}),
    address(AF_INET, 33, 0, 2, {attribute(IFA_LOCAL, {192, 0, 2, 99})}),             // prefix out of range
    address(AF_INET, 24, 0, 2, {attribute(IFA_LOCAL, {192, 0, 2, 1, 0, 0, 0, 0})}),  // wrong size
    address(AF_INET, 24, 0, 77, {attribute(IFA_LOCAL, {192, 0, 2, 2})}),             // unknown interface
    address(AF_INET, 24, 0, 2, {attribute(IFA_LOCAL, {192, 0, 2, 3})}),
    address(AF_INET6, 64, IFA_F_DEPRECATED | IFA_F_TEMPORARY, 2, {attribute(IFA_ADDRESS, v6_bytes(1))}),
    // IFA_FLAGS, where present, replaces the 8-bit ifa_flags entirely.
    address(AF_INET6, 64, IFA_F_DEPRECATED, 2,
            {attribute(IFA_ADDRESS, v6_bytes(2)), u32_attribute(IFA_FLAGS, IFA_F_TENTATIVE | IFA_F_DADFAILED)}),
    address(AF_INET6, 64, 0, 2,
            {attribute(IFA_ADDRESS, v6_bytes(3)), u32_attribute(IFA_FLAGS, IFA_F_PERMANENT | IFA_F_NOPREFIXROUTE)}),
    address(AF_INET6, 129, 0, 2, {attribute(IFA_ADDRESS, v6_bytes(4))}),  // prefix out of range
    address(AF_INET6, 128, 0, 2, {}),                                     // no address at all
    address(AF_PACKET, 0, 0, 2, {attribute(IFA_ADDRESS, {1, 2, 3, 4})}),  // another family
    address(AF_INET6, 128, 0, 3, {attribute(IFA_ADDRESS, v6_bytes(5))}),
    message(RTM_NEWROUTE, ADDRESSES, Bytes(12, 0)),  // another type is passed over
    done(ADDRESSES),
});

TEST(InterfaceTable, ReadsLinksAndAddressesInDumpOrder) {
  InterfaceTable table;
  EXPECT_EQ(table.add_link_datagram(LINK_DUMP_PART_1, LINKS), DumpState::more);
  EXPECT_EQ(table.add_link_datagram(LINK_DUMP_PART_2, LINKS), DumpState::done);
  EXPECT_EQ(table.add_address_datagram(ADDRESS_DUMP, ADDRESSES), DumpState::done);

  InterfaceInfo lo{true, {{{127, 0, 0, 1}, 8}}, {}, std::array<std::uint8_t, 6>{}};
  InterfaceInfo eth{false,
                    {{{10, 0, 0, 1}, 24}, {{192, 0, 2, 3}, 24}},
                    {{v6_array(1), 64, true, true, false, false},
                     {v6_array(2), 64, false, false, true, true},
                     {v6_array(3), 64, false, false, false, false}},
                    std::array<std::uint8_t, 6>{0x02, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e}};
  InterfaceInfo infiniband{false, {}, {{v6_array(5), 128, false, false, false, false}}, std::nullopt};
  InterfaceInfo tunnel{false, {{{169, 254, 3, 4}, 16}}, {}, std::nullopt};
  EXPECT_EQ(table.take(), (std::vector<InterfaceInfo>{lo, eth, infiniband, tunnel}));
}

// Every broken reply fails the dump, whichever of the two dumps it is in.
TEST(InterfaceTable, MalformedOrErrorRepliesFailTheDump) {
  const Bytes good_link = link(2, ARPHRD_ETHER, {attribute(IFLA_ADDRESS, {2, 0, 0, 0, 0, 1})});
  Bytes long_attribute = good_link;
  long_attribute[sizeof(nlmsghdr) + sizeof(ifinfomsg)] = 0xff;  // rta_len past the message end
  Bytes short_attribute = good_link;
  short_attribute[sizeof(nlmsghdr) + sizeof(ifinfomsg)] = 2;  // rta_len below its own header
  short_attribute[sizeof(nlmsghdr) + sizeof(ifinfomsg) + 1] = 0;
  Bytes long_message = good_link;
  long_message[0] += 4;  // nlmsg_len one word past the datagram
  Bytes short_message = good_link;
  short_message[0] = 8;  // nlmsg_len below the header's size
  short_message[1] = 0;
  const Bytes trailing_bytes = datagram({good_link, Bytes{1, 2}});

  struct Case {
    const char* name;
    Bytes bytes;
  };
  const Case cases[] = {
      {"header cut short", Bytes(good_link.begin(), good_link.begin() + 10)},
      {"message cut short", Bytes(good_link.begin(), good_link.end() - 4)},
      {"nlmsg_len past the datagram", long_message},
      {"nlmsg_len below the header", short_message},
      {"bytes after the last message", trailing_bytes},
      {"link payload shorter than ifinfomsg", message(RTM_NEWLINK, LINKS, Bytes(8, 0))},
      {"attribute past the message", long_attribute},
      {"attribute shorter than its header", short_attribute},
      {"kernel error", datagram({good_link, error(LINKS, -EPERM)})},
      {"done with an error", done(LINKS, -EINTR)},
      {"overrun", message(NLMSG_OVERRUN, LINKS, {})},
  };
  for (const Case& c : cases) {
    InterfaceTable table;
    EXPECT_EQ(table.add_link_datagram(c.bytes, LINKS), DumpState::failed) << c.name;
  }

  const Case address_cases[] = {
      {"address payload shorter than ifaddrmsg", message(RTM_NEWADDR, ADDRESSES, Bytes(4, 0))},
      {"attribute past the address message",
       [] {
         Bytes b = address(AF_INET, 24, 0, 2, {attribute(IFA_LOCAL, {192, 0, 2, 1})});
         b[sizeof(nlmsghdr) + sizeof(ifaddrmsg)] = 0x40;
         return b;
       }()},
      {"kernel error", error(ADDRESSES, -ENOBUFS)},
  };
  for (const Case& c : address_cases) {
    InterfaceTable table;
    ASSERT_EQ(table.add_link_datagram(datagram({good_link, done(LINKS)}), LINKS), DumpState::done);
    EXPECT_EQ(table.add_address_datagram(c.bytes, ADDRESSES), DumpState::failed) << c.name;
  }
}

// Attributes are stepped over by their padded lengths: the last one may come
// without its padding, but bytes after it that cannot hold an attribute
// header, or a header shorter than itself, break the message.
TEST(InterfaceTable, TheLastAttributeMayLackItsPaddingButNothingMayFollowIt) {
  const Bytes padded = link_body(2, ARPHRD_ETHER, {attribute(IFLA_ADDRESS, {0x02, 0, 0, 0, 0, 0x07})});
  const auto with_tail = [&](std::initializer_list<std::uint8_t> tail) {
    Bytes body = padded;
    body.insert(body.end(), tail);
    return body;
  };
  const struct {
    const char* name;
    Bytes body;
    DumpState state;
  } cases[] = {
      {"padded", padded, DumpState::done},
      {"without the padding", Bytes(padded.begin(), padded.end() - 2), DumpState::done},
      {"one stray byte", with_tail({0}), DumpState::failed},
      {"three stray bytes", with_tail({4, 0, 1}), DumpState::failed},
      {"a header shorter than itself", with_tail({2, 0, 1, 0}), DumpState::failed},
      {"an empty attribute after it", with_tail({4, 0, 9, 0}), DumpState::done},
  };
  for (const auto& c : cases) {
    InterfaceTable table;
    EXPECT_EQ(table.add_link_datagram(datagram({message(RTM_NEWLINK, LINKS, c.body), done(LINKS)}), LINKS), c.state)
        << c.name;
    if (c.state == DumpState::done) {
      ASSERT_EQ(table.interfaces().size(), 1u) << c.name;
      EXPECT_EQ(table.interfaces()[0].hardware_address, (std::array<std::uint8_t, 6>{0x02, 0, 0, 0, 0, 0x07}))
          << c.name;
    }
  }
}

// A table kept from one cycle to the next fills its old entries again: the
// next enumeration must show nothing of the last one's links, addresses,
// hardware addresses, loopback marks or disturbance.
TEST(InterfaceTable, AClearedTableHoldsOnlyTheNextEnumeration) {
  InterfaceTable table;
  ASSERT_EQ(table.add_link_datagram(LINK_DUMP_PART_1, LINKS), DumpState::more);
  ASSERT_EQ(table.add_link_datagram(LINK_DUMP_PART_2, LINKS), DumpState::done);
  ASSERT_EQ(table.add_address_datagram(ADDRESS_DUMP, ADDRESSES), DumpState::done);
  ASSERT_EQ(table.interfaces().size(), 4u);

  const Bytes eth = link(2, ARPHRD_ETHER, {attribute(IFLA_ADDRESS, {0x02, 0, 0, 0, 0, 0x09})});
  const std::array<std::uint8_t, 6> mac{0x02, 0, 0, 0, 0, 0x09};
  table.clear();
  ASSERT_EQ(table.add_link_datagram(datagram({link(3, ARPHRD_LOOPBACK), eth, eth, done(LINKS)}), LINKS),
            DumpState::done);
  ASSERT_EQ(table.add_address_datagram(done(ADDRESSES), ADDRESSES), DumpState::done);
  EXPECT_TRUE(table.interrupted());
  EXPECT_EQ(table.interfaces(), (std::vector<InterfaceInfo>{{true, {}, {}, std::nullopt}, {false, {}, {}, mac}}));

  table.clear();
  ASSERT_EQ(table.add_link_datagram(datagram({eth, done(LINKS)}), LINKS), DumpState::done);
  ASSERT_EQ(
      table.add_address_datagram(
          datagram({address(AF_INET6, 64, 0, 2, {attribute(IFA_ADDRESS, v6_bytes(7))}), done(ADDRESSES)}), ADDRESSES),
      DumpState::done);
  EXPECT_FALSE(table.interrupted());
  EXPECT_EQ(table.interfaces(),
            (std::vector<InterfaceInfo>{{false, {}, {{v6_array(7), 64, false, false, false, false}}, mac}}));
}

TEST(InterfaceTable, DoneWithoutErrorCodeAndEmptyDumps) {
  InterfaceTable table;
  EXPECT_EQ(table.add_link_datagram(message(NLMSG_DONE, LINKS, {}), LINKS), DumpState::done);
  EXPECT_EQ(table.add_address_datagram(done(ADDRESSES), ADDRESSES), DumpState::done);
  EXPECT_TRUE(table.take().empty());
}

}  // namespace
}  // namespace lanbeam::discovery::netlink
