#pragma once
// Turns the kernel's rtnetlink dump replies into the interface list. Pure:
// it sees only the received bytes, so tests and the fuzzer can feed it any.

#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "discovery/interfaces.h"

namespace lanbeam::discovery::netlink {

// Where a dump stands after one received datagram.
enum class DumpState { more, done, failed };

// The interfaces of one enumeration: first every datagram of the link dump,
// then every datagram of the address dump. Lengths are checked before every
// read; a truncated or malformed message, an error or an overrun message
// fails the dump. Messages of another sequence number are ignored.
class InterfaceTable {
 public:
  // Room for the few interfaces of a usual host, so that the table does not
  // grow one step at a time.
  InterfaceTable() {
    indexes_.reserve(USUAL_INTERFACES);
    interfaces_.reserve(USUAL_INTERFACES);
  }
  // Takes one datagram of the RTM_GETLINK dump answering request `sequence`.
  DumpState add_link_datagram(std::span<const std::uint8_t> datagram, std::uint32_t sequence);
  // Takes one datagram of the RTM_GETADDR dump answering request `sequence`.
  // Addresses of interfaces the link dump did not list are dropped.
  DumpState add_address_datagram(std::span<const std::uint8_t> datagram, std::uint32_t sequence);
  // Starts another enumeration. The entries of the last one stay allocated
  // and are filled again in order, so that a table kept from one cycle to the
  // next lists the same interfaces without allocating; those the new link
  // dump does not list are dropped when it is done.
  void clear();
  // The interfaces in link-dump order, each with its addresses in dump order.
  const std::vector<InterfaceInfo>& interfaces() const { return interfaces_; }
  std::vector<InterfaceInfo> take() {
    interfaces_.resize(indexes_.size());
    return std::move(interfaces_);
  }
  // True when the kernel marked a message of either dump as interrupted by a
  // change made while it was read, or when a link or an address came twice:
  // the kernel does not always mark a dump whose datagrams a change shifted,
  // and entries may then be missing or repeated. A repeat is never kept.
  bool interrupted() const { return interrupted_; }

 private:
  static constexpr std::size_t USUAL_INTERFACES = 8;
  InterfaceInfo* find(std::int32_t index);
  // The entry for the next link, emptied: one left from the last enumeration, or a new one.
  InterfaceInfo& next_entry();

  std::vector<std::int32_t> indexes_;
  // In link-dump order; while the link dump is read, entries past the links
  // listed so far are the last enumeration's, waiting to be filled again.
  std::vector<InterfaceInfo> interfaces_;
  std::size_t last_found_ = 0;
  bool interrupted_ = false;
};

}  // namespace lanbeam::discovery::netlink
