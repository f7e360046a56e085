#pragma once
// Serving: the store opened, the inventory loaded, both listeners started,
// then everything stopped in order on SIGTERM or SIGINT, the last reports
// committed and the last-seen times written.

#include <optional>

#include "server/app/dns_config.h"
#include "server/app/server_config.h"

namespace lanbeam::server::app {

// Runs until stopped; the process's exit status (0 after a requested stop,
// 1 when start-up failed, with an Error record saying why). With `dns`, the
// hosts' names are published there.
int serve(const ServerConfig& config, const std::optional<DnsConfig>& dns = std::nullopt);

}  // namespace lanbeam::server::app
