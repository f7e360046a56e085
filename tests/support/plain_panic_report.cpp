// A test that stops the process says why, as the program does before its
// logging is up, rather than ending with status 101 alone. Tests that set a
// hook of their own, or set up logging, replace this one.

#include "logging/log_setup.h"
#include "util/fatal.h"

namespace lanbeam::test {
namespace {

const bool installed = [] {
  set_panic_hook(logging::report_panic_plainly);
  return true;
}();

}  // namespace
}  // namespace lanbeam::test
