#include "server/metrics/registry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>
#include <vector>

#include "util/fatal.h"

namespace lanbeam::server::metrics {
namespace {

TEST(Registry, WritesTheTextExpositionFormat) {
  Registry r;
  Counter& odd = r.counter("demo_requests_total", "Requests.\nBy path \\ kind.", {{"path", "/a\"b\\c\nd"}});
  Counter& root = r.counter("demo_requests_total", "(the first help text counts)", {{"path", "/"}});
  Gauge& temperature = r.gauge("demo_temperature", "Temperature.");
  Histogram& labelled = r.histogram("demo_seconds", "Durations.", {0.25, 0.5, 1}, {{"kind", "x"}, {"via", "y"}});
  r.histogram("demo_idle_seconds", "Never observed.", {1});
  odd.add();
  odd.add(2);
  root.add();
  temperature.set(-1.5);
  for (const double v : {0.25, 0.375, 1.0, 3.0}) labelled.observe(v);

  EXPECT_EQ(r.render_prometheus(),
            "# HELP demo_requests_total Requests.\\nBy path \\\\ kind.\n"
            "# TYPE demo_requests_total counter\n"
            "demo_requests_total{path=\"/a\\\"b\\\\c\\nd\"} 3\n"
            "demo_requests_total{path=\"/\"} 1\n"
            "# HELP demo_temperature Temperature.\n"
            "# TYPE demo_temperature gauge\n"
            "demo_temperature -1.5\n"
            "# HELP demo_seconds Durations.\n"
            "# TYPE demo_seconds histogram\n"
            "demo_seconds_bucket{kind=\"x\",via=\"y\",le=\"0.25\"} 1\n"
            "demo_seconds_bucket{kind=\"x\",via=\"y\",le=\"0.5\"} 2\n"
            "demo_seconds_bucket{kind=\"x\",via=\"y\",le=\"1\"} 3\n"
            "demo_seconds_bucket{kind=\"x\",via=\"y\",le=\"+Inf\"} 4\n"
            "demo_seconds_sum{kind=\"x\",via=\"y\"} 4.625\n"
            "demo_seconds_count{kind=\"x\",via=\"y\"} 4\n"
            "# HELP demo_idle_seconds Never observed.\n"
            "# TYPE demo_idle_seconds histogram\n"
            "demo_idle_seconds_bucket{le=\"1\"} 0\n"
            "demo_idle_seconds_bucket{le=\"+Inf\"} 0\n"
            "demo_idle_seconds_sum 0\n"
            "demo_idle_seconds_count 0\n");
}

// A value equal to a bound belongs to that bound's bucket; the next double
// above it to the next bucket.
TEST(Histogram, BucketEdgesAreInclusive) {
  const std::vector<double> bounds = {0.0005, 0.005, 0.1, 1, 2.5};
  struct Case {
    double value;
    std::size_t bucket;  // index into bounds; bounds.size() is +Inf
  };
  const double inf = std::numeric_limits<double>::infinity();
  const Case cases[] = {
      {-1, 0},
      {0, 0},
      {0.0005, 0},
      {std::nextafter(0.0005, inf), 1},
      {0.005, 1},
      {0.1, 2},
      {std::nextafter(0.1, inf), 3},
      {1, 3},
      {2.5, 4},
      {std::nextafter(2.5, inf), 5},
      {inf, 5},
  };
  for (const Case& c : cases) {
    Histogram h(bounds);
    h.observe(c.value);
    const std::vector<std::uint64_t> cumulative = h.snapshot().cumulative;
    for (std::size_t i = 0; i < cumulative.size(); ++i) {
      EXPECT_EQ(cumulative[i], i >= c.bucket ? 1U : 0U) << "value " << c.value << ", bucket " << i;
    }
  }
}

TEST(Histogram, NanIsNotCountedAndInfinityShowsInTheSum) {
  Registry r;
  Histogram& h = r.histogram("x_seconds", "x", {1});
  h.observe(std::numeric_limits<double>::quiet_NaN());
  EXPECT_EQ(h.snapshot().cumulative.back(), 0U);
  EXPECT_EQ(h.snapshot().sum, 0);
  h.observe(std::numeric_limits<double>::infinity());
  EXPECT_NE(r.render_prometheus().find("x_seconds_sum +Inf\nx_seconds_count 1\n"), std::string::npos);
}

TEST(Registry, UpdatesFromManyThreadsAreAllCounted) {
  Registry r;
  Counter& c = r.counter("hits_total", "Hits.");
  Histogram& h = r.histogram("work_seconds", "Work.", {0.5, 1});
  constexpr int THREADS = 4, EACH = 20000;
  std::vector<std::thread> threads;
  for (int t = 0; t < THREADS; ++t) {
    threads.emplace_back([&c, &h, t] {
      for (int i = 0; i < EACH; ++i) {
        c.add();
        h.observe(t % 2 == 0 ? 0.5 : 1.0);
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(c.value(), std::uint64_t{THREADS} * EACH);
  const Histogram::Snapshot s = h.snapshot();
  EXPECT_EQ(s.cumulative, (std::vector<std::uint64_t>{2 * EACH, 4 * EACH, 4 * EACH}));
  EXPECT_EQ(s.sum, 3.0 * EACH);
}

TEST(RegistryDeathTest, MisuseStops) {
  EXPECT_EXIT(Histogram({1, 0.5}), ::testing::ExitedWithCode(FATAL_EXIT_STATUS), "strictly ascending");
  EXPECT_EXIT(Histogram({1, 1}), ::testing::ExitedWithCode(FATAL_EXIT_STATUS), "strictly ascending");
  EXPECT_EXIT(
      {
        Registry r;
        r.counter("a_total", "A.", {{"k", "v"}});
        r.counter("a_total", "A.", {{"k", "v"}});
      },
      ::testing::ExitedWithCode(FATAL_EXIT_STATUS), "same labels");
  EXPECT_EXIT(
      {
        Registry r;
        r.counter("a", "A.");
        r.gauge("a", "A.");
      },
      ::testing::ExitedWithCode(FATAL_EXIT_STATUS), "another type");
}

}  // namespace
}  // namespace lanbeam::server::metrics
