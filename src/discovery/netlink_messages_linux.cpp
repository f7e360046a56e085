#include "discovery/netlink_messages.h"

#include <linux/if_addr.h>
#include <linux/if_arp.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>
#include <optional>

namespace lanbeam::discovery::netlink {
namespace {

using Bytes = std::span<const std::uint8_t>;

// memcpy, because received bytes carry no alignment promise for the reader.
template <typename T>
std::optional<T> read_at(Bytes bytes, std::size_t offset) {
  if (offset > bytes.size() || bytes.size() - offset < sizeof(T)) return std::nullopt;
  T value;
  std::memcpy(&value, bytes.data() + offset, sizeof(T));
  return value;
}

// The step to the next item: its aligned length, or the rest when the last
// item's padding is missing.
std::size_t aligned_step(std::size_t length, std::size_t remaining) {
  return std::min((length + 3) & ~std::size_t{3}, remaining);
}

// Calls visit(type, payload) for each attribute; false when a length is broken.
// Written with a pointer and a count of bytes left: a link message carries
// dozens of attributes, and every one of them is stepped over every cycle.
// The last attribute may lack its padding: one whose aligned length reaches
// the end ends the walk; any bytes left that hold no attribute header are
// a broken length.
template <typename Visit>
bool walk_attributes(Bytes bytes, Visit&& visit) {
  const std::uint8_t* at = bytes.data();
  std::size_t left = bytes.size();
  while (left >= sizeof(rtattr)) {
    rtattr attribute;
    std::memcpy(&attribute, at, sizeof(rtattr));
    if (attribute.rta_len < sizeof(rtattr) || attribute.rta_len > left) return false;
    visit(attribute.rta_type & NLA_TYPE_MASK, Bytes(at + sizeof(rtattr), attribute.rta_len - sizeof(rtattr)));
    const std::size_t step = (attribute.rta_len + std::size_t{3}) & ~std::size_t{3};
    if (step >= left) return true;
    at += step;
    left -= step;
  }
  return left == 0;
}

DumpState done_state(Bytes payload) {
  // Newer kernels put the dump's error code into the done message.
  const auto error = read_at<std::int32_t>(payload, 0);
  return error && *error < 0 ? DumpState::failed : DumpState::done;
}

// Calls visit(type, payload) for each message of ours that carries data;
// visit returns false for a malformed payload. Sets `interrupted` when one of
// our messages carries the kernel's mark of a dump disturbed by a change.
template <typename Visit>
DumpState walk_messages(Bytes datagram, std::uint32_t sequence, bool& interrupted, Visit&& visit) {
  std::size_t offset = 0;
  while (offset < datagram.size()) {
    const auto header = read_at<nlmsghdr>(datagram, offset);
    if (!header || header->nlmsg_len < sizeof(nlmsghdr) || header->nlmsg_len > datagram.size() - offset) {
      return DumpState::failed;
    }
    const Bytes payload = datagram.subspan(offset + sizeof(nlmsghdr), header->nlmsg_len - sizeof(nlmsghdr));
    offset += aligned_step(header->nlmsg_len, datagram.size() - offset);
    if (header->nlmsg_seq != sequence) continue;
    if (header->nlmsg_flags & NLM_F_DUMP_INTR) interrupted = true;
    switch (header->nlmsg_type) {
      case NLMSG_NOOP:
        break;
      case NLMSG_DONE:
        return done_state(payload);
      // A dump request asks for no acknowledgement, so any error message
      // ends the dump, and an overrun means messages were lost.
      case NLMSG_ERROR:
      case NLMSG_OVERRUN:
        return DumpState::failed;
      default:
        if (!visit(header->nlmsg_type, payload)) return DumpState::failed;
    }
  }
  return DumpState::more;
}

template <std::size_t N>
std::optional<std::array<std::uint8_t, N>> exact_bytes(Bytes bytes) {
  if (bytes.size() != N) return std::nullopt;
  std::array<std::uint8_t, N> out;
  std::copy(bytes.begin(), bytes.end(), out.begin());
  return out;
}

struct AddressAttributes {
  Bytes address;                       // IFA_ADDRESS: the peer on point-to-point links, else the local address
  Bytes local;                         // IFA_LOCAL: the local address when it differs from IFA_ADDRESS
  std::optional<std::uint32_t> flags;  // IFA_FLAGS: all flags, where ifa_flags has only 8 bits
};

std::optional<AddressAttributes> address_attributes(Bytes bytes) {
  AddressAttributes found;
  const bool well_formed = walk_attributes(bytes, [&](unsigned type, Bytes value) {
    if (type == IFA_ADDRESS) found.address = value;
    if (type == IFA_LOCAL) found.local = value;
    if (type == IFA_FLAGS) found.flags = read_at<std::uint32_t>(value, 0);
  });
  if (!well_formed) return std::nullopt;
  return found;
}

Ipv6Entry ipv6_entry(const std::array<std::uint8_t, 16>& address, std::uint8_t prefix_length, std::uint32_t flags) {
  return Ipv6Entry{address,
                   prefix_length,
                   (flags & IFA_F_DEPRECATED) != 0,
                   (flags & IFA_F_TEMPORARY) != 0,
                   (flags & IFA_F_TENTATIVE) != 0,
                   (flags & IFA_F_DADFAILED) != 0};
}

// Whether `entry` is already listed. A consistent dump lists each address of
// an interface once, keyed as the kernel keys them: an IPv4 address together
// with its prefix length (the same address may stand twice with two
// prefixes), an IPv6 address alone.
bool listed(const std::vector<Ipv4Entry>& entries, const Ipv4Entry& entry) {
  return std::find(entries.begin(), entries.end(), entry) != entries.end();
}
bool listed(const std::vector<Ipv6Entry>& entries, const Ipv6Entry& entry) {
  return std::any_of(entries.begin(), entries.end(),
                     [&](const Ipv6Entry& other) { return other.address == entry.address; });
}

// Adds one address to `interface`; entries of other families, with a prefix
// length out of range or without an address of the family's size are skipped.
// False when the address was listed already: only a change made while the
// dump was read repeats one, and the repeat is dropped.
bool add_address(InterfaceInfo& interface, const ifaddrmsg& message, const AddressAttributes& attributes) {
  const Bytes address = attributes.local.empty() ? attributes.address : attributes.local;
  if (message.ifa_family == AF_INET && message.ifa_prefixlen <= 32) {
    if (const auto bytes = exact_bytes<4>(address)) {
      const Ipv4Entry entry{*bytes, message.ifa_prefixlen};
      if (listed(interface.ipv4_addresses, entry)) return false;
      interface.ipv4_addresses.push_back(entry);
    }
  } else if (message.ifa_family == AF_INET6 && message.ifa_prefixlen <= 128) {
    if (const auto bytes = exact_bytes<16>(address)) {
      const Ipv6Entry entry = ipv6_entry(*bytes, message.ifa_prefixlen, attributes.flags.value_or(message.ifa_flags));
      if (listed(interface.ipv6_addresses, entry)) return false;
      // An interface with a global IPv6 address has a link-local one beside
      // it: room for both at once, so the list does not grow twice.
      if (interface.ipv6_addresses.capacity() == 0) interface.ipv6_addresses.reserve(2);
      interface.ipv6_addresses.push_back(entry);
    }
  }
  return true;
}

}  // namespace

InterfaceInfo* InterfaceTable::find(std::int32_t index) {
  // Addresses come grouped by interface, so the last hit is nearly always right.
  if (last_found_ < indexes_.size() && indexes_[last_found_] == index) return &interfaces_[last_found_];
  const auto it = std::find(indexes_.begin(), indexes_.end(), index);
  if (it == indexes_.end()) return nullptr;
  last_found_ = static_cast<std::size_t>(it - indexes_.begin());
  return &interfaces_[last_found_];
}

void InterfaceTable::clear() {
  indexes_.clear();
  last_found_ = 0;
  interrupted_ = false;
}

InterfaceInfo& InterfaceTable::next_entry() {
  if (indexes_.size() == interfaces_.size()) return interfaces_.emplace_back();
  InterfaceInfo& entry = interfaces_[indexes_.size()];
  entry.ipv4_addresses.clear();
  entry.ipv6_addresses.clear();
  return entry;
}

DumpState InterfaceTable::add_link_datagram(std::span<const std::uint8_t> datagram, std::uint32_t sequence) {
  const DumpState state = walk_messages(datagram, sequence, interrupted_, [this](std::uint16_t type, Bytes payload) {
    if (type != RTM_NEWLINK) return true;
    const auto message = read_at<ifinfomsg>(payload, 0);
    if (!message) return false;
    std::optional<std::array<std::uint8_t, 6>> hardware_address;
    const bool well_formed =
        walk_attributes(payload.subspan(NLMSG_ALIGN(sizeof(ifinfomsg))), [&](unsigned attribute, Bytes value) {
          if (attribute == IFLA_ADDRESS) hardware_address = exact_bytes<6>(value);
        });
    if (!well_formed) return false;
    // A link listed twice is a dump disturbed by a change, marked or not.
    if (find(message->ifi_index)) {
      interrupted_ = true;
      return true;
    }
    InterfaceInfo& interface = next_entry();
    interface.loopback = message->ifi_type == ARPHRD_LOOPBACK;
    interface.hardware_address = hardware_address;
    indexes_.push_back(message->ifi_index);
    return true;
  });
  if (state == DumpState::done) interfaces_.resize(indexes_.size());
  return state;
}

DumpState InterfaceTable::add_address_datagram(std::span<const std::uint8_t> datagram, std::uint32_t sequence) {
  return walk_messages(datagram, sequence, interrupted_, [this](std::uint16_t type, Bytes payload) {
    if (type != RTM_NEWADDR) return true;
    const auto message = read_at<ifaddrmsg>(payload, 0);
    if (!message) return false;
    const auto attributes = address_attributes(payload.subspan(NLMSG_ALIGN(sizeof(ifaddrmsg))));
    if (!attributes) return false;
    if (InterfaceInfo* interface = find(static_cast<std::int32_t>(message->ifa_index))) {
      if (!add_address(*interface, *message, *attributes)) interrupted_ = true;
    }
    return true;
  });
}

}  // namespace lanbeam::discovery::netlink
