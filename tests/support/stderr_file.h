#pragma once
// Standard error sent to a file, for a death test's child to leave what its
// console sink wrote where the parent can read it.

#include <string>

namespace lanbeam::test {

// Points this process's standard error (descriptor 2, and on Windows the
// standard handle the console checks look at) at `path`, created or emptied.
void redirect_stderr_to(const std::string& path);

}  // namespace lanbeam::test
