#pragma once
// A small metrics registry: counters, gauges and histograms, each series with
// its labels fixed when it is made, updated with lock-free atomic operations
// from any thread, and written in the Prometheus text exposition format
// (version 0.0.4).
//
// Every series is made at start-up, before the registry is shared: making
// one is not safe against a concurrent render. Updates and renders are.

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace lanbeam::server::metrics {

// The content type of what render_prometheus() writes.
inline constexpr std::string_view PROMETHEUS_CONTENT_TYPE = "text/plain; version=0.0.4; charset=utf-8";

struct Label {
  std::string name, value;
};

class Counter {
 public:
  void add(std::uint64_t n = 1) noexcept { value_.fetch_add(n, std::memory_order_relaxed); }
  std::uint64_t value() const noexcept { return value_.load(std::memory_order_relaxed); }

 private:
  std::atomic<std::uint64_t> value_{0};
};

class Gauge {
 public:
  void set(double value) noexcept { value_.store(value, std::memory_order_relaxed); }
  double value() const noexcept { return value_.load(std::memory_order_relaxed); }

 private:
  std::atomic<double> value_{0};
};

class Histogram {
 public:
  // `upper_bounds`: finite and strictly ascending; the +Inf bucket is added.
  explicit Histogram(std::vector<double> upper_bounds);

  // Counts `value` in the first bucket whose bound it does not exceed (a
  // value equal to a bound is in that bucket). NaN is not counted: it would
  // poison the sum for good.
  void observe(double value) noexcept;

  struct Snapshot {
    std::vector<std::uint64_t> cumulative;  // per bound, then +Inf (which is the count)
    double sum = 0;
  };
  Snapshot snapshot() const;
  const std::vector<double>& upper_bounds() const { return bounds_; }

 private:
  std::vector<double> bounds_;
  std::unique_ptr<std::atomic<std::uint64_t>[]> buckets_;  // one per bound, then +Inf; not cumulative
  std::atomic<double> sum_{0};
};

class Registry {
 public:
  // Each makes one series of the family `name`: the first call for a name
  // fixes its help text and type; a later one with another type, or with
  // labels the family already has, is a broken expectation and stops.
  Counter& counter(std::string_view name, std::string_view help, std::vector<Label> labels = {});
  Gauge& gauge(std::string_view name, std::string_view help, std::vector<Label> labels = {});
  Histogram& histogram(std::string_view name, std::string_view help, std::vector<double> upper_bounds,
                       std::vector<Label> labels = {});

  // Every family in the order it was made, its series in the order they were made.
  std::string render_prometheus() const;

 private:
  enum class Type : std::uint8_t { Counter, Gauge, Histogram };
  struct Series {
    std::vector<Label> labels;
    std::variant<const Counter*, const Gauge*, const Histogram*> metric;
  };
  struct Family {
    std::string name, help;
    Type type;
    std::vector<Series> series;
  };
  Family& family(std::string_view name, std::string_view help, Type type, const std::vector<Label>& labels);

  std::vector<Family> families_;
  // Deques: a metric never moves once made, so the references handed out stay valid.
  std::deque<Counter> counters_;
  std::deque<Gauge> gauges_;
  std::deque<Histogram> histograms_;
};

}  // namespace lanbeam::server::metrics
