/*
 * Decides from Unicode character properties whether a decoded label may stand in a domain name.
 * idna_to_ascii applies the joiner rules to each label as it goes. It asks for the Bidi rule only
 * after all labels are decoded, because one right-to-left label binds the others too.
 */
#include "url/idna_rules.h"

#include <algorithm>
#include <initializer_list>

#include "util/unicode.h"

namespace lanbeam::url {
namespace {

using unicode::BidiClass;
using unicode::JoiningType;

constexpr char32_t ZWNJ = 0x200C, ZWJ = 0x200D;
constexpr std::uint8_t VIRAMA = 9;

bool is_one_of(BidiClass c, std::initializer_list<BidiClass> set) {
  return std::find(set.begin(), set.end(), c) != set.end();
}

// The joining type of the first character beyond `at` in direction `step`
// that is not transparent; U at either end.
JoiningType joining_beyond(std::u32string_view label, std::size_t at, int step) {
  // The index is signed so that a walk to the left can pass 0 and stop at -1.
  for (auto i = static_cast<std::ptrdiff_t>(at) + step; i >= 0 && i < static_cast<std::ptrdiff_t>(label.size());
       i += step) {
    const JoiningType t = unicode::joining_type(label[static_cast<std::size_t>(i)]);
    if (t != JoiningType::T) return t;
  }
  return JoiningType::U;
}

}  // namespace

bool is_bidi_domain(std::u32string_view domain) {
  return std::any_of(domain.begin(), domain.end(), [](char32_t cp) {
    return is_one_of(unicode::bidi_class(cp), {BidiClass::R, BidiClass::AL, BidiClass::AN});
  });
}

bool meets_bidi_rule(std::u32string_view label) {
  // Empty labels pass, so a trailing dot does not fail a right-to-left domain.
  if (label.empty()) return true;
  // The first character sets the direction. A digit sets none, so "1example" fails beside a Hebrew
  // label.
  const BidiClass first = unicode::bidi_class(label.front());
  const bool rtl = is_one_of(first, {BidiClass::R, BidiClass::AL});
  if (!rtl && first != BidiClass::L) return false;
  // The last character that is not a non-spacing mark decides how the label ends.
  std::size_t end = label.size();
  while (end > 0 && unicode::bidi_class(label[end - 1]) == BidiClass::NSM) --end;
  if (end == 0) return false;
  // For alef followed by U+0308, a non-spacing mark, this is the class of the alef.
  const BidiClass last = unicode::bidi_class(label[end - 1]);
  bool european_number = false, arabic_number = false;
  for (const char32_t cp : label) {
    const BidiClass c = unicode::bidi_class(cp);
    const bool allowed =
        rtl ? is_one_of(c, {BidiClass::R, BidiClass::AL, BidiClass::AN, BidiClass::EN, BidiClass::ES, BidiClass::CS,
                            BidiClass::ET, BidiClass::ON, BidiClass::BN, BidiClass::NSM})
            : is_one_of(c, {BidiClass::L, BidiClass::EN, BidiClass::ES, BidiClass::CS, BidiClass::ET, BidiClass::ON,
                            BidiClass::BN, BidiClass::NSM});
    if (!allowed) return false;
    european_number |= c == BidiClass::EN;
    arabic_number |= c == BidiClass::AN;
  }
  if (rtl) {
    // A right-to-left label may hold European or Arabic digits, but not both.
    return is_one_of(last, {BidiClass::R, BidiClass::AL, BidiClass::EN, BidiClass::AN}) &&
           !(european_number && arabic_number);
  }
  return is_one_of(last, {BidiClass::L, BidiClass::EN});
}

bool meets_joiner_rules(std::u32string_view label) {
  for (std::size_t i = 0; i < label.size(); ++i) {
    if (label[i] != ZWNJ && label[i] != ZWJ) continue;
    // Tested first because a virama admits either joiner; without one, ZWJ has no other way to
    // pass.
    if (i > 0 && unicode::combining_class(label[i - 1]) == VIRAMA) continue;
    if (label[i] == ZWJ) return false;
    // Transparent characters are skipped on both sides. A non-joiner at either end of the label
    // finds U there and fails, as does one after alef, whose type is R.
    const JoiningType before = joining_beyond(label, i, -1);
    const JoiningType after = joining_beyond(label, i, +1);
    if ((before != JoiningType::L && before != JoiningType::D) || (after != JoiningType::R && after != JoiningType::D))
      return false;
  }
  return true;
}

}  // namespace lanbeam::url
