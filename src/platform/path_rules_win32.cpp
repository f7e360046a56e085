#include "platform/path_rules.h"

namespace lanbeam::platform {
namespace {

// "C:" alone names the current directory of drive C, so "C:" + name is a
// file there; a separator would make it the drive's root instead.
bool is_bare_drive(std::string_view dir) {
  return dir.size() == 2 && dir[1] == ':' && ((dir[0] >= 'A' && dir[0] <= 'Z') || (dir[0] >= 'a' && dir[0] <= 'z'));
}

}  // namespace

// Both slashes separate directories, and "C:lanbeam.exe" names a file in
// drive C's current directory.
std::string_view directory_separators() { return "\\/:"; }

std::string join_path(std::string_view dir, std::string_view name) {
  std::string path(dir);
  if (!path.empty() && !path.ends_with('/') && !path.ends_with('\\') && !is_bare_drive(dir)) path += '\\';
  path += name;
  return path;
}

}  // namespace lanbeam::platform
