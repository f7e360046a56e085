#include "config/args.h"

#include <array>
#include <string_view>

#include <fmt/format.h>

#include "config/decimal.h"
#include "platform/command_line.h"
#include "platform/path_rules.h"
#include "url/password_mask.h"
#include "util/debug_text.h"
#include "util/utf8.h"
#include "util/version.h"

namespace lanbeam::config {
namespace {

enum class OptionId { Config, Url, Host, Interval, Help, Version };

struct OptionDef {
  OptionId id;
  char short_name;  // '\0' when there is none
  std::string_view long_name;
  std::string_view value_name;  // empty for flags
  std::string_view help;
};

constexpr std::array<OptionDef, 6> OPTIONS = {{
    {OptionId::Config, 'c', "config", "CONFIG", "path to config file"},
    {OptionId::Url, 'u', "url", "URL", "base url to send data to"},
    {OptionId::Host, '\0', "host", "HOST", "hostname to be identified as"},
    {OptionId::Interval, 'i', "interval", "INTERVAL", "update interval in seconds"},
    {OptionId::Help, 'h', "help", "", "Print help"},
    {OptionId::Version, 'V', "version", "", "Print version"},
}};

std::string listing_form(const OptionDef& o) {
  std::string form =
      o.short_name ? fmt::format("-{}, --{}", o.short_name, o.long_name) : fmt::format("    --{}", o.long_name);
  if (!o.value_name.empty()) form += fmt::format(" <{}>", o.value_name);
  return form;
}

// How errors name an option: "--url <URL>".
std::string error_form(const OptionDef& o) {
  return o.value_name.empty() ? fmt::format("--{}", o.long_name) : fmt::format("--{} <{}>", o.long_name, o.value_name);
}

std::string program_name(const std::vector<std::string>& argv) {
  if (argv.empty()) return "lanbeam";
  const std::string& path = argv[0];
  const auto slash = path.find_last_of(platform::directory_separators());
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string usage_line(const std::vector<std::string>& argv) {
  return fmt::format("Usage: {} [OPTIONS]\n", program_name(argv));
}

std::string help_text(const std::vector<std::string>& argv) {
  std::size_t width = 0;
  for (const auto& o : OPTIONS) width = std::max(width, listing_form(o).size());
  std::string text = usage_line(argv) + "\nOptions:\n";
  for (const auto& o : OPTIONS) {
    text += fmt::format("  {:<{}}  {}\n", listing_form(o), width, o.help);
  }
  return text;
}

CommandLineExit usage_error(const std::vector<std::string>& argv, std::string_view reason) {
  return {"", fmt::format("error: {}\n\n{}\nFor more information, try '--help'.\n", reason, usage_line(argv)), 2};
}

// An argument the parser would read as an option rather than a value.
bool looks_like_option(std::string_view arg) { return arg.size() > 1 && arg.front() == '-'; }

const OptionDef* find_long(std::string_view name) {
  for (const auto& o : OPTIONS) {
    if (o.long_name == name) return &o;
  }
  return nullptr;
}

const OptionDef* find_short(char name) {
  for (const auto& o : OPTIONS) {
    if (o.short_name != '\0' && o.short_name == name) return &o;
  }
  return nullptr;
}

class Reader {
 public:
  explicit Reader(const std::vector<std::string>& argv) : argv_(argv) {}

  std::variant<Args, CommandLineExit> run() {
    bool only_positionals = false;
    for (index_ = 1; index_ < argv_.size(); ++index_) {
      const std::string& arg = argv_[index_];
      if (!is_valid_utf8(arg)) return usage_error(argv_, INVALID_UTF8);
      std::optional<CommandLineExit> stop;
      if (only_positionals || arg == "-" || arg.empty() || arg.front() != '-') {
        stop = usage_error(argv_, fmt::format("unexpected argument '{}' found", arg));
      } else if (arg == "--") {
        only_positionals = true;
      } else if (arg.starts_with("--")) {
        stop = read_long(arg);
      } else {
        stop = read_short(arg);
      }
      if (stop) return *stop;
    }
    return args_;
  }

 private:
  static constexpr std::string_view INVALID_UTF8 = "invalid UTF-8 was detected in one or more arguments";

  std::optional<CommandLineExit> read_long(std::string_view arg) {
    const std::string_view body = arg.substr(2);
    const auto eq = body.find('=');
    const OptionDef* option = find_long(body.substr(0, eq));
    if (option == nullptr) return usage_error(argv_, fmt::format("unexpected argument '{}' found", arg));
    if (eq == std::string_view::npos) return act(*option, std::nullopt);
    return act(*option, std::string(body.substr(eq + 1)));
  }

  std::optional<CommandLineExit> read_short(std::string_view arg) {
    // A cluster such as -hV is read flag by flag; a value option takes the
    // rest of the cluster ("-ufoo", "-u=foo") as its value.
    for (std::size_t i = 1; i < arg.size(); ++i) {
      const OptionDef* option = find_short(arg[i]);
      if (option == nullptr) {
        return usage_error(argv_, fmt::format("unexpected argument '-{}' found", arg.substr(i, 1)));
      }
      if (!option->value_name.empty()) {
        std::string_view rest = arg.substr(i + 1);
        if (rest.starts_with('=')) rest.remove_prefix(1);
        if (i + 1 == arg.size()) return act(*option, std::nullopt);
        return act(*option, std::string(rest));
      }
      if (auto stop = act(*option, std::nullopt)) return stop;
    }
    return std::nullopt;
  }

  // Applies one option; `inline_value` is the value written in the same argument.
  std::optional<CommandLineExit> act(const OptionDef& option, std::optional<std::string> inline_value) {
    if (option.id == OptionId::Help || option.id == OptionId::Version) {
      if (inline_value) {
        return usage_error(argv_, fmt::format("unexpected value '{}' for '{}' found; no more were expected",
                                              *inline_value, error_form(option)));
      }
      if (option.id == OptionId::Help) return CommandLineExit{help_text(argv_), "", 0};
      return CommandLineExit{fmt::format("lanbeam {}\n", VERSION), "", 0};
    }
    std::string value;
    if (inline_value) {
      value = std::move(*inline_value);
    } else if (index_ + 1 < argv_.size() && !looks_like_option(argv_[index_ + 1])) {
      value = argv_[++index_];
      if (!is_valid_utf8(value)) return usage_error(argv_, INVALID_UTF8);
    } else {
      return usage_error(argv_, fmt::format("a value is required for '{}' but none was supplied", error_form(option)));
    }
    return store(option, std::move(value));
  }

  std::optional<CommandLineExit> store(const OptionDef& option, std::string value) {
    auto repeated = [&] {
      return usage_error(argv_, fmt::format("the argument '{}' cannot be used multiple times", error_form(option)));
    };
    auto set_text = [&](std::optional<std::string>& field) -> std::optional<CommandLineExit> {
      if (field) return repeated();
      field = std::move(value);
      return std::nullopt;
    };
    switch (option.id) {
      case OptionId::Config:
        return set_text(args_.config);
      case OptionId::Url:
        return set_text(args_.url);
      case OptionId::Host:
        return set_text(args_.host);
      case OptionId::Interval: {
        if (args_.interval) return repeated();
        const auto number = parse_u64_decimal(value);
        if (!number) {
          return usage_error(argv_, fmt::format("invalid value '{}' for '{}': {}", value, error_form(option),
                                                decimal_error_message(number.error())));
        }
        args_.interval = *number;
        return std::nullopt;
      }
      case OptionId::Help:
      case OptionId::Version:
        break;
    }
    return std::nullopt;
  }

  const std::vector<std::string>& argv_;
  std::size_t index_ = 1;
  Args args_;
};

}  // namespace

std::string debug_text(const Args& args) {
  std::optional<std::string> url;
  if (args.url) url = url::mask_url_password(*args.url);
  // Appended into one string sized once: start-up writes this record every
  // time, and a format string read at run time, or a string per piece, costs
  // several times the joining.
  std::string text;
  text.reserve(96 + (args.config ? args.config->size() : 0) + (url ? url->size() : 0) +
               (args.host ? args.host->size() : 0));
  text += "Args { config: ";
  debug_optional_to(text, args.config);
  text += ", url: ";
  debug_optional_to(text, url);
  text += ", host: ";
  debug_optional_to(text, args.host);
  text += ", interval: ";
  debug_optional_to(text, args.interval);
  text += " }";
  return text;
}

std::variant<Args, CommandLineExit> read_command_line(const std::vector<std::string>& argv) {
  return Reader(argv).run();
}

std::variant<Args, CommandLineExit> parse_command_line(int argc, char** argv) {
  return read_command_line(platform::command_line_arguments(argc, argv));
}

}  // namespace lanbeam::config
