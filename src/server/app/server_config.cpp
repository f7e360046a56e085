#include "server/app/server_config.h"

#include <array>

#include "config/decimal.h"
#include "config/ini_file.h"
#include "platform/file_read.h"
#include "util/debug_text.h"

namespace lanbeam::server::app {

namespace {

constexpr std::string_view SECTION = "Server";
constexpr std::array<std::string_view, 13> KEYS = {
    "MaxHosts",  "Listen",     "Path",        "Dashboard",      "Auth",           "Credentials", "Database",
    "PublicUrl", "StaleAfter", "HistoryDays", "TrustedProxies", "MaxConnections", "IdleTimeout"};

lanbeam::Error bad_value(std::string_view origin, std::string_view key, std::string_view value, std::string_view why) {
  return lanbeam::Error{std::string(origin) + ": " + std::string(key) + " = " + debug_quote(value) + ": " +
                        std::string(why)};
}

std::expected<std::uint64_t, lanbeam::Error> number(std::string_view origin, std::string_view key,
                                                    std::string_view value, std::uint64_t least, std::uint64_t most) {
  const auto parsed = config::parse_u64_decimal(value);
  if (!parsed) return std::unexpected(bad_value(origin, key, value, config::decimal_error_message(parsed.error())));
  if (*parsed < least || *parsed > most) {
    return std::unexpected(
        bad_value(origin, key, value, "must be from " + std::to_string(least) + " to " + std::to_string(most)));
  }
  return *parsed;
}

// "host:port" with a numeric IPv4 host, or "[IPv6]:port".
bool is_listen_address(std::string_view text) {
  const auto colon = text.rfind(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  const std::string_view port = text.substr(colon + 1);
  const auto value = config::parse_u64_decimal(port);
  if (port.empty() || port.front() == '+' || !value || *value > 65535) return false;
  return true;
}

}  // namespace

bool is_loopback_listener(std::string_view address) {
  return address.starts_with("127.") || address.starts_with("[::1]:") || address.starts_with("localhost:");
}

std::expected<ServerConfig, lanbeam::Error> server_config_from(const std::optional<config::IniSection>& section,
                                                               std::string_view origin) {
  ServerConfig c;
  if (section) {
    for (const auto& [key, value] : section->entries) {
      if (key == "Listen" || key == "Dashboard") {
        if (!is_listen_address(value)) {
          return std::unexpected(
              bad_value(origin, key, value, "expected an address and port, as 0.0.0.0:8080 or [::]:8080"));
        }
        (key == "Listen" ? c.listen : c.dashboard) = value;
      } else if (key == "Path") {
        if (!value.starts_with('/') || value.find_first_of("?# ") != std::string::npos) {
          return std::unexpected(bad_value(origin, key, value, "expected a path starting with /"));
        }
        c.path = value;
      } else if (key == "Auth") {
        if (value != "basic" && value != "none")
          return std::unexpected(bad_value(origin, key, value, "expected basic or none"));
        c.auth = value == "basic";
      } else if (key == "Credentials" || key == "Database") {
        if (value.empty()) return std::unexpected(bad_value(origin, key, value, "expected a file path"));
        (key == "Credentials" ? c.credentials : c.database) = value;
      } else if (key == "PublicUrl") {
        if (!value.starts_with("http://") && !value.starts_with("https://")) {
          return std::unexpected(bad_value(origin, key, value, "expected an http:// or https:// URL"));
        }
        c.public_url = value;
      } else if (key == "StaleAfter") {
        auto seconds = number(origin, key, value, 1, 10 * 365 * 86400ULL);
        if (!seconds) return std::unexpected(seconds.error());
        c.stale_after = static_cast<std::int64_t>(*seconds);
      } else if (key == "HistoryDays") {
        auto days = number(origin, key, value, 1, 100 * 365);
        if (!days) return std::unexpected(days.error());
        c.history_days = static_cast<std::int64_t>(*days);
      } else if (key == "TrustedProxies") {
        c.trusted_proxies_text = value;
      } else if (key == "MaxConnections") {
        auto count = number(origin, key, value, 1, 1'000'000);
        if (!count) return std::unexpected(count.error());
        c.max_connections = *count;
      } else if (key == "MaxHosts") {
        auto count = number(origin, key, value, 1, 100'000'000);
        if (!count) return std::unexpected(count.error());
        c.max_hosts = *count;
      } else if (key == "IdleTimeout") {
        auto seconds = number(origin, key, value, 1, 3600);
        if (!seconds) return std::unexpected(seconds.error());
        c.idle_timeout = *seconds;
      }
    }
  }
  auto proxies = access::TrustedProxies::parse(c.trusted_proxies_text);
  if (!proxies) return std::unexpected(bad_value(origin, "TrustedProxies", c.trusted_proxies_text, proxies.error()));
  c.trusted_proxies = std::move(*proxies);
  return c;
}

std::expected<ServerConfig, lanbeam::Error> read_server_config(const std::string& path, bool asked_for) {
  if (!asked_for && !platform::is_regular_file(path)) return server_config_from(std::nullopt, path);
  auto document = config::read_ini_file(path, config::IniSelection{SECTION, KEYS});
  if (!document) return std::unexpected(document.error());
  std::optional<config::IniSection> section;
  if (!document->sections.empty()) section = std::move(document->sections.front());
  return server_config_from(section, path);
}

}  // namespace lanbeam::server::app
