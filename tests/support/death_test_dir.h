#pragma once
// A scratch directory shared by a death test and its child.
//
// The child of a re-executing death test is a fresh copy of the test binary
// that runs the test again up to the statement, so it must find the
// directory its parent made: the parent names it in an environment variable,
// the child reads it there.

#include <optional>
#include <string>

#include "support/temp_dir.h"

namespace lanbeam::test {

class DeathTestDir {
 public:
  // In the parent, makes the directory and sets `variable` to it; in the
  // child, takes the directory `variable` names.
  explicit DeathTestDir(std::string variable);
  // The parent removes the variable and the directory.
  ~DeathTestDir();
  DeathTestDir(const DeathTestDir&) = delete;
  DeathTestDir& operator=(const DeathTestDir&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string variable_;
  std::optional<TempDir> owned_;
  std::string path_;
};

}  // namespace lanbeam::test
