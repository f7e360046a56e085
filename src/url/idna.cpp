#include "url/idna.h"

#include <algorithm>
#include <vector>

#include "url/idna_rules.h"
#include "url/idna_table.h"
#include "url/punycode.h"
#include "util/nfc.h"
#include "util/unicode.h"
#include "util/utf8.h"

namespace lanbeam::url {
namespace {

constexpr std::u32string_view ACE_PREFIX = U"xn--";

const IdnaRow& row_of(char32_t cp) {
  const auto rows = IDNA_TABLE.rows;
  const auto next = std::upper_bound(rows.begin(), rows.end(), (static_cast<std::uint32_t>(cp) << 3) | 7,
                                     [](std::uint32_t key, const IdnaRow& r) { return key < r.first_and_status; });
  return *(next - 1);
}

IdnaStatus status_of(const IdnaRow& row) { return static_cast<IdnaStatus>(row.first_and_status & 7); }

// Valid and deviation characters stay as they are when not transitional.
bool is_valid(char32_t cp) {
  const IdnaStatus status = status_of(row_of(cp));
  return status == IdnaStatus::VALID || status == IdnaStatus::DEVIATION;
}

// The domain with each code point mapped; nothing if one is disallowed, since
// any error fails the whole conversion.
std::optional<std::u32string> map_domain(std::string_view domain) {
  std::u32string out;
  out.reserve(domain.size());
  for (std::size_t pos = 0; pos < domain.size();) {
    const Utf8Char c = decode_utf8(domain, pos);
    pos += c.length;
    const IdnaRow& row = row_of(c.code_point);
    switch (status_of(row)) {
      case IdnaStatus::VALID:
      case IdnaStatus::DEVIATION:
        out += c.code_point;
        break;
      case IdnaStatus::MAPPED: {
        const auto mapping = IDNA_TABLE.pool.subspan(row.offset, row.length);
        out.append(mapping.begin(), mapping.end());
        break;
      }
      case IdnaStatus::IGNORED:
        break;
      case IdnaStatus::DISALLOWED:
        return std::nullopt;
    }
  }
  return out;
}

bool is_ascii(std::u32string_view text) {
  return std::all_of(text.begin(), text.end(), [](char32_t cp) { return cp < 0x80; });
}

// An "xn--" label's Unicode form; nothing unless it is the one canonical
// Punycode of a non-ASCII label.
std::optional<std::u32string> decode_ace_label(std::u32string_view label) {
  const std::u32string_view encoded = label.substr(ACE_PREFIX.size());
  if (!is_ascii(encoded)) return std::nullopt;
  const std::string ascii(encoded.begin(), encoded.end());
  auto decoded = punycode_decode(ascii);
  if (!decoded || decoded->empty() || is_ascii(*decoded)) return std::nullopt;
  // Bootstring admits other spellings of the same label (basic characters
  // inserted as deltas, upper-case digits): only the encoder's own is accepted.
  if (punycode_encode(*decoded) != ascii) return std::nullopt;
  if (unicode::to_nfc(*decoded) != *decoded) return std::nullopt;
  return decoded;
}

// The validity criteria shared by every label; the label is in NFC.
bool is_valid_label(std::u32string_view label) {
  if (label.starts_with(ACE_PREFIX)) return false;
  if (!label.empty() && unicode::has_flag(label.front(), unicode::MARK)) return false;
  if (!std::all_of(label.begin(), label.end(), [](char32_t cp) { return cp != U'.' && is_valid(cp); })) return false;
  return meets_joiner_rules(label);
}

std::vector<std::u32string> split_labels(const std::u32string& domain) {
  std::vector<std::u32string> labels;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = domain.find(U'.', start);
    labels.emplace_back(domain.substr(start, dot == std::u32string::npos ? std::u32string::npos : dot - start));
    if (dot == std::u32string::npos) return labels;
    start = dot + 1;
  }
}

}  // namespace

std::optional<std::string> idna_to_ascii(std::string_view domain) {
  const auto mapped = map_domain(domain);
  if (!mapped) return std::nullopt;
  std::vector<std::u32string> labels = split_labels(unicode::to_nfc(*mapped));
  for (auto& label : labels) {
    if (label.starts_with(ACE_PREFIX)) {
      auto decoded = decode_ace_label(label);
      if (!decoded) return std::nullopt;
      label = std::move(*decoded);
    }
    if (!is_valid_label(label)) return std::nullopt;
  }
  const bool bidi = std::any_of(labels.begin(), labels.end(), [](const auto& l) { return is_bidi_domain(l); });
  if (bidi && !std::all_of(labels.begin(), labels.end(), [](const auto& l) { return meets_bidi_rule(l); }))
    return std::nullopt;

  std::string out;
  out.reserve(domain.size());
  for (std::size_t i = 0; i < labels.size(); ++i) {
    if (i > 0) out += '.';
    if (is_ascii(labels[i])) {
      out.append(labels[i].begin(), labels[i].end());
      continue;
    }
    const auto encoded = punycode_encode(labels[i]);
    if (!encoded) return std::nullopt;
    out += "xn--";
    out += *encoded;
  }
  return out;
}

}  // namespace lanbeam::url
