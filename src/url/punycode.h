#pragma once
// Punycode: the Bootstring encoding of Unicode labels in ASCII.

#include <optional>
#include <string>
#include <string_view>

namespace lanbeam::url {

// The code points a Punycode label (without its "xn--" prefix) stands for;
// nothing if it is malformed, overflows, or decodes past U+10FFFF.
std::optional<std::u32string> punycode_decode(std::string_view input);

// The Punycode form of `label` (without a prefix); nothing on overflow.
std::optional<std::string> punycode_encode(std::u32string_view label);

}  // namespace lanbeam::url
