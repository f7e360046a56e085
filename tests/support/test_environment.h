#pragma once
// What the test process runs with: its privileges, the source tree and the
// program under test.

#include <string>

namespace lanbeam::test {

// True when the tests run as root and may make namespaces of their own.
bool is_root();
// Skips the calling test unless it runs as root; `why` (a literal) says what
// needs it.
#define SKIP_UNLESS_ROOT(why) \
  if (!::lanbeam::test::is_root()) GTEST_SKIP() << "needs root " why
// The repository's top folder (for test data).
std::string source_dir();
// Path of the built lanbeam executable.
std::string lanbeam_binary();

}  // namespace lanbeam::test
