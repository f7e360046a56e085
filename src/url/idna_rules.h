#pragma once
// The context rules a label of an international domain name must meet.

#include <string_view>

namespace lanbeam::url {

// True when the domain holds a right-to-left character (Bidi_Class R, AL or
// AN); only then does every label have to pass the Bidi rule.
bool is_bidi_domain(std::u32string_view domain);

// The Bidi rule for one label of a right-to-left domain: the label reads the
// same under the bidirectional algorithm whatever surrounds it.
bool meets_bidi_rule(std::u32string_view label);

// ZERO WIDTH NON-JOINER and ZERO WIDTH JOINER are allowed only after a virama,
// and the non-joiner also between letters that join across it.
bool meets_joiner_rules(std::u32string_view label);

}  // namespace lanbeam::url
