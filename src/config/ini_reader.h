#pragma once
// The INI text reader: sections of ordered key/value pairs, with quoted values
// and backslash escapes.

#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lanbeam::config {

struct IniSection {
  // Absent for the key lines above the first section header.
  std::optional<std::string> name;
  // Key/value pairs in file order; a repeated key appears once per line.
  std::vector<std::pair<std::string, std::string>> entries;
};

// A key line of the selected section whose key the selection does not name.
struct IniOtherKey {
  std::size_t line;
  std::optional<std::string> key;  // absent when longer than OTHER_KEY_LIMIT bytes
};
inline constexpr std::size_t OTHER_KEY_LIMIT = 64;

// Every section in file order; a repeated header starts a new section.
struct IniDocument {
  std::vector<IniSection> sections;
  // From a selective reading only: the first of the selected section's keys
  // that the selection does not name, as many as it asks for.
  std::vector<IniOtherKey> other_keys;
};

// Why a text is not a well-formed INI file; `line` counts from 1.
struct IniMalformed {
  std::size_t line;
  std::string reason;
};

// Parses UTF-8 text (any byte-order mark already removed) in one pass.
// Never throws; any byte sequence yields either a document or IniMalformed.
std::expected<IniDocument, IniMalformed> parse_ini(std::string_view text);

// Supplies a text in pieces.
class IniInput {
 public:
  virtual ~IniInput() = default;
  // Fills the start of `out` with the next bytes: how many (0 at the end of
  // the text), or nullopt when the text cannot be read further.
  virtual std::optional<std::size_t> read(std::span<char> out) = 0;
};

// What a selective reading keeps: the first section named `section`, and in
// it the first value of each of `keys`; and the line and name of the first
// `other_keys_listed` key lines there with a key not in `keys`, so that a
// reader can tell of a misspelt key instead of dropping it unseen.
struct IniSelection {
  std::string_view section;
  std::span<const std::string_view> keys;
  std::size_t other_keys_listed = 0;
};

// parse_ini on the text `input` supplies (UTF-8, any byte-order mark already
// removed), keeping only what `selection` names: the document holds that
// section alone, or no section. Every line is still checked, so a malformed
// line anywhere fails the text as parse_ini would; a text that cannot be read
// to its end fails too. Memory stays bounded by the longest line read, not
// by the text's size.
std::expected<IniDocument, IniMalformed> read_ini_selected(IniInput& input, const IniSelection& selection);

}  // namespace lanbeam::config
