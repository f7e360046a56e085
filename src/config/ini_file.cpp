#include "config/ini_file.h"

#include <algorithm>
#include <string_view>

#include "util/utf8.h"

namespace lanbeam::config {
namespace {

constexpr std::string_view UTF8_BOM = "\xef\xbb\xbf";

std::size_t cut_sequence_length(std::string_view piece) {
  for (std::size_t k = 1; k <= std::min<std::size_t>(3, piece.size()); ++k) {
    const auto byte = static_cast<std::uint8_t>(piece[piece.size() - k]);
    if ((byte & 0xc0) == 0x80) continue;
    const std::size_t needed = byte >= 0xf0 ? 4 : byte >= 0xe0 ? 3 : byte >= 0xc0 ? 2 : 1;
    return needed > k ? k : 0;
  }
  return 0;
}

}  // namespace

std::optional<std::size_t> Utf8CheckedInput::read(std::span<char> out) {
  while (true) {
    std::copy(carry_.begin(), carry_.end(), out.begin());
    const std::size_t carried = carry_.size();
    carry_.clear();
    const std::optional<std::size_t> n = raw_.read(out.subspan(carried));
    if (!n) return std::nullopt;
    const bool end = *n == 0;
    std::string_view piece(out.data(), carried + *n);
    if (!bom_checked_) {
      if (piece.size() < UTF8_BOM.size() && !end && UTF8_BOM.starts_with(piece)) {
        carry_.assign(piece);
        continue;
      }
      bom_checked_ = true;
      if (piece.starts_with(UTF8_BOM)) piece.remove_prefix(UTF8_BOM.size());
    }
    const std::size_t complete = end ? piece.size() : piece.size() - cut_sequence_length(piece);
    carry_.assign(piece.substr(complete));
    if (!is_valid_utf8(piece.substr(0, complete))) {
      not_utf8_ = true;
      return std::nullopt;
    }
    std::copy_n(piece.data(), complete, out.data());
    if (complete > 0 || end) return complete;
  }
}

std::expected<IniDocument, lanbeam::Error> read_ini_file(const std::string& path, const IniSelection& selection) {
  if (!platform::is_regular_file(path)) return std::unexpected(lanbeam::Error{path + " is not a regular file"});
  auto file = platform::RegularFileReader::open(path);
  if (!file) return std::unexpected(lanbeam::Error{"cannot open " + path});
  IniFileInput raw(*file);
  Utf8CheckedInput checked(raw);
  auto document = read_ini_selected(checked, selection);
  if (!document) {
    const std::string reason = checked.not_utf8() ? "not UTF-8" : document.error().reason;
    return std::unexpected(lanbeam::Error{path + " line " + std::to_string(document.error().line) + ": " + reason});
  }
  return std::move(*document);
}

}  // namespace lanbeam::config
