#include "discovery/address_report.h"

#include <algorithm>

#include "logging/log.h"

namespace lanbeam::discovery {
namespace {

bool usable(const Ipv6Entry& entry) {
  return !(entry.deprecated || entry.temporary || entry.tentative || entry.duplicate);
}

bool all_zero(const std::array<std::uint8_t, 6>& address) {
  return std::all_of(address.begin(), address.end(), [](std::uint8_t b) { return b == 0; });
}

void append_interface(AddressReport& report, const InterfaceInfo& interface) {
  for (const Ipv4Entry& entry : interface.ipv4_addresses) report.push_back({INET_KEY, AddressText(entry.address)});
  for (const Ipv6Entry& entry : interface.ipv6_addresses) {
    if (usable(entry)) report.push_back({INET6_KEY, AddressText(entry.address)});
  }
  if (interface.hardware_address && !all_zero(*interface.hardware_address)) {
    report.push_back({ETHER_KEY, AddressText(*interface.hardware_address)});
  }
}

}  // namespace

AddressReport build_address_report(const std::vector<InterfaceInfo>& interfaces) {
  AddressReport report;
  std::size_t most = 0;
  for (const InterfaceInfo& interface : interfaces)
    most += interface.ipv4_addresses.size() + interface.ipv6_addresses.size() + 1;
  report.reserve(most);
  for (const InterfaceInfo& interface : interfaces) {
    if (!interface.loopback) append_interface(report, interface);
  }
  return report;
}

std::string render_address_report(const AddressReport& report) {
  // Each pair is `("key", "value")`, joined by ", ": the exact size is known,
  // so the text is written in place in one allocation.
  constexpr std::string_view OPEN = "(\"", MIDDLE = "\", \"", CLOSE = "\")", JOIN = ", ";
  std::size_t size = 2;
  for (const AddressPair& pair : report)
    size += OPEN.size() + pair.key.size() + MIDDLE.size() + pair.value.size() + CLOSE.size();
  if (!report.empty()) size += JOIN.size() * (report.size() - 1);
  std::string out;
  out.resize_and_overwrite(size, [&](char* text, std::size_t) {
    char* at = text;
    const auto put = [&](std::string_view piece) { at = std::copy(piece.begin(), piece.end(), at); };
    *at++ = '[';
    for (const AddressPair& pair : report) {
      if (at != text + 1) put(JOIN);
      put(OPEN);
      put(pair.key);
      put(MIDDLE);
      put(pair.value);
      put(CLOSE);
    }
    *at++ = ']';
    return static_cast<std::size_t>(at - text);
  });
  return out;
}

AddressReport collect_address_report() {
  AddressReport report = build_address_report(list_interfaces());
  LB_DEBUG("{}", render_address_report(report));
  return report;
}

AddressReport AddressReporter::report(const std::vector<InterfaceInfo>& interfaces) {
  if (!built_ || interfaces != interfaces_) {
    interfaces_ = interfaces;
    report_ = build_address_report(interfaces);
    text_ = render_address_report(report_);
    built_ = true;
  }
  LB_DEBUG("{}", text_);
  return report_;
}

}  // namespace lanbeam::discovery
