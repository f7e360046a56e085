// lanbeam-server as a user runs it: the built binary with its own database
// and credentials, real lanbeam clients and raw requests on loopback, kill -9
// in the middle of a load, a disk that fills up, a database it must not touch.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstring>
#include <fstream>
#include <list>
#include <thread>

#include "support/example_host.h"
#include "support/lanbeam_launch.h"
#include "support/net_namespace.h"
#include "support/server_process.h"
#include "support/temp_dir.h"
#include "support/test_environment.h"
#include "support/wait_until.h"
#include "util/base64.h"

namespace lanbeam::test {
namespace {

using namespace std::chrono_literals;

// The query is used as it stands, so a caller must percent-encode whatever needs it.
std::string update(const std::string& query) { return "/update?" + query; }

TEST(ServerEndToEnd, LanbeamReportsAndTheInventoryShowsEveryAddress) {
  SKIP_UNLESS_ROOT("for network and mount namespaces");
  NetNamespace ns, peer;
  // An ASSERT inside a helper returns from that helper alone. This wrapper makes a failed set-up
  // end the test too.
  ASSERT_NO_FATAL_FAILURE(add_example_interface(ns, peer));
  ServerProcess server({}, ns.name());
  ASSERT_TRUE(server.start()) << server.err();
  // An empty secret means that the client was not added. It is checked before it is built into the
  // URL.
  const std::string secret = server.add_client("office", "pc1");
  ASSERT_FALSE(secret.empty());

  TempDir log_dir;
  Child lanbeam(lanbeam_process(
      LanbeamLaunch({"--url",
                     "http://office:" + secret + "@127.0.0.1:" + std::to_string(server.intake_port()) + "/update",
                     "--host", "pc1"})
          .with_env({"LANBEAM_LOG=debug"})
          .with_log_dir(log_dir.path())
          .in_netns(ns.name())));
  // The server's own line comes first, then the client's view of the same exchange. Once both are
  // seen the report has been handled, and the dashboard can be asked without polling.
  ASSERT_TRUE(server.child().wait_stderr("pc1 from 127.0.0.1: first seen", 20s)) << server.err() << lanbeam.err();
  ASSERT_TRUE(lanbeam.wait_stderr("status: 200", 10s)) << lanbeam.err();

  const auto json = ns.run_inside([&] { return http_get(server.dashboard_port(), "/api/v1/hosts/pc1").body; });
  // The result of run_inside may hold no value, so it is tested before it is dereferenced.
  ASSERT_TRUE(json);
  for (const char* expected : {"\"name\":\"pc1\"", "\"192.0.2.10\"", "\"2001:db8::1\"", "\"00:1a:2b:3c:4d:5e\"",
                               "\"version\":\"11.0.0\"", "\"credential\":\"office\"", "\"event\":\"first_seen\""}) {
    EXPECT_NE(json->find(expected), std::string::npos) << expected << " in " << *json;
  }
  const auto page = ns.run_inside([&] { return http_get(server.dashboard_port(), "/").body; });
  ASSERT_TRUE(page);
  EXPECT_NE(page->find("192.0.2.10"), std::string::npos) << *page;
}

// A client whose credential names other hosts is refused 403; it says so
// in its log, and its secret is in no log of either side, however verbose.
TEST(ServerEndToEnd, LanbeamReportingAHostItMayNotIsRefusedAndNoLogHoldsItsSecret) {
  SKIP_UNLESS_ROOT("for network and mount namespaces");
  NetNamespace ns, peer;
  ASSERT_NO_FATAL_FAILURE(add_example_interface(ns, peer));
  ServerProcess server({}, ns.name());
  // The level has to be set before start() for the process to run with it.
  server.set_log_level("trace");
  ASSERT_TRUE(server.start()) << server.err();
  // The credential is valid but covers hosts a and b, while the client reports c. That leads to
  // 403, an identified client without the right, and not to the 401 of an unknown one.
  const std::string secret = server.add_client("office", "a,b");
  ASSERT_FALSE(secret.empty());

  TempDir log_dir;
  Child lanbeam(lanbeam_process(
      LanbeamLaunch({"--url",
                     "http://office:" + secret + "@127.0.0.1:" + std::to_string(server.intake_port()) + "/update",
                     "--host", "c"})
          .with_env({"LANBEAM_LOG=trace"})
          .with_log_dir(log_dir.path())
          .in_netns(ns.name())));
  ASSERT_TRUE(lanbeam.wait_stderr("http status: 403", 20s)) << lanbeam.err() << server.err();
  ASSERT_TRUE(server.child().wait_stderr("client office may not report c", 10s)) << server.err();
  // Both processes are stopped and waited for before their logs are searched, so a line written
  // late cannot escape the check for the secret.
  lanbeam.signal(SIGTERM);
  ASSERT_TRUE(lanbeam.wait_exit(20s));
  server.child().signal(SIGTERM);
  ASSERT_TRUE(server.child().wait_exit(20s));

  const std::string client_log = read_file(log_dir.path() + "/lanbeam.log");
  EXPECT_NE(client_log.find("Failed to update DNS: http status: 403"), std::string::npos) << client_log;
  // Both ends ran at their most verbose level (trace, which passes the debug
  // records of the exchange), and the secret is in none of the forms it
  // travels in.
  EXPECT_NE(client_log.find("[DEBUG] (1) lanbeam: DNS update response: Err(StatusCode(403))"), std::string::npos)
      << client_log;
  EXPECT_NE(server.err().find("[DEBUG]"), std::string::npos) << server.err();
  // The secret travels as plain text in the client's URL and as Base64 of "name:secret" in the
  // Authorization field. A search for the first form alone would miss the second.
  for (const std::string& form : {secret, base64_encode("office:" + secret)}) {
    EXPECT_EQ(client_log.find(form), std::string::npos) << form << " in the client's log file";
    EXPECT_EQ(lanbeam.err().find(form), std::string::npos) << form << " on the client's standard error";
    EXPECT_EQ(server.err().find(form), std::string::npos) << form << " on the server's standard error";
  }
}

TEST(ServerEndToEnd, AnswersEveryFaultWithItsOwnStatus) {
  ServerProcess server;
  ASSERT_TRUE(server.start()) << server.err();
  const std::string secret = server.add_client("office", "pc1,pc2");
  ASSERT_FALSE(secret.empty());
  // basic_field yields a complete header line with its own line end, so the "\r\n" added after it
  // in the requests below is the blank line that closes the head.
  const std::string good = basic_field("office", secret);
  const std::uint16_t port = server.intake_port();
  std::string sixty_five_inets;
  for (int i = 1; i <= 65; ++i) sixty_five_inets += "&inet=10.0.1." + std::to_string(i);
  // `fields` must bring its own line ends. The last "\r\n" added here closes the head.
  const auto report_with = [](const std::string& fields) {
    return "GET /update?host=pc1 HTTP/1.1\r\nHost: x\r\nConnection: close\r\n" + fields + "\r\n";
  };
  struct Case {
    std::string name, request;
    int status;
    std::string body_has, field;
  };
  const std::vector<Case> cases = {
      {"no credentials", "GET /update?host=pc1 HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", 401, "",
       "WWW-Authenticate"},
      {"wrong secret",
       "GET /update?host=pc1 HTTP/1.1\r\nHost: x\r\nConnection: close\r\n" + basic_field("office", "nope") + "\r\n",
       401, "", "WWW-Authenticate"},
      {"unknown client",
       "GET /update?host=pc1 HTTP/1.1\r\nHost: x\r\nConnection: close\r\n" + basic_field("x", secret) + "\r\n", 401, "",
       ""},
      {"not Base64",
       "GET /update?host=pc1 HTTP/1.1\r\nHost: x\r\nConnection: close\r\nAuthorization: Basic ***\r\n\r\n", 401, "",
       ""},
      {"host of another", "GET /update?host=pc3 HTTP/1.1\r\nHost: x\r\nConnection: close\r\n" + good + "\r\n", 403,
       "pc3", ""},
      {"bad inet", "GET /update?host=pc1&inet=10.0.0.256 HTTP/1.1\r\nHost: x\r\nConnection: close\r\n" + good + "\r\n",
       400, "inet", ""},
      {"no host", "GET /update?inet=10.0.0.1 HTTP/1.1\r\nHost: x\r\nConnection: close\r\n" + good + "\r\n", 400, "host",
       ""},
      {"line break in host",
       "GET /update?host=pc1%0d%0aforged HTTP/1.1\r\nHost: x\r\nConnection: close\r\n" + good + "\r\n", 400, "host",
       ""},
      {"POST",
       "POST /update?host=pc1 HTTP/1.1\r\nHost: x\r\nConnection: close\r\nContent-Length: 3\r\n" + good + "\r\nabc",
       405, "", "Allow"},
      {"other path", "GET /elsewhere HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", 404, "", ""},
      {"DELETE", "DELETE /update?host=pc1 HTTP/1.1\r\nHost: x\r\nConnection: close\r\n" + good + "\r\n", 405, "",
       "Allow"},
      {"huge head",
       "GET /update?host=pc1 HTTP/1.1\r\nHost: x\r\nConnection: close\r\nX-Big: " + std::string(12000, 'a') +
           "\r\n\r\n",
       431, "", ""},
      {"request target above the head limit",
       "GET /update?host=pc1&pad=" + std::string(9000, 'a') + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n" + good +
           "\r\n",
       414, "", ""},
      {"request target far beyond what a connection holds",
       "GET /update?host=pc1&pad=" + std::string(40000, 'a') + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n" + good +
           "\r\n",
       414, "", ""},
      {"65 values of one key",
       "GET /update?host=pc1" + sixty_five_inets + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n" + good + "\r\n", 400,
       "inet", ""},
      {"changed", "GET /update?host=pc1&inet=10.0.0.1 HTTP/1.1\r\nHost: x\r\nConnection: close\r\n" + good + "\r\n",
       200, "ok", ""},
      {"same again",
       "GET /update?inet=10.0.0.1&host=PC1&x=y HTTP/1.1\r\nHost: x\r\nConnection: close\r\n" + good + "\r\n", 200,
       "nochg", ""},
      // Authorization fields that are no credentials. Each counts as a failed
      // attempt but one: with the three above, eight of the ten a source may
      // make before it is told to wait.
      {"Basic without a space", report_with("Authorization: Basic" + base64_encode("office:" + secret) + "\r\n"), 401,
       "", "WWW-Authenticate"},
      {"Basic without a token", report_with("Authorization: Basic\r\n"), 401, "", "WWW-Authenticate"},
      {"no colon", report_with("Authorization: Basic " + base64_encode("office" + secret) + "\r\n"), 401, "",
       "WWW-Authenticate"},
      {"empty field", report_with("Authorization: \r\n"), 401, "", "WWW-Authenticate"},
      {"another scheme", report_with("Authorization: Bearer " + secret + "\r\n"), 401, "", "WWW-Authenticate"},
      {"doubled field, both good", report_with(good + good), 401, "", "WWW-Authenticate"},
  };
  for (const auto& c : cases) {
    // The requests go out as raw text because several of them are malformed on purpose.
    const HttpAnswer answer = parse_http_answer(http_exchange(port, c.request));
    EXPECT_EQ(answer.status, c.status) << c.name << "\n" << answer.head;
    // An empty `body_has` or `field` means that the row makes no claim about that part of the
    // answer.
    if (!c.body_has.empty()) {
      EXPECT_NE(answer.body.find(c.body_has), std::string::npos) << c.name << ": " << answer.body;
    }
    if (!c.field.empty()) {
      EXPECT_FALSE(answer.field(c.field).empty()) << c.name << "\n" << answer.head;
    }
  }
  // A source that keeps failing is told to wait, even with good credentials.
  HttpAnswer answer;
  // Stops at the first 429. With ten failures allowed, the eleventh try would be refused even if
  // the table had used up none of them.
  for (int i = 0; i < 11 && answer.status != 429; ++i) {
    answer = http_get(port, update("host=pc2"), basic_field("office", "wrong"));
  }
  EXPECT_EQ(answer.status, 429) << answer.head;
  EXPECT_FALSE(answer.field("Retry-After").empty()) << answer.head;
  // The credentials are right this time, so the refusal must come from the state kept for the
  // source and not from checking the secret.
  EXPECT_EQ(http_get(port, update("host=pc2"), good).status, 429);

  // The whole log, once the server has stopped: every refusal is in it,
  // the refused value quoted (no forged line), and no secret.
  server.child().signal(SIGTERM);
  ASSERT_TRUE(server.child().wait_exit(20s));
  EXPECT_EQ(server.child().status(), 0) << server.err();
  EXPECT_NE(server.err().find("refused: wrong credentials"), std::string::npos) << server.err();
  // The request for "pc1%0d%0aforged" decodes to a line break followed by "forged". Logged
  // unquoted, it would begin a line of its own.
  EXPECT_EQ(server.err().find("\nforged"), std::string::npos) << server.err();
  // Covers the good requests and the malformed ones that carried the secret, such as the Bearer
  // row.
  EXPECT_EQ(server.err().find(secret), std::string::npos);
}

// Enough descriptors for `count` connections in this process and in the
// server it starts (which inherits the limit); false when the hard limit
// is lower.
bool descriptors_for(rlim_t count) {
  // The soft limit is what counts when a descriptor is opened, and a process may raise it up to
  // the hard limit without privileges. It has to be raised before the server is started, and it
  // stays raised for the rest of this test process.
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return false;
  if (limit.rlim_cur >= count) return true;
  if (limit.rlim_max < count) return false;
  limit.rlim_cur = count;
  return ::setrlimit(RLIMIT_NOFILE, &limit) == 0;
}

// Connections that say nothing, or a head trickled in a byte a second, hold
// no place for long and keep nobody else from being served.
TEST(ServerEndToEnd, IdleAndTricklingConnectionsNeitherBlockTheServiceNorOutstayTheIdleTimeout) {
  constexpr int IDLE = 1000;
  constexpr auto IDLE_TIMEOUT = 2s;
  // That is 2 * 1000 + 200 = 2200 descriptors. The check comes before the server is created
  // because the child takes over the limit in force when it starts.
  if (!descriptors_for(2 * IDLE + 200)) GTEST_SKIP() << "needs descriptors for " << IDLE << " connections";
  ServerProcess server(ServerProcess::Settings{{"Auth", "none"},
                                               {"IdleTimeout", "2"},
                                               {"MaxConnections", std::to_string(IDLE + 50)},
                                               {"MaxConnectionsPerAddress", std::to_string(IDLE + 50)}});
  ASSERT_TRUE(server.start()) << server.err();
  const std::uint16_t port = server.intake_port();

  std::vector<HeldConnection> idle;
  // Reserving up front keeps the open connections from being moved about as the vector grows.
  idle.reserve(IDLE);
  for (int i = 0; i < IDLE; ++i) {
    idle.emplace_back(port);
    ASSERT_TRUE(idle.back().connected()) << i;
  }
  HeldConnection trickle(port);
  const std::string head = "GET /update?host=slow&inet=10.0.0.9 HTTP/1.1\r\nHost: x\r\n\r\n";
  // The first byte starts the head, so this connection is in the middle of a request and not
  // merely idle.
  ASSERT_TRUE(trickle.send(head.substr(0, 1)));
  // Taken once all idle connections are open, so the deadline below counts from a moment when even
  // the youngest of them existed.
  const auto opened = std::chrono::steady_clock::now();

  // A new client is served while all of them are open.
  const HttpAnswer report = http_get(port, update("host=pc1&inet=10.0.0.1"));
  EXPECT_EQ(report.status, 200) << report.head;
  EXPECT_EQ(report.body, "ok");
  int closed_early = 0;
  // A wait of 0 ms just looks at the present state. Any real wait, multiplied by 1000 connections,
  // would outlast the timeout being tested.
  for (HeldConnection& c : idle) closed_early += c.closed_by_server(0ms) ? 1 : 0;
  EXPECT_EQ(closed_early, 0) << "idle connections closed before their time";

  // One byte a second never lets the idle timeout strike; the head as a
  // whole still has to arrive within it.
  std::size_t sent = 1;
  bool cut = false;
  // The wait of up to one second for the close also paces the bytes. With a timeout of 2 s the cut
  // should come after two or three bytes. The bound of 10 ends the loop if the server never cuts.
  while (!cut && sent < head.size() && sent < 10) {
    cut = trickle.closed_by_server(1s);
    if (!cut) {
      ASSERT_TRUE(trickle.send(head.substr(sent++, 1)));
      EXPECT_EQ(http_get(port, update("host=pc2&inet=10.0.0.2")).status, 200) << "served meanwhile";
    }
  }
  EXPECT_TRUE(cut) << "a head trickled in a byte a second still holds its connection after " << sent << " bytes";
  // Five bytes stand for about four seconds, twice the timeout, which leaves slack for a slow
  // machine.
  EXPECT_LE(sent, 5u);

  // Every idle one is closed once the timeout has passed, none long after.
  for (HeldConnection& c : idle) {
    // All connections share one deadline, 12 s after `opened`, so the loop as a whole is bounded
    // and not each wait by itself. Five seconds in, 7 s are left. Once the deadline has passed the
    // value turns negative, and the clamp to 0 ms below still gives each remaining connection one
    // look.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(opened + IDLE_TIMEOUT + 10s -
                                                                            std::chrono::steady_clock::now());
    ASSERT_TRUE(c.closed_by_server(std::max(left, 0ms))) << "an idle connection outlived its timeout";
  }
  // "nochg" shows that the server still serves after closing them all and still knows the address
  // reported at the start.
  EXPECT_EQ(http_get(port, update("host=pc1&inet=10.0.0.1")).body, "nochg");
}

// Past MaxConnectionsPerAddress (100 unless set), one address's further
// connections are closed at once while another address is still served.
// The server accepts on more than one thread, so which of the connections
// opened at once is the one past the share is not known: exactly one of
// them is closed.
TEST(ServerEndToEnd, OneAddressCannotTakeMoreThanItsShareOfConnections) {
  struct Case {
    ServerProcess::Settings settings;
    std::size_t share;
  };
  for (const Case& c :
       {Case{{{"Auth", "none"}}, 100}, Case{{{"Auth", "none"}, {"MaxConnectionsPerAddress", "5"}}, 5}}) {
    SCOPED_TRACE(c.share);
    ServerProcess server(c.settings);
    ASSERT_TRUE(server.start()) << server.err();
    const std::uint16_t port = server.intake_port();
    const std::string report = "GET /update?host=pc1&inet=10.0.0.1 HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
    std::list<HeldConnection> held;  // one is taken out from the middle
    // Opens one connection more than allowed: 101 with the default, 6 with a share of 5.
    for (std::size_t i = 0; i < c.share + 1; ++i) {
      held.emplace_back(port);
      // Connecting can succeed even for the one past the share, because the kernel completes the
      // handshake before the server accepts and closes it. A refusal therefore shows as an early
      // close and not as a failed connect.
      ASSERT_TRUE(held.back().connected()) << i;
    }
    // Finds the first connection the server has closed, or end() if there is none. At 1 ms each, a
    // pass over 101 connections takes about a tenth of a second.
    const auto closed = [&] {
      return std::find_if(held.begin(), held.end(), [](HeldConnection& h) { return h.closed_by_server(1ms); });
    };
    auto extra = held.end();
    // The predicate also stores what it found, so `extra` points at the closed connection as soon
    // as the wait succeeds.
    ASSERT_TRUE(wait_until([&] { return (extra = closed()) != held.end(); }, 10s)) << "no connection was closed";
    // What remains is exactly the allowed number of open connections. The next request from this
    // address is therefore again one too many.
    held.erase(extra);
    EXPECT_TRUE(closed() == held.end()) << "more than one connection was closed";
    const HttpAnswer refused = parse_http_answer(http_exchange(port, report));
    // Status 0 stands for no HTTP answer at all: the connection is dropped, not refused with an
    // error page.
    EXPECT_EQ(refused.status, 0) << "a connection beyond the share of 127.0.0.1 was served:\n" << refused.head;

    const HttpAnswer other = parse_http_answer(http_exchange(port, report, 10s, "127.0.0.2"));
    EXPECT_EQ(other.status, 200) << other.head;

    // A place given back is taken again.
    held.pop_back();
    EXPECT_TRUE(wait_until([&] { return parse_http_answer(http_exchange(port, report)).status == 200; }, 10s));
  }
}

TEST(ServerEndToEnd, AnUnknownSettingIsOneWarningAndTheServerStarts) {
  ServerProcess server(ServerProcess::Settings{{"Auth", "none"}, {"SettingOfANewerServer", "7"}});
  ASSERT_TRUE(server.start()) << server.err();
  EXPECT_EQ(http_get(server.intake_port(), update("host=pc1")).body, "ok");
  server.child().signal(SIGTERM);
  ASSERT_TRUE(server.child().wait_exit(20s));
  const std::string err = server.err();
  // The text contains a line number, so it depends on how ServerProcess lays out the configuration
  // file. A setting placed ahead of this one would change it.
  const std::string warning =
      "[WARN] " + server.config_path() + " line 3: unknown key \"SettingOfANewerServer\" in [Server], ignored\n";
  const auto at = err.find(warning);
  EXPECT_NE(at, std::string::npos) << err;
  // The search starts behind the first warning, so a hit can only be a repetition.
  EXPECT_EQ(err.find("SettingOfANewerServer", at + warning.size()), std::string::npos) << "said once only:\n" << err;
}

TEST(ServerEndToEnd, ADashboardOffLoopbackIsForAdministratorsOnly) {
  // Port 0 lets the system choose a free port, which dashboard_port() then reports.
  ServerProcess server(ServerProcess::Settings{{"Dashboard", "0.0.0.0:0"}});
  ASSERT_TRUE(server.start()) << server.err();
  const std::string client = server.add_client("office", "pc1");
  ASSERT_EQ(server.command({"add-admin", "root"}).status, 0);
  const auto added = server.command({"add-admin", "ops"});
  const auto at = added.out.find('\n');
  ASSERT_NE(at, std::string::npos) << added.out;
  // The command prints the password on the line after its first one. The 40 characters are taken
  // by position, so a change to that output breaks the logins below.
  const std::string password = added.out.substr(at + 1, 40);
  const std::uint16_t port = server.dashboard_port();

  EXPECT_EQ(http_get(port, "/").status, 401);
  // The credential is valid for reporting, yet the dashboard answers 401 as it does to a stranger.
  EXPECT_EQ(http_get(port, "/api/v1/hosts", basic_field("office", client)).status, 401);  // a client reports only
  EXPECT_EQ(http_get(port, "/api/v1/hosts", basic_field("ops", password)).status, 200);
  EXPECT_EQ(http_get(port, "/healthz").status, 200);  // for load balancers, says nothing

  // Failed logins count against the reader behind the proxy, not the proxy.
  HttpAnswer answer;
  for (int i = 0; i < 11 && answer.status != 429; ++i) {
    answer = http_get(port, "/", "X-Forwarded-For: 198.51.100.1\r\n" + basic_field("ops", "wrong"));
  }
  EXPECT_EQ(answer.status, 429);
  EXPECT_EQ(http_get(port, "/", "X-Forwarded-For: 198.51.100.2\r\n" + basic_field("ops", password)).status, 200);
}

TEST(ServerEndToEnd, OpenModeTakesReportsWithoutCredentials) {
  ServerProcess server(ServerProcess::Settings{{"Auth", "none"}});
  ASSERT_TRUE(server.start()) << server.err();
  // The address is sent in upper case with zero groups written out, and is expected back in its
  // canonical form, 2001:db8::1.
  EXPECT_EQ(http_get(server.intake_port(), update("host=pc9&inet6=2001:DB8:0:0::1")).body, "ok");
  const HttpAnswer host = http_get(server.dashboard_port(), "/api/v1/hosts/pc9");
  EXPECT_NE(host.body.find("\"2001:db8::1\""), std::string::npos) << host.body;
  // A report taken without credentials is recorded with an explicit null, not with an empty name.
  EXPECT_NE(host.body.find("\"credential\":null"), std::string::npos) << host.body;
}

TEST(ServerEndToEnd, EveryAcknowledgedReportSurvivesKill9) {
  ServerProcess server(ServerProcess::Settings{{"Auth", "none"}});
  ASSERT_TRUE(server.start()) << server.err();
  const std::uint16_t port = server.intake_port();
  constexpr int HOSTS = 8;
  // Each report of a host carries a higher number in its address; what was
  // acknowledged "ok" is the least the database must hold after the kill.
  std::array<std::atomic<int>, HOSTS> acknowledged{};
  std::atomic<bool> go_on{true};
  std::atomic<int> answered{0};
  std::vector<std::thread> senders;
  for (int h = 0; h < HOSTS; ++h) {
    senders.emplace_back([&, h] {
      // The bound keeps the address valid: 59999 / 256 is 234, still within one octet. For n = 300
      // the last two octets are 1 and 44, since 256 + 44 = 300.
      for (int n = 1; go_on && n < 60000; ++n) {
        const std::string inet =
            "10." + std::to_string(h) + "." + std::to_string(n / 256) + "." + std::to_string(n % 256);
        const HttpAnswer a = http_get(port, update("host=h" + std::to_string(h) + "&inet=" + inet));
        // Noted only after the answer has arrived, so the number never runs ahead of what the
        // server has confirmed.
        if (a.status == 200 && a.body == "ok") acknowledged[h] = n;
        if (a.status == 0) return;  // the server is gone
        ++answered;
      }
    });
  }
  // Waits until 400 reports have been answered, so the kill falls into a running load and not into
  // start-up.
  ASSERT_TRUE(wait_until([&] { return answered >= 400; }, 60s));
  // The kill comes before `go_on` is cleared, so the senders are still reporting when the server
  // dies. Their next request gets status 0 and ends them.
  server.child().kill();  // SIGKILL to the server alone
  go_on = false;
  // After the joins nothing writes to `acknowledged` any more, so the values compared below are
  // final.
  for (auto& t : senders) t.join();

  ASSERT_TRUE(server.start()) << server.err();
  for (int h = 0; h < HOSTS; ++h) {
    const HttpAnswer a = http_get(server.dashboard_port(), "/api/v1/hosts/h" + std::to_string(h));
    ASSERT_EQ(a.status, 200) << h;
    // "inet":["10.H.A.B"]
    const auto at = a.body.find("\"inet\":[\"10.");
    ASSERT_NE(at, std::string::npos) << a.body;
    unsigned hh = 0, hi = 0, lo = 0;
    // Picks the last three octets out of the JSON. A result other than 3 means that the address
    // did not have the expected form.
    ASSERT_EQ(std::sscanf(a.body.c_str() + at, "\"inet\":[\"10.%u.%u.%u\"", &hh, &hi, &lo), 3) << a.body;
    // At least, not equal: the server may have stored a report and been killed before its answer
    // got out. With 300 acknowledged, 10.h.1.45 in the database is 1 * 256 + 45 = 301 and passes,
    // while 299 would be a lost report.
    EXPECT_GE(static_cast<int>(hi * 256 + lo), acknowledged[h].load()) << "host h" << h;
  }
}

TEST(ServerEndToEnd, StopsOnSigtermAfterStoringWhatItKnows) {
  ServerProcess server(ServerProcess::Settings{{"Auth", "none"}});
  ASSERT_TRUE(server.start()) << server.err();
  EXPECT_EQ(http_get(server.intake_port(), update("host=pc1&inet=10.0.0.1")).body, "ok");
  std::this_thread::sleep_for(1100ms);  // a later second, so the last-seen time moves
  EXPECT_EQ(http_get(server.intake_port(), update("host=pc1&inet=10.0.0.1")).body, "nochg");
  // Taken before the stop, so it shows the last-seen time as the running server knows it,
  // including the move made by the "nochg" report. The restarted server must show the same.
  const std::string seen = http_get(server.dashboard_port(), "/api/v1/hosts/pc1").body;
  server.child().signal(SIGTERM);
  ASSERT_TRUE(server.child().wait_exit(20s));
  EXPECT_EQ(server.child().status(), 0) << server.err();
  EXPECT_NE(server.err().find("stopped"), std::string::npos) << server.err();

  ASSERT_TRUE(server.start()) << server.err();
  const std::string after = http_get(server.dashboard_port(), "/api/v1/hosts/pc1").body;
  // Cuts a fixed 35 characters from the key onwards, enough to compare two answers without parsing
  // the JSON. A missing key gives an empty string.
  const auto last_seen = [](const std::string& json) {
    const auto at = json.find("\"last_seen\":");
    return at == std::string::npos ? std::string() : json.substr(at, 35);
  };
  // Without this check two answers that both lack the key would compare as equal.
  EXPECT_FALSE(last_seen(seen).empty()) << seen;
  EXPECT_EQ(last_seen(after), last_seen(seen));
}

TEST(ServerEndToEnd, RefusesToStartOnAFileThatIsNoDatabaseOfItsAndLeavesItAlone) {
  ServerProcess server;
  const std::string junk = "this is not a database, but someone's notes\n" + std::string(5000, 'x');
  { std::ofstream(server.database_path(), std::ios::binary) << junk; }
  // Here start() has to fail. The exit is then awaited, so the status, the message and the file
  // are all looked at after the process is gone.
  EXPECT_FALSE(server.start(10s));
  ASSERT_TRUE(server.child().wait_exit(10s));
  EXPECT_EQ(server.child().status(), 1);
  EXPECT_NE(server.err().find("cannot use the database"), std::string::npos) << server.err();
  // A byte for byte comparison, so even a header written at the front or a truncated tail would
  // show.
  EXPECT_EQ(read_file(server.database_path()), junk);
}

TEST(ServerEndToEnd, AFullDiskAnswers503AndTheServerRecoversWhenThereIsRoomAgain) {
  SKIP_UNLESS_ROOT("to mount a small file system");
  TempDir disk;
  ASSERT_EQ(::mount("tmpfs", disk.path().c_str(), "tmpfs", 0, "size=2m"), 0) << std::strerror(errno);
  // Unmounts when the test ends, also when an ASSERT leaves it early. Its place matters: locals
  // are destroyed in reverse order, so the server goes first, then the mount, then the directory
  // under it. MNT_DETACH lets the unmount succeed even while something still uses the file system.
  struct Unmount {
    std::string path;
    ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
  } unmount{disk.path()};
  ServerProcess server(ServerProcess::Settings{{"Auth", "none"}, {"Database", disk.path() + "/lanbeam.db"}});
  ASSERT_TRUE(server.start()) << server.err();
  // Stored while there is room, so the last line of the test can check that this host outlived the
  // full disk.
  ASSERT_EQ(http_get(server.intake_port(), update("host=pc1&inet=10.0.0.1")).body, "ok");

  // Fill the disk to the last byte.
  {
    std::ofstream filler(disk.path() + "/filler", std::ios::binary);
    const std::string block(4096, 'f');
    // Offers up to 1024 * 4096 bytes, 4 MiB for a file system of 2 MiB, so a write must fail and
    // end the loop early. The enclosing block then closes the file.
    for (int i = 0; i < 1024 && filler.write(block.data(), block.size()); ++i) {
    }
  }
  int status = 0;
  // One report may not be enough, since space the database already holds can take in a few more.
  // Each try names a new host, so there is something to store every time, and n % 250 keeps the
  // last octet valid.
  for (int n = 2; n < 200 && status != 503; ++n) {
    status = http_get(server.intake_port(),
                      update("host=pc" + std::to_string(n) + "&inet=10.0.0." + std::to_string(n % 250)))
                 .status;
  }
  ASSERT_EQ(status, 503) << server.err();
  // The health check must turn to 503 along with the reports, so that whoever polls it notices
  // too.
  EXPECT_EQ(http_get(server.dashboard_port(), "/healthz").status, 503);
  EXPECT_TRUE(server.child().wait_stderr("could not store", 10s)) << server.err();

  // The filler was closed at the end of its block, so removing its name frees the space at once.
  ASSERT_EQ(::unlink((disk.path() + "/filler").c_str()), 0);
  // The same process has to take this report: there is no restart between the full disk and the
  // recovery.
  EXPECT_EQ(http_get(server.intake_port(), update("host=pc300&inet=10.0.1.1")).body, "ok");
  EXPECT_EQ(http_get(server.dashboard_port(), "/healthz").status, 200);
  EXPECT_EQ(http_get(server.dashboard_port(), "/api/v1/hosts/pc1").status, 200);
}

}  // namespace
}  // namespace lanbeam::test
