#include "url/password_mask.h"

#include <optional>
#include <vector>

#include "url/url.h"
#include "url/url_parser.h"
#include "util/ascii.h"

namespace lanbeam::url {
namespace {

bool is_scheme_char(char c, bool first) {
  return is_ascii_alpha(c) || (!first && (is_ascii_digit(c) || c == '+' || c == '-' || c == '.'));
}
bool is_slash(char c) { return c == '/' || c == '\\'; }

// Where text that reads like "[scheme:][//]user:password@host..." holds its
// password, erring towards too much. Tabs and newlines are skipped as the
// parser skips them.
std::optional<TextSpan> find_password_loosely(std::string_view text) {
  // Positions in `text` of the bytes the parser would read.
  std::vector<std::size_t> at;
  std::string kept;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\t' || c == '\n' || c == '\r' || (kept.empty() && static_cast<unsigned char>(c) <= 0x20)) continue;
    kept += c;
    at.push_back(i);
  }
  std::size_t pos = 0;
  while (pos < kept.size() && is_scheme_char(kept[pos], pos == 0)) ++pos;
  // A scheme counts only when slashes follow it; otherwise its ":" may be
  // the user name's ("user:password@host").
  if (pos == 0 || pos + 1 >= kept.size() || kept[pos] != ':' || !is_slash(kept[pos + 1])) pos = 0;
  if (pos != 0) ++pos;
  while (pos < kept.size() && is_slash(kept[pos])) ++pos;
  const std::size_t colon = kept.find_first_of(":/\\?#", pos);
  if (colon == std::string::npos || kept[colon] != ':') return std::nullopt;
  const std::size_t last_at = kept.rfind('@');
  if (last_at == std::string::npos || last_at <= colon + 1) return std::nullopt;
  return TextSpan{at[colon] + 1, at[last_at]};
}

}  // namespace

std::string mask_url_password(std::string_view text) {
  // Without an "@" there is no user information to either reading (the
  // parser takes a password only from before an "@", and the loose reading
  // ends it at one), so the text stays as it is without a parse: the debug
  // texts of start-up mask every URL they show, and most URLs hold no
  // credentials.
  if (text.find('@') == std::string_view::npos) return std::string(text);
  const auto url = parse_url(text);
  // Only an http or https URL is ever sent, so only there does the parser's
  // reading decide. Anywhere else it may see no user information where a
  // person does ("foo:///u:secret@h/" has an empty host and a path), and
  // hiding too much costs nothing.
  const bool sent = url && (url->scheme() == "http" || url->scheme() == "https");
  std::optional<TextSpan> span;
  if (!sent) span = find_password_loosely(text);
  if (!span && url && !url->password().empty()) span = find_password(text);
  if (!span) return std::string(text);
  std::string out(text.substr(0, span->begin));
  out += PASSWORD_MASK;
  out += text.substr(span->end);
  return out;
}

}  // namespace lanbeam::url
