#include <gtest/gtest.h>

#include "platform/path_rules.h"

namespace lanbeam::platform {
namespace {

TEST(JoinPath, BackslashUnlessTheDirectoryEndsInASeparatorOrIsABareDrive) {
  const struct {
    std::string_view dir;
    std::string_view expected;
  } cases[] = {
      {"C:\\Users\\a", "C:\\Users\\a\\.lanbeam.conf"},
      {"C:\\Users\\a\\", "C:\\Users\\a\\.lanbeam.conf"},
      {"C:/x/", "C:/x/.lanbeam.conf"},
      {"C:/x", "C:/x\\.lanbeam.conf"},
      {"C:", "C:.lanbeam.conf"},
      {"z:", "z:.lanbeam.conf"},
      {"C:\\", "C:\\.lanbeam.conf"},
      {"\\\\server\\share", "\\\\server\\share\\.lanbeam.conf"},
      {"", ".lanbeam.conf"},
      // Not drives: a colon after something else, a digit before it.
      {"ab:", "ab:\\.lanbeam.conf"},
      {"1:", "1:\\.lanbeam.conf"},
  };
  for (const auto& c : cases) EXPECT_EQ(join_path(c.dir, ".lanbeam.conf"), c.expected) << "dir: " << c.dir;
}

}  // namespace
}  // namespace lanbeam::platform
