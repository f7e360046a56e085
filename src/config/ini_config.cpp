#include "config/ini_config.h"

#include <algorithm>
#include <array>

#include "config/decimal.h"
#include "config/ini_file.h"
#include "config/ini_reader.h"
#include "platform/file_read.h"
#include "platform/path_rules.h"
#include "url/password_mask.h"
#include "util/debug_text.h"
#include "util/utf8.h"

namespace lanbeam::config {
namespace {

constexpr std::string_view SECTION = "General";

// A text already in memory, handed out in pieces.
class TextInput : public IniInput {
 public:
  explicit TextInput(std::string_view text) : text_(text) {}
  std::optional<std::size_t> read(std::span<char> out) override {
    const std::size_t n = std::min(out.size(), text_.size());
    std::copy_n(text_.data(), n, out.data());
    text_.remove_prefix(n);
    return n;
  }

 private:
  std::string_view text_;
};

constexpr std::array<std::string_view, 3> KEYS = {"Url", "Host", "Interval"};

std::optional<std::string> first_value(const IniSection& section, std::string_view key) {
  const auto it = std::ranges::find(section.entries, key, &std::pair<std::string, std::string>::first);
  if (it == section.entries.end()) return std::nullopt;
  return it->second;
}

std::optional<std::uint64_t> read_interval(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  const auto value = parse_u64_decimal(*text);
  return value ? std::optional<std::uint64_t>(*value) : std::nullopt;
}

}  // namespace

IniConfig ini_config_from_input(IniInput& input) {
  Utf8CheckedInput checked(input);
  const auto document = read_ini_selected(checked, IniSelection{SECTION, KEYS});
  // The reading keeps the first "General" section alone.
  if (!document || document->sections.empty()) return {};
  const IniSection& general = document->sections.front();
  return IniConfig{
      .url = first_value(general, "Url"),
      .host = first_value(general, "Host"),
      .interval = read_interval(first_value(general, "Interval")),
  };
}

IniConfig ini_config_from_bytes(std::string_view bytes) {
  TextInput input(bytes);
  return ini_config_from_input(input);
}

IniConfig IniConfig::from_file(const std::string& path) {
  auto file = platform::RegularFileReader::open(path);
  if (!file) return {};
  IniFileInput input(*file);
  return ini_config_from_input(input);
}

std::string debug_text(const IniConfig& ini) {
  std::optional<std::string> url;
  if (ini.url) url = url::mask_url_password(*ini.url);
  // Appended into one string, as the command line's debug text.
  std::string text;
  text.reserve(64 + (url ? url->size() : 0) + (ini.host ? ini.host->size() : 0));
  text += "IniConfig { url: ";
  debug_optional_to(text, url);
  text += ", host: ";
  debug_optional_to(text, ini.host);
  text += ", interval: ";
  debug_optional_to(text, ini.interval);
  text += " }";
  return text;
}

std::expected<std::string, lanbeam::Error> locate_config_file(const Args& args, const platform::EnvLookup& env) {
  if (args.config) {
    if (platform::is_regular_file(*args.config)) return *args.config;
    return std::unexpected(lanbeam::Error{"config file " + *args.config + " does not exist"});
  }
  // USERPROFILE is a fallback for an unset HOME only; an empty HOME still
  // names a directory (the current one).
  std::optional<std::string> home = env("HOME");
  if (!home) home = env("USERPROFILE");
  if (home) {
    const std::string candidate = platform::join_path(*home, HOME_CONFIG_NAME);
    if (platform::is_regular_file(candidate)) return scrub_utf8(candidate);
  }
  return std::string(DEFAULT_CONFIG_PATH);
}

std::expected<std::string, lanbeam::Error> locate_config_file(const Args& args) {
  return locate_config_file(args, platform::process_environment());
}

}  // namespace lanbeam::config
