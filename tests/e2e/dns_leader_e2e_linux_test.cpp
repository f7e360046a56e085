// Two lanbeam-server processes on one PostgreSQL database, both publishing
// to one knotd: one leads at a time, and when the leader is killed the other
// takes over, losing nothing and publishing nothing older over the newer.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <csignal>
#include <thread>

#include "support/knot_server.h"
#include "support/postgres_cluster.h"
#include "support/server_process.h"
#include "support/temp_dir.h"
#include "support/test_tsig_key.h"
#include "support/wait_until.h"

namespace lanbeam::test {
namespace {

using namespace std::chrono_literals;
using Strings = std::vector<std::string>;

const std::string& KEY_NAME = TEST_KEY_NAME;
const std::string& SECRET = TEST_KEY_SECRET;
const std::string LEADS = "DNS: this server holds the leader lease";

TEST(DnsLeader, TheOtherServerTakesOverFromAKilledLeaderAndTheZoneEndsExact) {
  SKIP_UNLESS_POSTGRES(cluster);
  const std::string database = cluster->create_database();
  KnotServer knot({{"lan.example.", {}}}, KEY_NAME, SECRET);
  ASSERT_TRUE(knot.start()) << knot.err();
  TempDir keys;
  const std::string dns = "[Dns]\nServer = " + knot.address() +
                          "\nZone = lan.example\nKeyFile = " + keys.write_file("dns.key", KEY_NAME + ":" + SECRET) +
                          "\n";
  const ServerProcess::Settings settings = {{"Auth", "none"}, {"Database", cluster->url(database)}};
  std::array<ServerProcess, 2> servers = {ServerProcess(settings), ServerProcess(settings)};
  for (auto& server : servers) {
    server.add_settings(dns);
    ASSERT_TRUE(server.start()) << server.err();
  }
  std::size_t leader = 0;
  ASSERT_TRUE(wait_until(
      [&] {
        for (std::size_t i = 0; i < servers.size(); ++i) {
          if (servers[i].err().find(LEADS) != std::string::npos) leader = i;
        }
        return servers[leader].err().find(LEADS) != std::string::npos;
      },
      20s, 50ms));
  const std::size_t survivor = 1 - leader;

  // Each host's reports go to both servers in turn; one the killed server
  // did not answer goes to the survivor. last[h] is the address of the host's
  // last report a server took ("ok" or "nochg").
  constexpr int HOSTS = 4, REPORTS = 60;
  std::array<std::atomic<bool>, 2> alive = {true, true};
  std::array<std::string, HOSTS> last;
  std::atomic<int> sent{0};
  std::vector<std::thread> senders;
  for (int h = 0; h < HOSTS; ++h) {
    senders.emplace_back([&, h] {
      for (int n = 1; n <= REPORTS; ++n) {
        const std::string address = "10." + std::to_string(h) + ".0." + std::to_string(n);
        const std::string target = "/update?host=host" + std::to_string(h) + "&inet=" + address;
        for (std::size_t attempt = 0; attempt < 4; ++attempt) {
          const std::size_t to = (static_cast<std::size_t>(n) + attempt) % 2;
          if (!alive[to]) continue;
          const HttpAnswer answer = http_get(servers[to].intake_port(), target);
          if (answer.status == 200 && (answer.body == "ok" || answer.body == "nochg")) {
            last[static_cast<std::size_t>(h)] = address;
            break;
          }
        }
        ++sent;
        std::this_thread::sleep_for(10ms);
      }
    });
  }
  ASSERT_TRUE(wait_until([&] { return sent >= HOSTS * REPORTS / 2; }, 60s, 5ms));
  // One leader at a time: the other has not published before the kill.
  EXPECT_EQ(servers[survivor].err().find(LEADS), std::string::npos) << servers[survivor].err();
  alive[leader] = false;
  servers[leader].child().signal(SIGKILL);
  const auto killed = std::chrono::steady_clock::now();
  const bool took_over = servers[survivor].child().wait_stderr(LEADS, 10s);
  const auto takeover = std::chrono::steady_clock::now() - killed;
  for (auto& sender : senders) sender.join();
  ASSERT_TRUE(took_over) << servers[survivor].err();
  std::cout << "takeover after the kill: " << std::chrono::duration_cast<std::chrono::milliseconds>(takeover).count()
            << " ms\n";

  // Every host's name holds exactly its last report's address, the store
  // agrees, and nothing waits in the outbox.
  for (int h = 0; h < HOSTS; ++h) {
    const std::string host = "host" + std::to_string(h);
    const std::string& expected = last[static_cast<std::size_t>(h)];
    ASSERT_FALSE(expected.empty()) << host << " had no report taken";
    EXPECT_TRUE(wait_until([&] { return knot.lookup(host + ".lan.example.", "A") == Strings{expected}; }, 20s, 50ms))
        << host << ".lan.example. holds " << testing::PrintToString(knot.lookup(host + ".lan.example.", "A"))
        << ", last reported " << expected << "\n"
        << servers[survivor].err();
    EXPECT_EQ(cluster->sql(database, "SELECT address FROM addresses WHERE host = '" + host + "'").out, expected + "\n");
  }
  EXPECT_TRUE(wait_until([&] { return cluster->sql(database, "SELECT count(*) FROM outbox").out == "0\n"; }, 10s));
}

}  // namespace
}  // namespace lanbeam::test
