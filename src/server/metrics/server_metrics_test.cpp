#include "server/metrics/server_metrics.h"

#include <gtest/gtest.h>

#include <string>

namespace lanbeam::server::metrics {
namespace {

bool has_line(const std::string& text, const std::string& line) {
  return text.starts_with(line + "\n") || text.find("\n" + line + "\n") != std::string::npos;
}

TEST(ServerMetrics, EveryOutcomeHasItsOwnSeriesFromTheStart) {
  ServerMetrics m;
  m.reports(Outcome::Changed).add();
  m.reports(Outcome::Throttled).add(2);
  const std::string text = m.render_prometheus(12, 3);
  EXPECT_TRUE(has_line(text, "# TYPE lanbeam_server_reports_total counter"));
  const std::pair<std::string_view, int> expected[] = {
      {"changed", 1},   {"unchanged", 0}, {"malformed", 0},   {"unauthorized", 0},
      {"forbidden", 0}, {"throttled", 2}, {"unavailable", 0},
  };
  for (const auto& [outcome, count] : expected) {
    const std::string line =
        "lanbeam_server_reports_total{outcome=\"" + std::string(outcome) + "\"} " + std::to_string(count);
    EXPECT_TRUE(has_line(text, line)) << line;
  }
  EXPECT_TRUE(has_line(text, "# TYPE lanbeam_server_hosts gauge"));
  EXPECT_TRUE(has_line(text, "lanbeam_server_hosts 12"));
  EXPECT_TRUE(has_line(text, "lanbeam_server_stale_hosts 3"));
}

TEST(ServerMetrics, DurationHistogramsSpanHalfAMillisecondToSeconds) {
  ServerMetrics m;
  m.request_duration.observe(0.0005);
  m.request_duration.observe(3);
  m.commit_duration.observe(0.02);
  const std::string text = m.render_prometheus(0, 0);
  EXPECT_TRUE(has_line(text, "# TYPE lanbeam_server_request_duration_seconds histogram"));
  EXPECT_TRUE(has_line(text, "lanbeam_server_request_duration_seconds_bucket{le=\"0.0005\"} 1"));
  EXPECT_TRUE(has_line(text, "lanbeam_server_request_duration_seconds_bucket{le=\"2.5\"} 1"));
  EXPECT_TRUE(has_line(text, "lanbeam_server_request_duration_seconds_bucket{le=\"+Inf\"} 2"));
  EXPECT_TRUE(has_line(text, "lanbeam_server_request_duration_seconds_count 2"));
  EXPECT_EQ(m.request_duration.upper_bounds().front(), 0.0005);
  EXPECT_EQ(m.request_duration.upper_bounds().back(), 2.5);
  EXPECT_TRUE(has_line(text, "lanbeam_server_commit_duration_seconds_bucket{le=\"0.01\"} 0"));
  EXPECT_TRUE(has_line(text, "lanbeam_server_commit_duration_seconds_bucket{le=\"0.025\"} 1"));
  EXPECT_TRUE(has_line(text, "lanbeam_server_commit_duration_seconds_sum 0.02"));
}

}  // namespace
}  // namespace lanbeam::server::metrics
