// Parse + serialize over every input of the URL conformance data, against its
// base where the row has one; libcurl's URL API on the same inputs for scale
// when the build found libcurl.

#include <benchmark/benchmark.h>
#if LANBEAM_BENCH_CURL
#include <curl/curl.h>
#endif

#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "support/json_reader.h"
#include "url/url.h"

namespace {

using lanbeam::url::Url;

struct Row {
  std::string input;
  std::optional<std::string> base;
};

const std::vector<Row>& rows() {
  static const std::vector<Row> all = [] {
    std::ifstream file(LANBEAM_SOURCE_DIR "/tests/data/wpt/urltestdata.json", std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    std::vector<Row> out;
    for (const auto& row : lanbeam::test::parse_json(text.str()).array) {
      if (!row.has("input")) continue;
      Row r{row.at("input").string, std::nullopt};
      if (row.has("base") && row.at("base").is_string()) r.base = row.at("base").string;
      out.push_back(std::move(r));
    }
    return out;
  }();
  return all;
}

void set_rate(benchmark::State& state, std::size_t parsed) {
  const auto n = static_cast<double>(rows().size());
  // CPU seconds per URL, shown with an SI prefix ("418n" is 418 ns).
  state.counters["per_url"] =
      benchmark::Counter(n, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["parsed"] = static_cast<double>(parsed);
}

void BM_ParseAndSerialize(benchmark::State& state) {
  // Bases are parsed once, as a client resolving redirects holds its current URL.
  std::vector<std::optional<Url>> bases;
  for (const auto& row : rows()) {
    std::optional<Url> base;
    if (row.base) {
      if (auto parsed = lanbeam::url::parse_url(*row.base)) base = std::move(*parsed);
    }
    bases.push_back(std::move(base));
  }
  std::size_t parsed = 0;
  for (auto _ : state) {
    parsed = 0;
    for (std::size_t i = 0; i < rows().size(); ++i) {
      auto url = lanbeam::url::parse_url(rows()[i].input, bases[i] ? &*bases[i] : nullptr);
      if (url) {
        benchmark::DoNotOptimize(url->href().data());
        ++parsed;
      }
    }
  }
  set_rate(state, parsed);
}
BENCHMARK(BM_ParseAndSerialize);

#if LANBEAM_BENCH_CURL
void BM_CurlUrlApi(benchmark::State& state) {
  std::vector<CURLU*> bases;
  for (const auto& row : rows()) {
    CURLU* base = nullptr;
    if (row.base) {
      base = curl_url();
      if (curl_url_set(base, CURLUPART_URL, row.base->c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
        curl_url_cleanup(base);
        base = nullptr;
      }
    }
    bases.push_back(base);
  }
  std::size_t parsed = 0;
  for (auto _ : state) {
    parsed = 0;
    for (std::size_t i = 0; i < rows().size(); ++i) {
      CURLU* url = bases[i] ? curl_url_dup(bases[i]) : curl_url();
      if (curl_url_set(url, CURLUPART_URL, rows()[i].input.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK) {
        char* href = nullptr;
        if (curl_url_get(url, CURLUPART_URL, &href, 0) == CURLUE_OK) {
          benchmark::DoNotOptimize(href);
          curl_free(href);
          ++parsed;
        }
      }
      curl_url_cleanup(url);
    }
  }
  for (CURLU* base : bases) curl_url_cleanup(base);
  set_rate(state, parsed);
}
BENCHMARK(BM_CurlUrlApi);
#endif

}  // namespace
