#pragma once
// The server's own metrics, made once at start-up and updated from the
// request threads and the writer thread:
//
//   lanbeam_server_reports_total{outcome}          reports by how they were answered
//   lanbeam_server_request_duration_seconds        from a request's head to its answer
//   lanbeam_server_commit_duration_seconds         one transaction of the writer, to durable
//   lanbeam_server_hosts, lanbeam_server_stale_hosts   set when /metrics is read

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "server/metrics/registry.h"

namespace lanbeam::server::metrics {

// How a report was answered.
enum class Outcome : std::uint8_t {
  Changed,       // 200 after its commit
  Unchanged,     // 200, nothing to store
  Malformed,     // 400
  Unauthorized,  // 401
  Forbidden,     // 403: the credential may not report this host
  Throttled,     // 429
  Unavailable,   // 503: the store could not commit
};
inline constexpr std::size_t OUTCOME_COUNT = 7;

// The label value: "changed", "unchanged", ...
std::string_view outcome_name(Outcome outcome);

class ServerMetrics {
 private:
  Registry registry_;  // first: the references below point into it

 public:
  ServerMetrics();
  ServerMetrics(const ServerMetrics&) = delete;
  ServerMetrics& operator=(const ServerMetrics&) = delete;

  Counter& reports(Outcome outcome) { return *reports_[static_cast<std::size_t>(outcome)]; }
  Histogram& request_duration;
  Histogram& commit_duration;

  // The whole exposition, with the host counts as the inventory has them now.
  std::string render_prometheus(std::int64_t hosts, std::int64_t stale_hosts);

 private:
  Gauge& hosts_;
  Gauge& stale_hosts_;
  std::array<Counter*, OUTCOME_COUNT> reports_{};
};

}  // namespace lanbeam::server::metrics
