// lanbeam-server on PostgreSQL: the built binary with Database set to a
// database of the test's own on the test process's throwaway cluster.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <csignal>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include "support/json_reader.h"
#include "support/postgres_cluster.h"
#include "support/server_process.h"
#include "support/temp_dir.h"
#include "support/wait_until.h"

namespace lanbeam::test {
namespace {

using namespace std::chrono_literals;

TEST(ServerOnPostgres, KeepsReportsInTheDatabaseAndNeverLogsItsPassword) {
  SKIP_UNLESS_POSTGRES(cluster);
  const std::string database = cluster->create_database();
  ServerProcess server({{"Auth", "none"}, {"Database", cluster->url(database, "s3cret-pw")}});
  ASSERT_TRUE(server.start()) << server.err();
  EXPECT_EQ(http_get(server.intake_port(), "/update?host=pc1&inet=10.0.0.1&inet=10.0.0.10").body, "ok");
  EXPECT_EQ(cluster->sql(database, "SELECT string_agg(address, ',' ORDER BY address) FROM addresses").out,
            "10.0.0.1,10.0.0.10\n");

  // Restarted, it knows the host from the database: the same report changes nothing.
  server.child().signal(SIGTERM);
  ASSERT_TRUE(server.child().wait_exit(20s));
  ASSERT_TRUE(server.start()) << server.err();
  EXPECT_EQ(http_get(server.intake_port(), "/update?host=pc1&inet=10.0.0.10&inet=10.0.0.1").body, "nochg");
  EXPECT_NE(server.err().find("1 known host(s) in postgresql://lanbeam:****@/" + database), std::string::npos)
      << server.err();
  EXPECT_EQ(server.err().find("s3cret"), std::string::npos) << server.err();
}

// Each host's addresses as a dashboard's JSON shows them ("" on a failure).
std::map<std::string, std::string> dashboard_hosts(std::uint16_t port) {
  std::map<std::string, std::string> hosts;
  const HttpAnswer answer = http_get(port, "/api/v1/hosts");
  if (answer.status != 200) return hosts;
  try {
    const Json document = parse_json(answer.body);
    for (const Json& host : document.at("hosts").array) {
      std::string inet;
      for (const Json& address : host.at("inet").array) inet += (inet.empty() ? "" : ",") + address.string;
      hosts[host.at("name").string] = inet;
    }
  } catch (const std::exception&) {
    hosts.clear();
  }
  return hosts;
}

// Two servers behind one database, each host's reports sent to both in
// turn (so that each server's memory of the host is always one report
// behind), and two hosts that only ever reach one of them.
TEST(ServerOnPostgres, TwoServersOnOneDatabaseKeepOneExactHistory) {
  SKIP_UNLESS_POSTGRES(cluster);
  const std::string database = cluster->create_database();
  const ServerProcess::Settings settings = {{"Auth", "none"}, {"Database", cluster->url(database)}};
  ServerProcess one(settings), other(settings);
  ASSERT_TRUE(one.start()) << one.err();
  ASSERT_TRUE(other.start()) << other.err();
  const std::array<std::uint16_t, 2> intake = {one.intake_port(), other.intake_port()};

  constexpr int HOSTS = 4, REPORTS = 60;
  // Report n of host h carries the address 10.h.0.n; acknowledged[h][n]
  // says whether it was answered "ok".
  std::array<std::array<std::atomic<bool>, REPORTS + 1>, HOSTS> acknowledged{};
  std::atomic<int> ok{0};
  std::vector<std::thread> senders;
  for (int h = 0; h < HOSTS; ++h) {
    senders.emplace_back([&, h] {
      for (int n = 1; n <= REPORTS; ++n) {
        const HttpAnswer a =
            http_get(intake[static_cast<std::size_t>(n % 2)], "/update?host=alt" + std::to_string(h) + "&inet=10." +
                                                                  std::to_string(h) + ".0." + std::to_string(n));
        if (a.status == 200 && a.body == "ok") {
          acknowledged[static_cast<std::size_t>(h)][static_cast<std::size_t>(n)] = true;
          ++ok;
        }
      }
    });
  }
  for (auto& t : senders) t.join();
  EXPECT_EQ(http_get(one.intake_port(), "/update?host=only-one&inet=10.9.0.1").body, "ok");
  EXPECT_EQ(http_get(other.intake_port(), "/update?host=only-other&inet=10.9.0.2").body, "ok");
  EXPECT_GT(ok, 0);

  // Every acknowledged report is in the history once; replayed in order,
  // the history never adds an address the host has or drops one it lacks,
  // and ends at the address the host's row holds.
  for (int h = 0; h < HOSTS; ++h) {
    const std::string host = "alt" + std::to_string(h);
    const ProcessResult rows =
        cluster->sql(database, "SELECT kind || ' ' || detail FROM history WHERE host = '" + host + "' ORDER BY id");
    ASSERT_EQ(rows.status, 0) << rows.err;
    std::set<std::string> present, ever;
    std::istringstream lines(rows.out);
    int first_seen = 0;
    for (std::string line; std::getline(lines, line);) {
      const std::string kind = line.substr(0, 1), detail = line.substr(2);
      if (kind == "0") {
        ++first_seen;
      } else if (kind == "1") {
        EXPECT_TRUE(present.insert(detail).second) << host << ": " << detail << " appeared twice\n" << rows.out;
        EXPECT_TRUE(ever.insert(detail).second) << host << ": " << detail << " appeared again\n" << rows.out;
      } else if (kind == "2") {
        EXPECT_EQ(present.erase(detail), 1u) << host << ": " << detail << " disappeared unseen\n" << rows.out;
      }
    }
    EXPECT_EQ(first_seen, 1) << host;
    for (int n = 1; n <= REPORTS; ++n) {
      if (!acknowledged[static_cast<std::size_t>(h)][static_cast<std::size_t>(n)]) continue;
      const std::string address = "inet 10." + std::to_string(h) + ".0." + std::to_string(n);
      EXPECT_EQ(ever.count(address), 1u) << host << ": acknowledged " << address << " not in the history";
    }
    ASSERT_EQ(present.size(), 1u) << rows.out;
    const std::string stored = cluster->sql(database, "SELECT address FROM addresses WHERE host = '" + host + "'").out;
    EXPECT_EQ("inet " + stored, *present.begin() + "\n");
  }

  // Each dashboard shows what the other took, within a bounded wait.
  for (const auto* server : {&one, &other}) {
    std::map<std::string, std::string> shown;
    const bool all = wait_until(
        [&] {
          shown = dashboard_hosts(server->dashboard_port());
          if (shown["only-one"] != "10.9.0.1" || shown["only-other"] != "10.9.0.2") return false;
          for (int h = 0; h < HOSTS; ++h) {
            const std::string host = "alt" + std::to_string(h);
            const std::string stored =
                cluster->sql(database, "SELECT address FROM addresses WHERE host = '" + host + "'").out;
            if (shown[host] + "\n" != stored) return false;
          }
          return true;
        },
        10s, 100ms);
    EXPECT_TRUE(all) << "dashboard on " << server->dashboard_port() << " shows " << shown.size() << " host(s)";
  }
}

TEST(ServerOnPostgres, RefusesToStartWhenTheDatabaseCannotBeReached) {
  TempDir nobody_listens;
  ServerProcess server({{"Database", "postgres://lanbeam:s3cret-pw@/lanbeam?host=" + nobody_listens.path()}});
  EXPECT_FALSE(server.start(20s));
  ASSERT_TRUE(server.child().wait_exit(20s));
  EXPECT_EQ(server.child().status(), 1);
  EXPECT_NE(server.err().find("cannot use the database: connecting to postgres://lanbeam:****@"), std::string::npos)
      << server.err();
  EXPECT_EQ(server.err().find("s3cret"), std::string::npos) << server.err();
}

}  // namespace
}  // namespace lanbeam::test
