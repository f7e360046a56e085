#pragma once
// The address report: the host's addresses as ordered (key, value) pairs.

#include <string>
#include <string_view>
#include <vector>

#include "discovery/address_text.h"
#include "discovery/interfaces.h"

namespace lanbeam::discovery {

inline constexpr std::string_view INET_KEY = "inet";
inline constexpr std::string_view INET6_KEY = "inet6";
inline constexpr std::string_view ETHER_KEY = "ether";

// One pair; `key` is one of the constant keys above.
struct AddressPair {
  std::string_view key;
  AddressText value;
  friend bool operator==(const AddressPair&, const AddressPair&) = default;
};

using AddressReport = std::vector<AddressPair>;

// The pairs of every non-loopback interface, in interface order: all its IPv4
// addresses, then its IPv6 addresses in none of the four excluded states, then
// its hardware address unless all zero. Duplicates are kept.
AddressReport build_address_report(const std::vector<InterfaceInfo>& interfaces);

// `[("inet", "192.0.2.10"), ("ether", "00:1a:2b:3c:4d:5e")]`, or `[]`.
std::string render_address_report(const AddressReport& report);

// Enumerates the interfaces once, builds the report and logs it in one Debug
// record. Never fails: a failed enumeration gives an empty report.
AddressReport collect_address_report();

// The report of each cycle's interfaces, logged in one Debug record every
// time. A long-running client mostly lists the same interfaces again, and the
// same interfaces make the same report and record text, so both are kept and
// built again only when the list differs from the last one.
class AddressReporter {
 public:
  AddressReport report(const std::vector<InterfaceInfo>& interfaces);

 private:
  bool built_ = false;
  std::vector<InterfaceInfo> interfaces_;
  AddressReport report_;
  std::string text_;
};

}  // namespace lanbeam::discovery
