#pragma once
// application/x-www-form-urlencoded: how a query's names and values are
// written, and read back.

#include <string>
#include <string_view>
#include <vector>

namespace lanbeam::url {

// application/x-www-form-urlencoded bytes of `text`: A-Z a-z 0-9 * - . _ kept,
// space as "+", every other byte as %XX with upper-case hex digits.
std::string form_urlencode(std::string_view text);
// The same, appended to `out`.
void form_urlencode_to(std::string& out, std::string_view text);

struct FormPair {
  std::string name, value;
  bool operator==(const FormPair&) const = default;
};

// The name-value pairs of `text`, in order: every non-empty "&"-separated
// sequence, split at its first "=" (none: an empty value), "+" read as a
// space and "%XX" as the byte it names (a "%" without two hexadecimal digits
// stays as it is). The bytes are not decoded as UTF-8: what a name or value
// may hold is its reader's rule, and a reader that reports a bad value shows
// the bytes that came.
std::vector<FormPair> parse_form_urlencoded(std::string_view text);

}  // namespace lanbeam::url
