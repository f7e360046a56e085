#pragma once
// A host's report, read from the query of its update request: every field
// checked, addresses in one text form each, so that two reports of the same
// state compare equal byte for byte.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lanbeam::server::intake {

// More values than this for one key is a malformed report, not a big host.
inline constexpr std::size_t MAX_VALUES_PER_KEY = 64;
inline constexpr std::size_t MAX_VERSION_SIZE = 64;

struct Report {
  std::string host;                // lower-case DNS name
  std::string version;             // the client's version, may be empty
  std::vector<std::string> inet;   // dotted decimal, sorted, no duplicates
  std::vector<std::string> inet6;  // RFC 5952 text, sorted, no duplicates
  std::vector<std::string> ether;  // "00:1a:2b:3c:4d:5e", sorted, no duplicates
  bool operator==(const Report&) const = default;
};

// Why a report was refused: the field, the value as it came (empty when the
// field is missing) and what is wrong with it.
struct ReportError {
  std::string field;
  std::string value;
  std::string reason;
  bool operator==(const ReportError&) const = default;
};

// The report in a form-urlencoded query ("host=pc1&inet=192.0.2.1&...").
// Keys other than host, version, inet, inet6 and ether are ignored.
std::expected<Report, ReportError> parse_report(std::string_view query);

// The one-line text of a refusal, for the body of a 400 and the log: the
// value is quoted with every byte that could mislead a reader escaped.
std::string describe(const ReportError& error);

// The checks of single values, also for the other readers of names and
// addresses (the command line's --hosts). Each returns the stored form, or
// nothing when the text is not one.
std::optional<std::string> normalize_host(std::string_view text);
std::optional<std::string> normalize_inet(std::string_view text);
std::optional<std::string> normalize_inet6(std::string_view text);
std::optional<std::string> normalize_ether(std::string_view text);
// The strict dotted-decimal reader under normalize_inet: four parts of 0 to
// 255, no sign, no leading zero, nothing around them.
std::optional<std::array<std::uint8_t, 4>> read_inet(std::string_view text);

}  // namespace lanbeam::server::intake
