#pragma once
// The server's settings: the [Server] section of its INI file, every value
// checked at start-up so that a typo stops the server with the key's name
// instead of running it half configured.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "config/ini_reader.h"
#include "server/access/trusted_proxies.h"
#include "util/error.h"

namespace lanbeam::server::app {

inline constexpr std::string_view DEFAULT_SERVER_CONFIG_PATH = "/etc/lanbeam-server/lanbeam-server.ini";

struct ServerConfig {
  std::string listen = "0.0.0.0:8080";
  std::string path = "/update";
  std::string dashboard = "127.0.0.1:8081";
  bool auth = true;  // Auth = basic; false for Auth = none
  std::string credentials = "/var/lib/lanbeam-server/credentials";
  std::string database = "/var/lib/lanbeam-server/lanbeam.db";
  std::optional<std::string> public_url;
  std::int64_t stale_after = 1800;  // seconds
  std::int64_t history_days = 90;
  std::string trusted_proxies_text = "127.0.0.1, ::1";
  access::TrustedProxies trusted_proxies;
  std::uint64_t max_connections = 1000;
  std::uint64_t max_connections_per_address = 100;
  std::uint64_t max_hosts = 100000;
  std::uint64_t idle_timeout = 30;  // seconds
  // What the file held that is not a setting (an unknown key), one line of
  // text each for the log: never a reason to stop.
  std::vector<std::string> warnings;
};

// The settings in `section` (the file's [Server] section; absent for a file
// without one), over the defaults. `origin` names the file in errors.
std::expected<ServerConfig, lanbeam::Error> server_config_from(const std::optional<config::IniSection>& section,
                                                               std::string_view origin);

// Every key of [Server], in the order the settings table holds them.
std::span<const std::string_view> server_config_keys();

// Reads `path`. A missing file at the default path gives the defaults; a
// missing file that was asked for is an error.
std::expected<ServerConfig, lanbeam::Error> read_server_config(const std::string& path, bool asked_for);

// Whether an address text such as "127.0.0.1:8081" or "[::1]:8081" is on
// the loopback network, so that only this machine can reach it.
bool is_loopback_listener(std::string_view address);

}  // namespace lanbeam::server::app
