#pragma once
// The read side: the dashboard, a host's page, the JSON API, the metrics
// and the health check. On a listener other than loopback every page but
// the health check asks for an administrator's credentials.

#include <functional>

#include "server/access/authenticator.h"
#include "server/access/failure_window.h"
#include "server/access/trusted_proxies.h"
#include "server/http/http_server.h"
#include "server/inventory/inventory.h"
#include "server/metrics/server_metrics.h"
#include "server/web/dns_state.h"

namespace lanbeam::server::routes {

struct ReadRouteSettings {
  // nullptr: anyone who reaches the listener may read.
  access::Authenticator* admins = nullptr;
  access::FailureWindow* failures = nullptr;
  // Who the reader is behind a reverse proxy: failed logins count against
  // the reader's address, not the proxy's, which all readers share.
  const access::TrustedProxies* proxies = nullptr;
  inventory::Inventory* inventory = nullptr;
  metrics::ServerMetrics* metrics = nullptr;
  store::Seconds stale_after = 1800;
  std::function<store::Seconds()> now;
  // Each host's name in DNS while the server publishes them; empty otherwise.
  std::function<web::DnsStates()> dns;
};

// How many entries of a host's history its page and document show.
inline constexpr std::size_t HISTORY_SHOWN = 200;

class ReadRoutes {
 public:
  explicit ReadRoutes(ReadRouteSettings settings) : s_(std::move(settings)) {}
  // Whether `path` is one of these pages (the health check included).
  static bool serves(std::string_view path);
  void handle(const http::Request& request, http::Reply reply);

 private:
  ReadRouteSettings s_;
};

// The health check, also on the intake's listener: 200 while the store
// takes writes, 503 when its last write failed.
http::Response health(const inventory::Inventory& inventory);

}  // namespace lanbeam::server::routes
