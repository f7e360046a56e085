#include "support/test_environment.h"

namespace lanbeam::test {

// Under wine an absolute Linux path opens as it is: the host's "/" is the
// current drive of a process started from a Linux folder.
std::string source_dir() { return LANBEAM_SOURCE_DIR; }

std::string lanbeam_binary() { return LANBEAM_BINARY; }

}  // namespace lanbeam::test
