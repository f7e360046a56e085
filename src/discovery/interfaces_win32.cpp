#include "discovery/interfaces_win32.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace lanbeam::discovery {
namespace {

void add_unicast(InterfaceInfo& info, const IP_ADAPTER_UNICAST_ADDRESS& unicast) {
  const SOCKADDR* address = unicast.Address.lpSockaddr;
  if (address == nullptr) return;
  const auto prefix = unicast.OnLinkPrefixLength;
  if (address->sa_family == AF_INET) {
    if (prefix > 32) return;
    Ipv4Entry entry;
    std::memcpy(entry.address.data(), &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, 4);
    entry.prefix_length = prefix;
    info.ipv4_addresses.push_back(entry);
  } else if (address->sa_family == AF_INET6) {
    if (prefix > 128) return;
    Ipv6Entry entry;
    std::memcpy(entry.address.data(), &reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr, 16);
    entry.prefix_length = prefix;
    entry.deprecated = unicast.DadState == IpDadStateDeprecated;
    entry.temporary = unicast.SuffixOrigin == IpSuffixOriginRandom;
    entry.tentative = unicast.DadState == IpDadStateTentative;
    entry.duplicate = unicast.DadState == IpDadStateDuplicate;
    info.ipv6_addresses.push_back(entry);
  }
}

InterfaceInfo interface_from_adapter(const IP_ADAPTER_ADDRESSES& adapter) {
  InterfaceInfo info;
  // Only the type decides: not the addresses, the name or the state.
  info.loopback = adapter.IfType == IF_TYPE_SOFTWARE_LOOPBACK;
  for (auto* unicast = adapter.FirstUnicastAddress; unicast != nullptr; unicast = unicast->Next) {
    add_unicast(info, *unicast);
  }
  if (adapter.PhysicalAddressLength == 6) {
    std::array<std::uint8_t, 6> hardware{};
    std::memcpy(hardware.data(), adapter.PhysicalAddress, 6);
    info.hardware_address = hardware;
  }
  return info;
}

}  // namespace

std::vector<InterfaceInfo> interfaces_from_adapters(const IP_ADAPTER_ADDRESSES* first) {
  std::vector<InterfaceInfo> interfaces;
  for (auto* adapter = first; adapter != nullptr; adapter = adapter->Next) {
    interfaces.push_back(interface_from_adapter(*adapter));
  }
  return interfaces;
}

// The OS says how much room it needs when the buffer is short; the buffer
// then grows to that or to twice its size, whichever is more, so a list that
// keeps growing between calls still settles within the allowed calls.
std::vector<InterfaceInfo> list_interfaces_with(const AdapterQuery& query) {
  // 8-byte words keep the adapter records aligned.
  std::vector<std::uint64_t> buffer(FIRST_ADAPTER_BUFFER_SIZE / sizeof(std::uint64_t));
  ULONG size = FIRST_ADAPTER_BUFFER_SIZE;
  for (int call = 1; call <= MAX_ADAPTER_QUERIES; ++call) {
    auto* adapters = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data());
    const ULONG result = query(adapters, &size);
    if (result == NO_ERROR) return interfaces_from_adapters(adapters);
    if (result != ERROR_BUFFER_OVERFLOW) return {};
    const std::size_t have = buffer.size() * sizeof(std::uint64_t);
    if (have < size) {
      const std::size_t wanted = std::max<std::size_t>(2 * have, size);
      buffer.resize((wanted + sizeof(std::uint64_t) - 1) / sizeof(std::uint64_t));
    }
    size = static_cast<ULONG>(buffer.size() * sizeof(std::uint64_t));
  }
  return {};
}

// The per-adapter statistics (GetIfEntry2) are not read: nothing here uses
// them.
std::vector<InterfaceInfo> list_interfaces() {
  return list_interfaces_with([](IP_ADAPTER_ADDRESSES* buffer, ULONG* size) {
    return GetAdaptersAddresses(AF_UNSPEC, GAA_FLAG_INCLUDE_GATEWAYS, nullptr, buffer, size);
  });
}

// GetAdaptersAddresses holds nothing between calls worth keeping: only the
// last list is kept, for the reference list() returns.
struct InterfaceLister::Held {
  std::vector<InterfaceInfo> last;
};

InterfaceLister::InterfaceLister() : held_(std::make_unique<Held>()) {}
InterfaceLister::~InterfaceLister() = default;

const std::vector<InterfaceInfo>& InterfaceLister::list() {
  held_->last = list_interfaces();
  return held_->last;
}

}  // namespace lanbeam::discovery
