// lanbeam-server as a user runs it: the built binary with its own database
// and credentials, real lanbeam clients and raw requests on loopback, kill -9
// in the middle of a load, a disk that fills up, a database it must not touch.
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <atomic>
#include <csignal>
#include <cstring>
#include <fstream>
#include <map>
#include <thread>

#include "support/example_host.h"
#include "support/lanbeam_launch.h"
#include "support/net_namespace.h"
#include "support/server_process.h"
#include "support/temp_dir.h"
#include "support/test_environment.h"
#include "support/wait_until.h"

namespace lanbeam::test {
namespace {

using namespace std::chrono_literals;

std::string update(const std::string& query) { return "/update?" + query; }

TEST(ServerEndToEnd, LanbeamReportsAndTheInventoryShowsEveryAddress) {
  SKIP_UNLESS_ROOT("for network and mount namespaces");
  NetNamespace ns, peer;
  ASSERT_NO_FATAL_FAILURE(add_example_interface(ns, peer));
  ServerProcess server({}, ns.name());
  ASSERT_TRUE(server.start()) << server.err();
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
  ASSERT_TRUE(server.child().wait_stderr("pc1 from 127.0.0.1: first seen", 20s)) << server.err() << lanbeam.err();
  ASSERT_TRUE(lanbeam.wait_stderr("status: 200", 10s)) << lanbeam.err();

  const auto json = ns.run_inside([&] { return http_get(server.dashboard_port(), "/api/v1/hosts/pc1").body; });
  ASSERT_TRUE(json);
  for (const char* expected : {"\"name\":\"pc1\"", "\"192.0.2.10\"", "\"2001:db8::1\"", "\"00:1a:2b:3c:4d:5e\"",
                               "\"version\":\"11.0.0\"", "\"credential\":\"office\"", "\"event\":\"first_seen\""}) {
    EXPECT_NE(json->find(expected), std::string::npos) << expected << " in " << *json;
  }
  const auto page = ns.run_inside([&] { return http_get(server.dashboard_port(), "/").body; });
  ASSERT_TRUE(page);
  EXPECT_NE(page->find("192.0.2.10"), std::string::npos) << *page;
}

TEST(ServerEndToEnd, AnswersEveryFaultWithItsOwnStatus) {
  ServerProcess server;
  ASSERT_TRUE(server.start()) << server.err();
  const std::string secret = server.add_client("office", "pc1,pc2");
  ASSERT_FALSE(secret.empty());
  const std::string good = basic_field("office", secret);
  const std::uint16_t port = server.intake_port();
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
      {"huge head",
       "GET /update?host=pc1 HTTP/1.1\r\nHost: x\r\nConnection: close\r\nX-Big: " + std::string(12000, 'a') +
           "\r\n\r\n",
       431, "", ""},
      {"changed", "GET /update?host=pc1&inet=10.0.0.1 HTTP/1.1\r\nHost: x\r\nConnection: close\r\n" + good + "\r\n",
       200, "ok", ""},
      {"same again",
       "GET /update?inet=10.0.0.1&host=PC1&x=y HTTP/1.1\r\nHost: x\r\nConnection: close\r\n" + good + "\r\n", 200,
       "nochg", ""},
  };
  for (const auto& c : cases) {
    const HttpAnswer answer = parse_http_answer(http_exchange(port, c.request));
    EXPECT_EQ(answer.status, c.status) << c.name << "\n" << answer.head;
    if (!c.body_has.empty()) {
      EXPECT_NE(answer.body.find(c.body_has), std::string::npos) << c.name << ": " << answer.body;
    }
    if (!c.field.empty()) {
      EXPECT_FALSE(answer.field(c.field).empty()) << c.name << "\n" << answer.head;
    }
  }
  // A source that keeps failing is told to wait, even with good credentials.
  HttpAnswer answer;
  for (int i = 0; i < 11 && answer.status != 429; ++i) {
    answer = http_get(port, update("host=pc2"), basic_field("office", "wrong"));
  }
  EXPECT_EQ(answer.status, 429) << answer.head;
  EXPECT_FALSE(answer.field("Retry-After").empty()) << answer.head;
  EXPECT_EQ(http_get(port, update("host=pc2"), good).status, 429);

  // The whole log, once the server has stopped: every refusal is in it,
  // the refused value quoted (no forged line), and no secret.
  server.child().signal(SIGTERM);
  ASSERT_TRUE(server.child().wait_exit(20s));
  EXPECT_NE(server.err().find("refused: wrong credentials"), std::string::npos) << server.err();
  EXPECT_EQ(server.err().find("\nforged"), std::string::npos) << server.err();
  EXPECT_EQ(server.err().find(secret), std::string::npos);
}

TEST(ServerEndToEnd, ADashboardOffLoopbackIsForAdministratorsOnly) {
  ServerProcess server(ServerProcess::Settings{{"Dashboard", "0.0.0.0:0"}});
  ASSERT_TRUE(server.start()) << server.err();
  const std::string client = server.add_client("office", "pc1");
  ASSERT_EQ(server.command({"add-admin", "root"}).status, 0);
  const auto added = server.command({"add-admin", "ops"});
  const auto at = added.out.find('\n');
  ASSERT_NE(at, std::string::npos) << added.out;
  const std::string password = added.out.substr(at + 1, 40);
  const std::uint16_t port = server.dashboard_port();

  EXPECT_EQ(http_get(port, "/").status, 401);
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
  EXPECT_EQ(http_get(server.intake_port(), update("host=pc9&inet6=2001:DB8:0:0::1")).body, "ok");
  const HttpAnswer host = http_get(server.dashboard_port(), "/api/v1/hosts/pc9");
  EXPECT_NE(host.body.find("\"2001:db8::1\""), std::string::npos) << host.body;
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
      for (int n = 1; go_on && n < 60000; ++n) {
        const std::string inet =
            "10." + std::to_string(h) + "." + std::to_string(n / 256) + "." + std::to_string(n % 256);
        const HttpAnswer a = http_get(port, update("host=h" + std::to_string(h) + "&inet=" + inet));
        if (a.status == 200 && a.body == "ok") acknowledged[h] = n;
        if (a.status == 0) return;  // the server is gone
        ++answered;
      }
    });
  }
  ASSERT_TRUE(wait_until([&] { return answered >= 400; }, 60s));
  server.child().kill();  // SIGKILL to the server alone
  go_on = false;
  for (auto& t : senders) t.join();

  ASSERT_TRUE(server.start()) << server.err();
  for (int h = 0; h < HOSTS; ++h) {
    const HttpAnswer a = http_get(server.dashboard_port(), "/api/v1/hosts/h" + std::to_string(h));
    ASSERT_EQ(a.status, 200) << h;
    // "inet":["10.H.A.B"]
    const auto at = a.body.find("\"inet\":[\"10.");
    ASSERT_NE(at, std::string::npos) << a.body;
    unsigned hh = 0, hi = 0, lo = 0;
    ASSERT_EQ(std::sscanf(a.body.c_str() + at, "\"inet\":[\"10.%u.%u.%u\"", &hh, &hi, &lo), 3) << a.body;
    EXPECT_GE(static_cast<int>(hi * 256 + lo), acknowledged[h].load()) << "host h" << h;
  }
}

TEST(ServerEndToEnd, StopsOnSigtermAfterStoringWhatItKnows) {
  ServerProcess server(ServerProcess::Settings{{"Auth", "none"}});
  ASSERT_TRUE(server.start()) << server.err();
  EXPECT_EQ(http_get(server.intake_port(), update("host=pc1&inet=10.0.0.1")).body, "ok");
  std::this_thread::sleep_for(1100ms);  // a later second, so the last-seen time moves
  EXPECT_EQ(http_get(server.intake_port(), update("host=pc1&inet=10.0.0.1")).body, "nochg");
  const std::string seen = http_get(server.dashboard_port(), "/api/v1/hosts/pc1").body;
  server.child().signal(SIGTERM);
  ASSERT_TRUE(server.child().wait_exit(20s));
  EXPECT_EQ(server.child().status(), 0) << server.err();
  EXPECT_NE(server.err().find("stopped"), std::string::npos) << server.err();

  ASSERT_TRUE(server.start()) << server.err();
  const std::string after = http_get(server.dashboard_port(), "/api/v1/hosts/pc1").body;
  const auto last_seen = [](const std::string& json) {
    const auto at = json.find("\"last_seen\":");
    return at == std::string::npos ? std::string() : json.substr(at, 35);
  };
  EXPECT_FALSE(last_seen(seen).empty()) << seen;
  EXPECT_EQ(last_seen(after), last_seen(seen));
}

TEST(ServerEndToEnd, RefusesToStartOnAFileThatIsNoDatabaseOfItsAndLeavesItAlone) {
  ServerProcess server;
  const std::string junk = "this is not a database, but someone's notes\n" + std::string(5000, 'x');
  { std::ofstream(server.database_path(), std::ios::binary) << junk; }
  EXPECT_FALSE(server.start(10s));
  ASSERT_TRUE(server.child().wait_exit(10s));
  EXPECT_EQ(server.child().status(), 1);
  EXPECT_NE(server.err().find("cannot use the database"), std::string::npos) << server.err();
  EXPECT_EQ(read_file(server.database_path()), junk);
}

TEST(ServerEndToEnd, AFullDiskAnswers503AndTheServerRecoversWhenThereIsRoomAgain) {
  SKIP_UNLESS_ROOT("to mount a small file system");
  TempDir disk;
  ASSERT_EQ(::mount("tmpfs", disk.path().c_str(), "tmpfs", 0, "size=2m"), 0) << std::strerror(errno);
  struct Unmount {
    std::string path;
    ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
  } unmount{disk.path()};
  ServerProcess server(ServerProcess::Settings{{"Auth", "none"}, {"Database", disk.path() + "/lanbeam.db"}});
  ASSERT_TRUE(server.start()) << server.err();
  ASSERT_EQ(http_get(server.intake_port(), update("host=pc1&inet=10.0.0.1")).body, "ok");

  // Fill the disk to the last byte.
  {
    std::ofstream filler(disk.path() + "/filler", std::ios::binary);
    const std::string block(4096, 'f');
    for (int i = 0; i < 1024 && filler.write(block.data(), block.size()); ++i) {
    }
  }
  int status = 0;
  for (int n = 2; n < 200 && status != 503; ++n) {
    status = http_get(server.intake_port(),
                      update("host=pc" + std::to_string(n) + "&inet=10.0.0." + std::to_string(n % 250)))
                 .status;
  }
  ASSERT_EQ(status, 503) << server.err();
  EXPECT_EQ(http_get(server.dashboard_port(), "/healthz").status, 503);
  EXPECT_TRUE(server.child().wait_stderr("could not store", 10s)) << server.err();

  ASSERT_EQ(::unlink((disk.path() + "/filler").c_str()), 0);
  EXPECT_EQ(http_get(server.intake_port(), update("host=pc300&inet=10.0.1.1")).body, "ok");
  EXPECT_EQ(http_get(server.dashboard_port(), "/healthz").status, 200);
  EXPECT_EQ(http_get(server.dashboard_port(), "/api/v1/hosts/pc1").status, 200);
}

}  // namespace
}  // namespace lanbeam::test
