// Updates a second through one pipelined connection to a real knotd on
// loopback: each iteration signs 1,000 updates of distinct names, sends them
// in one exchange and checks every answer's signature and code. The server
// has to carry at least 1,000 changes a second; this says how far above it is.

#include <benchmark/benchmark.h>

#include <cstdlib>

#include "server/dns/dns_client.h"
#include "support/knot_server.h"

namespace dns = lanbeam::server::dns;

namespace {

const dns::TsigKey KEY{"lanbeam.", "c2VjcmV0LWtleS1mb3ItdGVzdHMtb25seS0wMTIzNDU2Nzg5"};
constexpr int NAMES = 1000;

std::vector<dns::SignedMessage> updates(dns::UpdateKind kind, int round, std::uint16_t& id) {
  std::vector<dns::SignedMessage> messages;
  for (int i = 0; i < NAMES; ++i) {
    const dns::NameUpdate update{"h" + std::to_string(i) + ".lan.example.",
                                 kind,
                                 {"192.0.2." + std::to_string((i + round) % 250 + 1)},
                                 {"2001:db8::1"},
                                 60};
    auto message = dns::build_update("lan.example.", update, KEY, id++);
    if (!message) std::abort();
    messages.push_back(std::move(*message));
  }
  return messages;
}

bool all_noerror(const std::vector<dns::SignedMessage>& messages,
                 const std::vector<std::expected<std::string, dns::DnsError>>& answers) {
  for (std::size_t i = 0; i < messages.size(); ++i) {
    if (!answers[i]) return false;
    const auto rcode = dns::read_answer(*answers[i], messages[i], KEY);
    if (!rcode || *rcode != dns::RCODE_NOERROR) return false;
  }
  return true;
}

void BM_PipelinedUpdatesToKnot(benchmark::State& state) {
  lanbeam::test::KnotServer knot({{"lan.example.", {}}}, KEY.name, KEY.secret);
  if (!knot.start()) {
    state.SkipWithError("knotd did not start");
    return;
  }
  dns::DnsClient client(knot.address(), std::chrono::seconds(30));
  std::uint16_t id = 1;
  const auto created = updates(dns::UpdateKind::Create, 0, id);
  if (!all_noerror(created, client.exchange(created))) {
    state.SkipWithError("the names could not be created");
    return;
  }
  int round = 1;
  for (auto _ : state) {
    const auto messages = updates(dns::UpdateKind::Replace, round++, id);
    const auto answers = client.exchange(messages);
    if (!all_noerror(messages, answers)) {
      state.SkipWithError("an update failed");
      return;
    }
  }
  state.SetItemsProcessed(state.iterations() * NAMES);
}
BENCHMARK(BM_PipelinedUpdatesToKnot)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
