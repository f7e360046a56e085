#include "config/config.h"

#include <charconv>
#include <string>

#include "platform/host_name.h"
#include "url/password_mask.h"
#include "util/debug_text.h"
#include "util/lower_case.h"

namespace lanbeam::config {

std::string debug_text(const Config& config) {
  // Appended into one string, as the command line's debug text.
  const std::string url = url::mask_url_password(config.url);
  std::string text;
  text.reserve(64 + url.size() + config.host.size());
  text += "Config { url: ";
  debug_quote_to(text, url);
  text += ", host: ";
  debug_quote_to(text, config.host);
  text += ", interval: ";
  char digits[24];
  text.append(digits, std::to_chars(digits, digits + sizeof digits, config.interval).ptr);
  text += " }";
  return text;
}

std::expected<std::string, Error> lower_case_host_name(std::string_view raw) {
  auto lower = unicode::to_lower_case(raw);
  if (!lower) return std::unexpected(Error{"hostname is not valid UTF-8"});
  return std::move(*lower);
}

std::expected<Config, Error> from_ini_and_args(IniConfig ini, const Args& args) {
  return from_ini_and_args(std::move(ini), args, platform::query_host_name);
}

std::expected<Config, Error> from_ini_and_args(IniConfig ini, const Args& args, const HostNameQuery& query_host_name) {
  Config config;
  if (args.url) {
    config.url = *args.url;
  } else if (ini.url) {
    config.url = std::move(*ini.url);
  } else {
    return std::unexpected(Error{"no url configured"});
  }

  if (args.host) {
    config.host = *args.host;
  } else if (ini.host) {
    config.host = std::move(*ini.host);
  } else {
    auto raw = query_host_name();
    if (!raw) return std::unexpected(std::move(raw.error()));
    auto lower = lower_case_host_name(*raw);
    if (!lower) return std::unexpected(std::move(lower.error()));
    config.host = std::move(*lower);
  }

  config.interval = args.interval.value_or(ini.interval.value_or(DEFAULT_INTERVAL_SECS));
  return config;
}

}  // namespace lanbeam::config
