#pragma once
// International domain names: UTS #46 ToASCII as URLs use it.

#include <optional>
#include <string>
#include <string_view>

namespace lanbeam::url {

// The ASCII form of a domain (well-formed UTF-8): nontransitional UTS #46
// ToASCII with CheckBidi and CheckJoiners, without STD3 rules, hyphen checks
// or DNS length checks. Nothing on failure. The result may be empty or hold
// characters a host may not; the caller checks those.
std::optional<std::string> idna_to_ascii(std::string_view domain);

}  // namespace lanbeam::url
