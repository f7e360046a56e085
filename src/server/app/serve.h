#pragma once
// Serving: the store opened, the inventory loaded, both listeners started,
// then everything stopped in order on SIGTERM or SIGINT, the last reports
// committed and the last-seen times written.

#include "server/app/server_config.h"

namespace lanbeam::server::app {

// Runs until stopped; the process's exit status (0 after a requested stop,
// 1 when start-up failed, with an Error record saying why).
int serve(const ServerConfig& config);

}  // namespace lanbeam::server::app
