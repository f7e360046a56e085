#include "platform/path_rules.h"

namespace lanbeam::platform {

// A backslash is an ordinary character in a Linux file name.
std::string_view directory_separators() { return "/"; }

std::string join_path(std::string_view dir, std::string_view name) {
  std::string path(dir);
  if (!path.empty() && !path.ends_with('/')) path += '/';
  path += name;
  return path;
}

}  // namespace lanbeam::platform
