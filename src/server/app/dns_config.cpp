#include "server/app/dns_config.h"

#include <array>

#include "config/decimal.h"
#include "config/ini_file.h"
#include "platform/file_read.h"
#include "server/app/setting_value.h"
#include "server/dns/update_message.h"

namespace lanbeam::server::app {

namespace {

constexpr std::string_view SECTION = "Dns";
// Unknown keys listed at most: a file of nothing else costs no more.
constexpr std::size_t UNKNOWN_KEYS_LISTED = 16;

constexpr std::array<std::string_view, 7> KEYS = {"Server",  "Zone",        "KeyFile",          "Ttl",
                                                  "Publish", "RemoveAfter", "ReconcileInterval"};

lanbeam::Error bad_value(std::string_view origin, std::string_view key, std::string_view value, std::string_view why) {
  return bad_setting(origin, "Dns", key, value, why);
}

std::expected<std::uint64_t, lanbeam::Error> number(std::string_view origin, std::string_view key,
                                                    std::string_view value, std::uint64_t least, std::uint64_t most) {
  return setting_number(origin, "Dns", key, value, least, most);
}

// "host", "host:port", "[v6]" or "[v6]:port", without spaces.
bool is_server_address(std::string_view text) {
  if (text.empty() || text.find_first_of(" \t/") != std::string_view::npos) return false;
  std::string_view port;
  if (text.starts_with('[')) {
    const auto close = text.find(']');
    if (close == std::string_view::npos || close == 1) return false;
    const std::string_view rest = text.substr(close + 1);
    if (rest.empty()) return true;
    if (!rest.starts_with(':')) return false;
    port = rest.substr(1);
  } else {
    const auto colon = text.find(':');
    if (colon == std::string_view::npos) return true;
    if (colon == 0 || text.find(':', colon + 1) != std::string_view::npos) return false;
    port = text.substr(colon + 1);
  }
  const auto value = config::parse_u64_decimal(port);
  return !port.empty() && port.front() != '+' && value && *value >= 1 && *value <= 65535;
}

}  // namespace

std::expected<DnsConfig, lanbeam::Error> dns_config_from(const config::IniSection& section, std::string_view origin) {
  DnsConfig c;
  for (const auto& [key, value] : section.entries) {
    if (key == "Server") {
      if (!is_server_address(value)) {
        return std::unexpected(bad_value(origin, key, value, "expected a host and port, as 127.0.0.1:53 or [::1]:53"));
      }
      c.server = value;
    } else if (key == "Zone") {
      // A zone is a name under which a host's label still fits.
      std::string_view zone = value;
      if (zone.ends_with('.')) zone.remove_suffix(1);
      auto name = dns::name_in_zone("a", zone);
      if (zone.empty() || !name) return std::unexpected(bad_value(origin, key, value, "expected a DNS name"));
      c.zone = std::string(zone) + ".";
    } else if (key == "KeyFile") {
      if (value.empty()) return std::unexpected(bad_value(origin, key, value, "expected a file path"));
      c.key_file = value;
    } else if (key == "Ttl") {
      auto seconds = number(origin, key, value, 0, 86400);
      if (!seconds) return std::unexpected(seconds.error());
      c.ttl = static_cast<std::uint32_t>(*seconds);
    } else if (key == "Publish") {
      if (value != "all" && value != "global") {
        return std::unexpected(bad_value(origin, key, value, "expected all or global"));
      }
      c.publish = value == "all" ? dns::Publish::All : dns::Publish::Global;
    } else if (key == "RemoveAfter") {
      if (value == "never") {
        c.remove_after.reset();
        continue;
      }
      auto seconds = number(origin, key, value, 1, 10 * 365 * 86400ULL);
      if (!seconds) return std::unexpected(seconds.error());
      c.remove_after = static_cast<std::int64_t>(*seconds);
    } else if (key == "ReconcileInterval") {
      auto seconds = number(origin, key, value, 0, 30 * 86400);
      if (!seconds) return std::unexpected(seconds.error());
      c.reconcile_interval = static_cast<std::int64_t>(*seconds);
    }
  }
  for (const auto& [key, value] : {std::pair{"Server", &c.server}, {"Zone", &c.zone}, {"KeyFile", &c.key_file}}) {
    if (value->empty()) {
      return std::unexpected(lanbeam::Error{std::string(origin) + ": [Dns] needs " + key});
    }
  }
  return c;
}

std::expected<std::optional<DnsConfig>, lanbeam::Error> read_dns_config(const std::string& path, bool asked_for) {
  if (!asked_for && !platform::is_regular_file(path)) return std::nullopt;
  auto document = config::read_ini_file(path, config::IniSelection{SECTION, KEYS, UNKNOWN_KEYS_LISTED});
  if (!document) return std::unexpected(document.error());
  if (document->sections.empty()) return std::nullopt;
  auto dns = dns_config_from(document->sections.front(), path);
  if (!dns) return std::unexpected(dns.error());
  for (const config::IniOtherKey& other : document->other_keys) {
    dns->warnings.push_back(unknown_key_warning(path, SECTION, other));
  }
  return *dns;
}

}  // namespace lanbeam::server::app
