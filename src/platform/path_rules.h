#pragma once
// How this OS spells paths, for the few places that take them apart.

#include <string>
#include <string_view>

namespace lanbeam::platform {

// The characters after which a path's last component (its file name) starts.
std::string_view directory_separators();

// `name` inside the directory `dir`, joined with this OS's separator where
// `dir` does not end in one already. An empty `dir` is the current directory.
std::string join_path(std::string_view dir, std::string_view name);

}  // namespace lanbeam::platform
