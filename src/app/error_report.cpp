#include "app/error_report.h"

namespace lanbeam::app {

std::string error_report(const Error& error) { return "Error: " + error.message + "\n"; }

}  // namespace lanbeam::app
