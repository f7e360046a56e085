#include "server/metrics/server_metrics.h"

namespace lanbeam::server::metrics {
namespace {

// From half a millisecond (an answer from memory) to 2.5 s (a slow commit
// behind it).
const std::vector<double> REQUEST_BOUNDS = {0.0005, 0.001, 0.0025, 0.005, 0.01, 0.025, 0.05, 0.1, 0.25, 0.5, 1, 2.5};
// A synced commit takes a disk's flush at least; a busy or failing disk far
// longer.
const std::vector<double> COMMIT_BOUNDS = {0.0005, 0.001, 0.0025, 0.005, 0.01, 0.025, 0.05,
                                           0.1,    0.25,  0.5,    1,     2.5,  5,     10};

constexpr std::array<std::string_view, OUTCOME_COUNT> OUTCOME_NAMES = {
    "changed", "unchanged", "malformed", "unauthorized", "forbidden", "throttled", "unavailable"};

}  // namespace

std::string_view outcome_name(Outcome outcome) { return OUTCOME_NAMES[static_cast<std::size_t>(outcome)]; }

ServerMetrics::ServerMetrics()
    : request_duration(registry_.histogram("lanbeam_server_request_duration_seconds",
                                           "Time from a request's head to its answer.", REQUEST_BOUNDS)),
      commit_duration(registry_.histogram("lanbeam_server_commit_duration_seconds",
                                          "Time of one store transaction, until it is durable.", COMMIT_BOUNDS)),
      hosts_(registry_.gauge("lanbeam_server_hosts", "Hosts known to the server.")),
      stale_hosts_(registry_.gauge("lanbeam_server_stale_hosts", "Known hosts whose last report is stale.")) {
  for (std::size_t i = 0; i < OUTCOME_COUNT; ++i) {
    reports_[i] = &registry_.counter("lanbeam_server_reports_total", "Reports received, by how they were answered.",
                                     {{"outcome", std::string(OUTCOME_NAMES[i])}});
  }
}

std::string ServerMetrics::render_prometheus(std::int64_t hosts, std::int64_t stale_hosts) {
  hosts_.set(static_cast<double>(hosts));
  stale_hosts_.set(static_cast<double>(stale_hosts));
  return registry_.render_prometheus();
}

}  // namespace lanbeam::server::metrics
