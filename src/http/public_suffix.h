#pragma once
// Public suffixes: the names under which anyone may register a domain of
// their own ("com", "co.uk", every child of "kawasaki.jp" but one), from
// the ICANN section of the public suffix list. Suffixes that companies run
// for their customers (the list's private section) are not among them: a
// certificate for every name under such a suffix is an ordinary one.

#include <span>
#include <string_view>

namespace lanbeam::http {

// Whether `domain` (lower case, A-labels, no trailing dot) is a public
// suffix. Every single label is one, listed or not.
bool is_public_suffix(std::string_view domain);

// The rules, one a line, each line ended by "\n", sorted by their bytes:
// "co.uk" names a suffix, "*.kawasaki.jp" every child of a name, and
// "!city.kawasaki.jp" an exception to such a rule. The lines come in blocks
// (one text of all would pass the length a compiler must take in one string
// literal), each block a run of whole lines, the blocks in order. Generated
// by scripts/gen-public-suffixes into generated/public_suffix_list.cpp.
std::span<const std::string_view> public_suffix_rules();

}  // namespace lanbeam::http
