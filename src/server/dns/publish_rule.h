#pragma once
// Which of a host's reported addresses become its A and AAAA records.
//
//   all     every IPv4 address, every IPv6 address but link-local (fe80::/10,
//           which means nothing off the host's own link)
//   global  only addresses routed on the Internet: IPv4 without the private,
//           shared (100.64/10), loopback, link-local, multicast and reserved
//           blocks; IPv6 in 2000::/3 only (no ULA, no link-local). The
//           documentation blocks count as global here: their prefixes are.

#include <cstdint>
#include <string>
#include <vector>

namespace lanbeam::server::dns {

enum class Publish : std::uint8_t { All, Global };

std::vector<std::string> published_inet(const std::vector<std::string>& inet, Publish rule);
std::vector<std::string> published_inet6(const std::vector<std::string>& inet6, Publish rule);

}  // namespace lanbeam::server::dns
