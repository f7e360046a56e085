// Host parsing of domains, all-ASCII and international, from the IDNA
// conformance data: what one host costs on each path.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/json_reader.h"
#include "url/host_parser.h"

namespace {

// Inputs sorted by their raw bytes: one whose percent-escapes decode to non-ASCII counts as ASCII
// here, though parse_host converts it as international.
struct Domains {
  std::vector<std::string> ascii;
  std::vector<std::string> international;
};

// Read once, on the first call. The benchmarks call this to make the argument of `run`, so reading
// the files stays outside the timed loop.
const Domains& domains() {
  static const Domains all = [] {
    Domains out;
    for (const char* name : {"toascii.json", "IdnaTestV2.json"}) {
      std::ifstream file(std::string(LANBEAM_SOURCE_DIR "/tests/data/wpt/") + name, std::ios::binary);
      std::stringstream text;
      text << file.rdbuf();
      for (const auto& row : lanbeam::test::parse_json(text.str()).array) {
        // parse_host requires a non-empty input, so empty rows must not get through.
        if (!row.has("input") || row.at("input").string.empty()) continue;
        const std::string& input = row.at("input").string;
        const bool ascii = std::all_of(input.begin(), input.end(), [](char c) { return (c & 0x80) == 0; });
        (ascii ? out.ascii : out.international).push_back(input);
      }
    }
    return out;
  }();
  return all;
}

void run(benchmark::State& state, const std::vector<std::string>& hosts) {
  std::size_t parsed = 0;
  for (auto _ : state) {
    for (const auto& host : hosts) {
      auto result = lanbeam::url::parse_host(host, false);
      parsed += result.has_value();
      // Keeps the compiler from dropping a parse whose result is otherwise unread.
      benchmark::DoNotOptimize(result);
    }
  }
  // CPU seconds per host, shown with an SI prefix ("418n" is 418 ns).
  state.counters["per_host"] = benchmark::Counter(
      static_cast<double>(hosts.size()), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  // The divisor behind per_host: 1000 hosts at 418 us an iteration show as 418n.
  state.counters["hosts"] = static_cast<double>(hosts.size());
}

void BM_AsciiDomains(benchmark::State& state) { run(state, domains().ascii); }
BENCHMARK(BM_AsciiDomains);

void BM_InternationalDomains(benchmark::State& state) { run(state, domains().international); }
BENCHMARK(BM_InternationalDomains);

}  // namespace
