#pragma once
// Hiding the password of a URL in text meant for people (debug records).

#include <string>
#include <string_view>

namespace lanbeam::url {

// The mask that stands in for a password.
inline constexpr std::string_view PASSWORD_MASK = "****";

// `text` with the password of its user information replaced by PASSWORD_MASK;
// everything else stays byte for byte. In an http or https URL the password
// is what the URL parser finds. Text the parser rejects, or reads as a URL of
// another scheme, but that looks like "[scheme:][//]user:password@host" is
// masked from the first ":" of the user information up to the last "@" of the
// text, so that a password the parser stumbles over (a raw "/" in it, say) or
// reads as a path ("foo:///u:secret@h/") is still hidden.
std::string mask_url_password(std::string_view text);

}  // namespace lanbeam::url
