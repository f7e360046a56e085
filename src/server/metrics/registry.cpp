/*
 * Keeps named families of metrics and writes them as Prometheus text. Making a series first passes
 * the family lookup, which adds the family or stops on a clash; the metric then goes into its
 * deque and the series keeps a pointer to it. Updates touch only the atomics inside a metric, and
 * rendering follows the pointers to read them.
 */
#include "server/metrics/registry.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "util/fatal.h"

namespace lanbeam::server::metrics {
namespace {

// Go's float text, which Prometheus reads: the shortest form that reads back
// the same, and +Inf, -Inf, NaN by those names.
std::string number_text(double value) {
  // Both cases are caught before fmt, which would write nan and inf in lower case.
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "+Inf" : "-Inf";
  return fmt::format("{}", value);
}

// A label value escapes \, " and line feed; help text only \ and line feed.
void append_escaped(std::string& out, std::string_view text, bool quote_too) {
  // Goes through the source text once, so the backslashes it adds are not escaped again. A label
  // value a"b becomes a\"b, while help text keeps the quote as it is.
  for (const char c : text) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '"' && quote_too) {
      out += "\\\"";
    } else {
      out += c;
    }
  }
}

// "{a=\"1\",le=\"0.5\"}", or nothing for no labels at all.
void append_labels(std::string& out, const std::vector<Label>& labels, std::string_view le = {}) {
  if (labels.empty() && le.empty()) return;
  out += '{';
  bool first = true;
  for (const Label& label : labels) {
    if (!first) out += ',';
    first = false;
    out += label.name;
    out += "=\"";
    append_escaped(out, label.value, true);
    out += '"';
  }
  if (!le.empty()) {
    if (!first) out += ',';
    // Needs no escaping: the callers pass number text or +Inf.
    out += "le=\"";
    out += le;
    out += '"';
  }
  out += '}';
}

bool same_labels(const std::vector<Label>& a, const std::vector<Label>& b) {
  // Given both ends, std::equal also compares the lengths, so a list that merely begins like the
  // other does not match.
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](const Label& x, const Label& y) { return x.name == y.name && x.value == y.value; });
}

}  // namespace

// The array's size is read from bounds_, not from the moved-from parameter, which works because
// bounds_ is declared first and so is initialized first.
Histogram::Histogram(std::vector<double> upper_bounds)
    : bounds_(std::move(upper_bounds)), buckets_(new std::atomic<std::uint64_t>[bounds_.size() + 1]) {
  for (std::size_t i = 0; i < bounds_.size(); ++i) {
    // The negated comparison refuses equal neighbours as well as descending ones; observe() needs
    // the order for its binary search.
    if (!std::isfinite(bounds_[i]) || (i != 0 && !(bounds_[i - 1] < bounds_[i]))) {
      fatal_stop("a histogram's bounds must be finite and strictly ascending");
    }
  }
  for (std::size_t i = 0; i <= bounds_.size(); ++i) buckets_[i].store(0, std::memory_order_relaxed);
}

void Histogram::observe(double value) noexcept {
  if (std::isnan(value)) return;
  // With bounds {1, 5}, the values 1, 3 and 7 give the indexes 0, 1 and 2. Index 2 is one past the
  // bounds, the +Inf bucket.
  const auto bucket = std::lower_bound(bounds_.begin(), bounds_.end(), value) - bounds_.begin();
  buckets_[bucket].fetch_add(1, std::memory_order_relaxed);
  sum_.fetch_add(value, std::memory_order_relaxed);
}

Histogram::Snapshot Histogram::snapshot() const {
  Snapshot s;
  s.cumulative.reserve(bounds_.size() + 1);
  std::uint64_t running = 0;
  for (std::size_t i = 0; i <= bounds_.size(); ++i) {
    // Turns separate counts into running totals: {2, 0, 3} becomes {2, 2, 5}. Updates may land
    // between these loads, so the sum can include a value that the counts do not, or the reverse.
    running += buckets_[i].load(std::memory_order_relaxed);
    s.cumulative.push_back(running);
  }
  s.sum = sum_.load(std::memory_order_relaxed);
  return s;
}

// The reference points into a vector and holds only until another family is added, so callers use
// it at once and do not keep it.
Registry::Family& Registry::family(std::string_view name, std::string_view help, Type type,
                                   const std::vector<Label>& labels) {
  auto it = std::find_if(families_.begin(), families_.end(), [name](const Family& f) { return f.name == name; });
  if (it == families_.end()) {
    families_.push_back(Family{std::string(name), std::string(help), type, {}});
    return families_.back();
  }
  // Only the type is compared; a different help text in a later call is ignored.
  if (it->type != type) fatal_stop(fmt::format("metric {} made again with another type", name));
  for (const Series& s : it->series) {
    if (same_labels(s.labels, labels)) fatal_stop(fmt::format("metric {} made twice with the same labels", name));
  }
  return *it;
}

Counter& Registry::counter(std::string_view name, std::string_view help, std::vector<Label> labels) {
  Family& f = family(name, help, Type::Counter, labels);
  // Comes after the family check, so a refused series adds no metric. Growing this deque leaves
  // the family reference valid.
  Counter& c = counters_.emplace_back();
  f.series.push_back(Series{std::move(labels), &c});
  return c;
}

Gauge& Registry::gauge(std::string_view name, std::string_view help, std::vector<Label> labels) {
  Family& f = family(name, help, Type::Gauge, labels);
  Gauge& g = gauges_.emplace_back();
  f.series.push_back(Series{std::move(labels), &g});
  return g;
}

Histogram& Registry::histogram(std::string_view name, std::string_view help, std::vector<double> upper_bounds,
                               std::vector<Label> labels) {
  Family& f = family(name, help, Type::Histogram, labels);
  Histogram& h = histograms_.emplace_back(std::move(upper_bounds));
  f.series.push_back(Series{std::move(labels), &h});
  return h;
}

std::string Registry::render_prometheus() const {
  std::string out;
  for (const Family& f : families_) {
    out += "# HELP " + f.name + ' ';
    append_escaped(out, f.help, false);
    out += "\n# TYPE " + f.name + ' ';
    switch (f.type) {
      case Type::Counter:
        out += "counter\n";
        break;
      case Type::Gauge:
        out += "gauge\n";
        break;
      case Type::Histogram:
        out += "histogram\n";
        break;
    }
    for (const Series& s : f.series) {
      if (const auto* counter = std::get_if<const Counter*>(&s.metric)) {
        out += f.name;
        append_labels(out, s.labels);
        out += fmt::format(" {}\n", (*counter)->value());
      } else if (const auto* gauge = std::get_if<const Gauge*>(&s.metric)) {
        out += f.name;
        append_labels(out, s.labels);
        out += ' ' + number_text((*gauge)->value()) + '\n';
      } else {
        const Histogram& h = *std::get<const Histogram*>(s.metric);
        // One snapshot serves all the lines of the series, so the +Inf bucket and _count agree
        // even while other threads observe.
        const Histogram::Snapshot snap = h.snapshot();
        const std::vector<double>& bounds = h.upper_bounds();
        for (std::size_t i = 0; i <= bounds.size(); ++i) {
          out += f.name + "_bucket";
          append_labels(out, s.labels, i < bounds.size() ? number_text(bounds[i]) : "+Inf");
          out += fmt::format(" {}\n", snap.cumulative[i]);
        }
        out += f.name + "_sum";
        append_labels(out, s.labels);
        out += ' ' + number_text(snap.sum) + '\n';
        out += f.name + "_count";
        append_labels(out, s.labels);
        // The last running total covers all buckets, and there is at least the +Inf one, so back()
        // has an element to return.
        out += fmt::format(" {}\n", snap.cumulative.back());
      }
    }
  }
  return out;
}

}  // namespace lanbeam::server::metrics
