#pragma once

#include <string>

#include "util/error.h"

namespace lanbeam::app {

// What the process writes to standard error when main returns an error:
// "Error: ", the message and a line end.
std::string error_report(const Error& error);

}  // namespace lanbeam::app
