#include "server/app/server_config.h"

#include <algorithm>
#include <array>

#include "config/decimal.h"
#include "config/ini_file.h"
#include "platform/file_read.h"
#include "server/app/setting_value.h"

namespace lanbeam::server::app {

namespace {

constexpr std::string_view SECTION = "Server";

lanbeam::Error bad_value(std::string_view origin, std::string_view key, std::string_view value, std::string_view why) {
  return bad_setting(origin, "", key, value, why);
}

std::expected<std::uint64_t, lanbeam::Error> number(std::string_view origin, std::string_view key,
                                                    std::string_view value, std::uint64_t least, std::uint64_t most) {
  return setting_number(origin, "", key, value, least, most);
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

// One key's value, checked, into the settings.
struct Value {
  std::string_view origin, key;
  const std::string& text;
  lanbeam::Error bad(std::string_view why) const { return bad_value(origin, key, text, why); }
  std::expected<std::uint64_t, lanbeam::Error> in(std::uint64_t least, std::uint64_t most) const {
    return number(origin, key, text, least, most);
  }
};
using Apply = std::expected<void, lanbeam::Error> (*)(ServerConfig&, const Value&);

std::expected<void, lanbeam::Error> listen_address(std::string& into, const Value& v) {
  if (!is_listen_address(v.text))
    return std::unexpected(v.bad("expected an address and port, as 0.0.0.0:8080 or [::]:8080"));
  into = v.text;
  return {};
}

std::expected<void, lanbeam::Error> file_path(std::string& into, const Value& v) {
  if (v.text.empty()) return std::unexpected(v.bad("expected a file path"));
  into = v.text;
  return {};
}

template <typename T>
std::expected<void, lanbeam::Error> count(T& into, const Value& v, std::uint64_t least, std::uint64_t most) {
  auto n = v.in(least, most);
  if (!n) return std::unexpected(n.error());
  into = static_cast<T>(*n);
  return {};
}

// Every key of [Server] and what it sets: the reader is given these names
// and no others, so a key is either here, read and checked, or unknown (and
// warned about), never silently dropped between the two.
struct Key {
  std::string_view name;
  Apply apply;
};
constexpr std::array KEY_TABLE = {
    Key{"Listen", [](ServerConfig& c, const Value& v) { return listen_address(c.listen, v); }},
    Key{"Path",
        [](ServerConfig& c, const Value& v) -> std::expected<void, lanbeam::Error> {
          if (!v.text.starts_with('/') || v.text.find_first_of("?# ") != std::string::npos)
            return std::unexpected(v.bad("expected a path starting with /"));
          c.path = v.text;
          return {};
        }},
    Key{"Dashboard", [](ServerConfig& c, const Value& v) { return listen_address(c.dashboard, v); }},
    Key{"Auth",
        [](ServerConfig& c, const Value& v) -> std::expected<void, lanbeam::Error> {
          if (v.text != "basic" && v.text != "none") return std::unexpected(v.bad("expected basic or none"));
          c.auth = v.text == "basic";
          return {};
        }},
    Key{"Credentials", [](ServerConfig& c, const Value& v) { return file_path(c.credentials, v); }},
    Key{"Database", [](ServerConfig& c, const Value& v) { return file_path(c.database, v); }},
    Key{"PublicUrl",
        [](ServerConfig& c, const Value& v) -> std::expected<void, lanbeam::Error> {
          if (!v.text.starts_with("http://") && !v.text.starts_with("https://"))
            return std::unexpected(v.bad("expected an http:// or https:// URL"));
          c.public_url = v.text;
          return {};
        }},
    Key{"StaleAfter", [](ServerConfig& c, const Value& v) { return count(c.stale_after, v, 1, 10 * 365 * 86400ULL); }},
    Key{"HistoryDays", [](ServerConfig& c, const Value& v) { return count(c.history_days, v, 1, 100 * 365); }},
    Key{"TrustedProxies",
        [](ServerConfig& c, const Value& v) -> std::
                                                expected<void, lanbeam::Error> {
                                                  c.trusted_proxies_text = v.text;
                                                  return {};
                                                }},
    Key{"MaxConnections", [](ServerConfig& c, const Value& v) { return count(c.max_connections, v, 1, 1'000'000); }},
    Key{"MaxConnectionsPerAddress",
        [](ServerConfig& c, const Value& v) { return count(c.max_connections_per_address, v, 1, 1'000'000); }},
    Key{"IdleTimeout", [](ServerConfig& c, const Value& v) { return count(c.idle_timeout, v, 1, 3600); }},
    Key{"MaxHosts", [](ServerConfig& c, const Value& v) { return count(c.max_hosts, v, 1, 100'000'000); }},
};
constexpr auto KEYS = [] {
  std::array<std::string_view, KEY_TABLE.size()> names{};
  for (std::size_t i = 0; i < KEY_TABLE.size(); ++i) names[i] = KEY_TABLE[i].name;
  return names;
}();

// Unknown keys listed at most: a file of nothing else costs no more.
constexpr std::size_t UNKNOWN_KEYS_LISTED = 16;

}  // namespace

bool is_loopback_listener(std::string_view address) {
  return address.starts_with("127.") || address.starts_with("[::1]:") || address.starts_with("localhost:");
}

std::span<const std::string_view> server_config_keys() { return KEYS; }

std::expected<ServerConfig, lanbeam::Error> server_config_from(const std::optional<config::IniSection>& section,
                                                               std::string_view origin) {
  ServerConfig c;
  if (section) {
    for (const auto& [key, value] : section->entries) {
      const auto known = std::ranges::find(KEY_TABLE, key, &Key::name);
      // The reader keeps only KEYS; a caller's own section may hold others.
      if (known == KEY_TABLE.end()) continue;
      if (auto applied = known->apply(c, Value{origin, known->name, value}); !applied)
        return std::unexpected(applied.error());
    }
  }
  auto proxies = access::TrustedProxies::parse(c.trusted_proxies_text);
  if (!proxies) return std::unexpected(bad_value(origin, "TrustedProxies", c.trusted_proxies_text, proxies.error()));
  c.trusted_proxies = std::move(*proxies);
  return c;
}

std::expected<ServerConfig, lanbeam::Error> read_server_config(const std::string& path, bool asked_for) {
  if (!asked_for && !platform::is_regular_file(path)) return server_config_from(std::nullopt, path);
  auto document = config::read_ini_file(path, config::IniSelection{SECTION, KEYS, UNKNOWN_KEYS_LISTED});
  if (!document) return std::unexpected(document.error());
  std::optional<config::IniSection> section;
  if (!document->sections.empty()) section = std::move(document->sections.front());
  auto config = server_config_from(section, path);
  if (!config) return config;
  // Not fatal: a key a newer server knows must not stop an older one.
  for (const config::IniOtherKey& other : document->other_keys) {
    config->warnings.push_back(unknown_key_warning(path, SECTION, other));
  }
  return config;
}

}  // namespace lanbeam::server::app
