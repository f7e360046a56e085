#pragma once
// application/x-www-form-urlencoded: how a query's names and values are
// written.

#include <string>
#include <string_view>

namespace lanbeam::url {

// application/x-www-form-urlencoded bytes of `text`: A-Z a-z 0-9 * - . _ kept,
// space as "+", every other byte as %XX with upper-case hex digits.
std::string form_urlencode(std::string_view text);
// The same, appended to `out`.
void form_urlencode_to(std::string& out, std::string_view text);

}  // namespace lanbeam::url
