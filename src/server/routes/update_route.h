#pragma once
// The update request: who sends it, whether they may, what it reports, and
// its answer once the inventory has it. A status is the whole answer a
// client reads; the body says why, for a person with curl.

#include <chrono>
#include <functional>
#include <string>
#include <utility>

#include "server/access/authenticator.h"
#include "server/access/failure_window.h"
#include "server/access/trusted_proxies.h"
#include "server/http/http_server.h"
#include "server/inventory/inventory.h"
#include "server/metrics/server_metrics.h"

namespace lanbeam::server::routes {

struct UpdateRouteSettings {
  // nullptr: open mode, anyone may report any host.
  access::Authenticator* authenticator = nullptr;
  access::FailureWindow* failures = nullptr;
  const access::TrustedProxies* proxies = nullptr;
  inventory::Inventory* inventory = nullptr;
  // Told each outcome with the time from the request to its answer.
  std::function<void(metrics::Outcome, std::chrono::duration<double>)> observe;
};

class UpdateRoute {
 public:
  explicit UpdateRoute(UpdateRouteSettings settings) : s_(std::move(settings)) {}
  // Answers a GET of the update path.
  void handle(const http::Request& request, http::Reply reply);

 private:
  UpdateRouteSettings s_;
};

}  // namespace lanbeam::server::routes
