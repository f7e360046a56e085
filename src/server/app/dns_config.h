#pragma once
// The [Dns] section of the server's settings: where the hosts' names are
// published. Without the section nothing is published. Every value is
// checked at start-up, an error naming the file and the key, as for [Server].
//
//   [Dns]
//   Server = 127.0.0.1:53        the DNS server that takes the updates (TCP)
//   Zone = lan.example           names are <host>.<Zone>
//   KeyFile = /etc/lanbeam-server/dns.key
//   Ttl = 60                     seconds, of every A and AAAA record
//   Publish = all                or global
//   RemoveAfter = 86400          seconds without a report, or never
//   ReconcileInterval = 3600     seconds between comparisons of the zone with the store, 0: none

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/ini_reader.h"
#include "server/dns/publish_rule.h"
#include "util/error.h"

namespace lanbeam::server::app {

struct DnsConfig {
  std::string server;
  std::string zone;  // fully qualified, with the final dot
  std::string key_file;
  std::uint32_t ttl = 60;
  dns::Publish publish = dns::Publish::All;
  std::optional<std::int64_t> remove_after = 86400;  // none: kept
  std::int64_t reconcile_interval = 3600;            // 0: never
  // Keys of the section this server does not know, one line each, for the
  // log once it is set up (as [Server]'s: not fatal).
  std::vector<std::string> warnings;
};

// The settings of a [Dns] section; Server, Zone and KeyFile are required.
std::expected<DnsConfig, lanbeam::Error> dns_config_from(const config::IniSection& section, std::string_view origin);

// The [Dns] section of the file at `path`, or none when the file has no
// such section (or, unless `asked_for`, no file is there).
std::expected<std::optional<DnsConfig>, lanbeam::Error> read_dns_config(const std::string& path, bool asked_for);

}  // namespace lanbeam::server::app
