#pragma once
// The system's own one-line text for a Windows error code, shared by every
// file that reports one.

#include <string>

namespace lanbeam {

// FormatMessageW's text for `code` in the user's language, trailing line
// ends removed; "Unknown error" when the system has none (wine lacks many).
std::string system_message(unsigned long code);

}  // namespace lanbeam
