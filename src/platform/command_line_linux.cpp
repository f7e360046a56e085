#include "platform/command_line.h"

namespace lanbeam::platform {

// The kernel hands over the bytes exactly as they were given.
std::vector<std::string> command_line_arguments(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}

}  // namespace lanbeam::platform
