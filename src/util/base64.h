#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace lanbeam {

// Standard-alphabet, padded Base64 of `bytes`.
std::string base64_encode(std::string_view bytes);

// The bytes of standard-alphabet, padded Base64 text; nothing when `text` is
// not exactly that (a wrong length, a byte outside the alphabet, padding in
// the middle, or bits set after the last byte).
std::optional<std::string> base64_decode(std::string_view text);

}  // namespace lanbeam
