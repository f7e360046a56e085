// Requests per second over loopback, and the start-up cost of build_client.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "http/http_client.h"
#include "support/loopback_resolver.h"
#include "support/loopback_server.h"
#include "support/test_certificates.h"

namespace lanbeam::http {
namespace {

using test::LoopbackServer;
using test::reply;

HttpClient bench_client(std::optional<std::string> roots = std::nullopt) {
  ClientSettings settings;
  settings.timeout = std::chrono::seconds(10);
  if (roots) settings.roots = *RootStore::from_pem(*roots);
  return HttpClient(std::move(settings));
}

void run_requests(benchmark::State& state, HttpClient& http, const url::Url& url) {
  for (auto _ : state) {
    auto outcome = http.get(url);
    if (!outcome) {
      state.SkipWithError(to_string(outcome.error()).c_str());
      return;
    }
    benchmark::DoNotOptimize(outcome->status());
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_PlainHttpPooled(benchmark::State& state) {
  LoopbackServer server([](const std::string&, int) { return reply("HTTP/1.1 200 OK"); });
  auto http = bench_client();
  run_requests(state, http, *url::parse_url(server.url("/update?host=pc1&version=11.0.0")));
}
BENCHMARK(BM_PlainHttpPooled)->UseRealTime();

void BM_PlainHttpNewConnection(benchmark::State& state) {
  LoopbackServer server([](const std::string&, int) {
    auto answer = reply("HTTP/1.1 200 OK", {"content-length: 0", "connection: close"});
    answer.close_after = true;
    return answer;
  });
  auto http = bench_client();
  run_requests(state, http, *url::parse_url(server.url("/update?host=pc1&version=11.0.0")));
}
BENCHMARK(BM_PlainHttpNewConnection)->UseRealTime();

void BM_HttpsNewHandshake(benchmark::State& state) {
  const auto certs = test::make_test_certificates(true);
  LoopbackServer server(
      [](const std::string&, int) {
        auto answer = reply("HTTP/1.1 200 OK", {"content-length: 0", "connection: close"});
        answer.close_after = true;
        return answer;
      },
      test::TlsIdentity{certs.server_certificate_file, certs.server_key_file, 0, 0});
  auto http = bench_client(certs.ca_pem);
  run_requests(state, http, *url::parse_url("https://localhost:" + std::to_string(server.port()) + "/update"));
  std::filesystem::remove_all(certs.folder);
}
BENCHMARK(BM_HttpsNewHandshake)->UseRealTime();

void BM_BuildClient(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(build_client());
}
BENCHMARK(BM_BuildClient)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace lanbeam::http
