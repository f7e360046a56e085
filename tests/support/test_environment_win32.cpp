#include "support/test_environment.h"

namespace lanbeam::test {

// The tests' network namespaces are a Linux facility; no Windows test asks
// for privileges of any other kind.
bool is_root() { return false; }

}  // namespace lanbeam::test
