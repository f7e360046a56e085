#include <gtest/gtest.h>

#include "platform/path_rules.h"

namespace lanbeam::platform {
namespace {

TEST(JoinPath, SlashUnlessTheDirectoryEndsInOne) {
  const struct {
    std::string_view dir;
    std::string_view expected;
  } cases[] = {
      {"/home/a", "/home/a/.lanbeam.conf"},
      {"/home/a/", "/home/a/.lanbeam.conf"},
      {"/", "/.lanbeam.conf"},
      {"", ".lanbeam.conf"},
      // Only the slash separates: these are names like any other.
      {"C:", "C:/.lanbeam.conf"},
      {"/home/a\\", "/home/a\\/.lanbeam.conf"},
  };
  for (const auto& c : cases) EXPECT_EQ(join_path(c.dir, ".lanbeam.conf"), c.expected) << "dir: " << c.dir;
}

}  // namespace
}  // namespace lanbeam::platform
