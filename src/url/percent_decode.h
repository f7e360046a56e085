#pragma once
// Percent-decoding: a domain's escapes are read before IDNA, and a proxy
// URL's user name and password are stored encoded but sent as the bytes they name.

#include <string>
#include <string_view>

namespace lanbeam::url {

// `text` with every "%" followed by two hexadecimal digits replaced by the
// byte they name; any other "%" stays as it is.
std::string percent_decode(std::string_view text);

}  // namespace lanbeam::url
