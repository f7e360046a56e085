#include "app/startup.h"
#include "logging/log_setup.h"
#include "platform/process_start.h"
#include "util/fatal.h"

int main(int argc, char** argv) {
  // Before anything opens a file or writes: no file may become a standard
  // descriptor, and a closed console or a file-size limit must fail writes,
  // not end the process.
  lanbeam::platform::ensure_standard_descriptors_open();
  lanbeam::platform::ignore_write_signals();
  // A stop before logging is up still says why, on standard error.
  lanbeam::set_panic_hook(lanbeam::logging::report_panic_plainly);
  lanbeam::install_terminate_handler();
  return lanbeam::app::run(argc, argv);
}
