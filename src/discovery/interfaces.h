#pragma once
// The network-interface enumerator: the host's interfaces with their unicast
// addresses and hardware address, as plain data. One implementation per OS.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace lanbeam::discovery {

// An IPv4 unicast address as assigned to the interface (not masked).
struct Ipv4Entry {
  std::array<std::uint8_t, 4> address{};
  std::uint8_t prefix_length = 0;  // 0 to 32
  friend bool operator==(const Ipv4Entry&, const Ipv4Entry&) = default;
};

// An IPv6 unicast address with the states that make it unusable for others.
struct Ipv6Entry {
  std::array<std::uint8_t, 16> address{};
  std::uint8_t prefix_length = 0;  // 0 to 128
  bool deprecated = false;         // the preferred lifetime has run out
  bool temporary = false;          // the interface identifier is random (privacy address)
  bool tentative = false;          // duplicate address detection has not finished
  bool duplicate = false;          // duplicate address detection found the address in use
  friend bool operator==(const Ipv6Entry&, const Ipv6Entry&) = default;
};

// One interface as the OS reports it.
struct InterfaceInfo {
  bool loopback = false;                  // the host's software loopback interface
  std::vector<Ipv4Entry> ipv4_addresses;  // in the OS's order
  std::vector<Ipv6Entry> ipv6_addresses;  // in the OS's order
  // Present only when the OS reports a hardware address of exactly six bytes.
  std::optional<std::array<std::uint8_t, 6>> hardware_address;
  friend bool operator==(const InterfaceInfo&, const InterfaceInfo&) = default;
};

// The host's interfaces in the OS's order; empty when the OS query fails.
// Reports no error; the only record it writes is a Debug one when the list
// changed while it was read and is read again.
std::vector<InterfaceInfo> list_interfaces();

// Lists the interfaces again and again, as a long-running process does, and
// keeps what the OS query needs between listings (on Linux the route socket,
// its receive buffer and the last list, whose entries are filled again, so a
// listing of the same interfaces costs no socket, close or allocation of its
// own; after a failed listing they are made afresh, so nothing of a broken
// dump is read by the next). Each list() answers as list_interfaces().
class InterfaceLister {
 public:
  InterfaceLister();
  ~InterfaceLister();
  InterfaceLister(const InterfaceLister&) = delete;
  InterfaceLister& operator=(const InterfaceLister&) = delete;

  // Valid until the next list() or the lister's end.
  const std::vector<InterfaceInfo>& list();

  struct Held;

 private:
  std::unique_ptr<Held> held_;
  // What list() answers after a failed query: empty, and it outlives the call.
  const std::vector<InterfaceInfo> none_;
};

}  // namespace lanbeam::discovery
