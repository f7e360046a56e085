#pragma once
// The error value of the program's boundary: what start-up and the update
// cycle carry back to main and to the log as one message.

#include <string>

namespace lanbeam {

struct Error {
  std::string message;
};

// Text of an operating-system error code: "No such file or directory (os error 2)".
std::string os_error_text(int errnum);

}  // namespace lanbeam
