/*
 * Judges privileges by the effective user ID, where 0 is root.
 */
#include <unistd.h>

#include "support/test_environment.h"

namespace lanbeam::test {

bool is_root() { return geteuid() == 0; }

}  // namespace lanbeam::test
