#pragma once
// Distinguished names compared as certificate chains compare them: two
// encodings of one name are the same name.

#include <optional>
#include <vector>

#include "http/der.h"

namespace lanbeam::http {

// The comparison form of a DER Name: every text value in one of the
// character string types (UTF8String, PrintableString, T61String,
// IA5String, VisibleString, BMPString, UniversalString) becomes a
// UTF8String with white space trimmed, inner runs of white space one blank
// and A-Z lower-cased; other values stay as they are; the attributes of each
// relative name are sorted by their encoding, and the relative names follow
// one another without the outer SEQUENCE. Two Names are the same name when
// their forms are equal, the rule the TLS library on Linux applies (and the
// one its subject hash is taken over). nullopt for bytes that are no Name or
// hold text that is not valid in its string type.
std::optional<std::vector<unsigned char>> canonical_name(DerBytes name);

}  // namespace lanbeam::http
