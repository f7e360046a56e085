#pragma once
// lanbeam-server from its command line to its exit status.

namespace lanbeam::server::app {

int run_server(int argc, char** argv);

}  // namespace lanbeam::server::app
