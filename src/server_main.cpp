#include "logging/log_setup.h"
#include "platform/process_start.h"
#include "server/app/server_startup.h"
#include "util/fatal.h"

int main(int argc, char** argv) {
  // As the client: no file may become a standard descriptor, and a closed
  // standard error must fail writes, not end the process.
  lanbeam::platform::ensure_standard_descriptors_open();
  lanbeam::platform::ignore_write_signals();
  lanbeam::set_panic_hook(lanbeam::logging::report_panic_plainly);
  lanbeam::install_terminate_handler();
  return lanbeam::server::app::run_server(argc, argv);
}
