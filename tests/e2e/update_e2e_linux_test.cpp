// The whole program doing its job: the built binary, real update servers on
// loopback inside network namespaces the tests make, and its log file.
#include <gtest/gtest.h>

#include "support/example_host.h"
#include "support/lanbeam_launch.h"
#include "support/loopback_server.h"
#include "support/net_namespace.h"
#include "support/temp_dir.h"
#include "support/test_environment.h"

namespace lanbeam::test {
namespace {

using std::chrono::seconds;

const LoopbackServer::Handler OK_WITH_BODY = always(raw("HTTP/1.1 200 OK\r\ncontent-length: 2\r\n\r\nok"));
const LoopbackServer::Handler NOT_FOUND = always(reply("HTTP/1.1 404 Not Found"));

// lanbeam inside `ns`, with a private /lanbeam for its log file.
class Lanbeam {
 public:
  Lanbeam(const NetNamespace& ns, std::vector<std::string> args, std::string level = "debug")
      : child_(lanbeam_process(LanbeamLaunch(std::move(args))
                                   .with_env({"LANBEAM_LOG=" + level})
                                   .with_log_dir(log_dir_.path())
                                   .in_netns(ns.name()))) {}
  Child& child() { return child_; }
  std::string log_file() const { return read_file(log_dir_.path() + "/lanbeam.log"); }

 private:
  TempDir log_dir_;
  Child child_;
};

TEST(UpdateEndToEnd, SendsEveryAddressInOneRequestByteForByte) {
  SKIP_UNLESS_ROOT("for network and mount namespaces");
  NetNamespace ns, peer;
  ASSERT_NO_FATAL_FAILURE(add_example_interface(ns, peer));
  LoopbackServer server(OK_WITH_BODY, ns.name());
  const std::string port = std::to_string(server.port());
  Lanbeam lanbeam(ns, {"--url", "http://127.0.0.1:" + port + "/update", "--host", "pc1"});
  ASSERT_TRUE(server.wait_requests(1, seconds(10))) << lanbeam.child().err();
  EXPECT_EQ(server.requests()[0], example_request(port));
  ASSERT_TRUE(lanbeam.child().wait_stderr("body: Body })", seconds(5))) << lanbeam.child().err();
  EXPECT_NE(lanbeam.log_file().find("[(\"inet\", \"192.0.2.10\"), (\"inet6\", \"2001:db8::1\"), "
                                    "(\"ether\", \"00:1a:2b:3c:4d:5e\")]"),
            std::string::npos)
      << lanbeam.log_file();
  EXPECT_NE(lanbeam.log_file().find("DNS update response: Ok(Response { status: 200, version: HTTP/1.1, "
                                    "headers: {\"content-length\": \"2\"}, body: Body })"),
            std::string::npos)
      << lanbeam.log_file();
}

TEST(UpdateEndToEnd, BuildsTheRequestFromTheBaseUrl) {
  SKIP_UNLESS_ROOT("for network and mount namespaces");
  NetNamespace ns;  // loopback only: the report is empty
  LoopbackServer server(OK_WITH_BODY, ns.name(), 80);
  LoopbackServer other_port(OK_WITH_BODY, ns.name(), 8443);
  const struct {
    std::string url, host, request_head;
  } cases[] = {
      {"http://127.0.0.1/update?a=1", "pc1", "GET /update?a=1&host=pc1&version=11.0.0 HTTP/1.1\r\n"},
      {"http://127.0.0.1/update?", "pc1", "GET /update?host=pc1&version=11.0.0 HTTP/1.1\r\n"},
      {"http://127.0.0.1/update#frag", "pc1", "GET /update?host=pc1&version=11.0.0 HTTP/1.1\r\n"},
      {"http://127.0.0.1", "my pc", "GET /?host=my+pc&version=11.0.0 HTTP/1.1\r\n"},
      {"http://127.0.0.1/", "b\xc3\xbcro", "GET /?host=b%C3%BCro&version=11.0.0 HTTP/1.1\r\n"},
      {"HTTP://127.0.0.1:80/x", "pc1", "GET /x?host=pc1&version=11.0.0 HTTP/1.1\r\n"},
  };
  std::size_t expected = 0;
  for (const auto& c : cases) {
    Lanbeam lanbeam(ns, {"--url", c.url, "--host", c.host});
    ASSERT_TRUE(server.wait_requests(++expected, seconds(10))) << c.url << "\n" << lanbeam.child().err();
    const std::string request = server.requests().back();
    EXPECT_TRUE(request.starts_with(c.request_head)) << c.url << "\n" << request;
    EXPECT_NE(request.find("\r\nhost: 127.0.0.1\r\n"), std::string::npos) << c.url << "\n" << request;
  }

  Lanbeam with_port(ns, {"--url", "http://user:pa%20ss@127.0.0.1:8443/u", "--host", "pc1"});
  ASSERT_TRUE(other_port.wait_requests(1, seconds(10))) << with_port.child().err();
  EXPECT_TRUE(
      other_port.requests()[0].ends_with("host: 127.0.0.1:8443\r\nauthorization: Basic "
                                         "dXNlcjpwYSUyMHNz\r\n\r\n"))  // user:pa%20ss
      << other_port.requests()[0];
  with_port.child().kill();
  EXPECT_EQ(with_port.log_file().find("pa%20ss"), std::string::npos) << "the password reached the log";
  EXPECT_EQ(with_port.child().err().find("pa%20ss"), std::string::npos) << "the password reached the console";
}

TEST(UpdateEndToEnd, RequestFailuresAreLoggedAndTheProcessGoesOn) {
  SKIP_UNLESS_ROOT("for network and mount namespaces");
  NetNamespace ns, peer;
  ASSERT_NO_FATAL_FAILURE(add_example_interface(ns, peer));
  LoopbackServer server(NOT_FOUND, ns.name());
  Lanbeam not_found(ns, {"--url", "http://127.0.0.1:" + std::to_string(server.port()) + "/", "-i", "0"});
  ASSERT_TRUE(not_found.child().wait_stderr("Failed to update DNS: http status: 404", seconds(10)))
      << not_found.child().err();
  EXPECT_NE(not_found.child().err().find("DNS update response: Err(StatusCode(404))"), std::string::npos);
  // A failure pauses 60 seconds, even with interval 0, and the process lives on.
  EXPECT_EQ(not_found.child().wait_sleep(seconds(10)), 60u) << not_found.child().err();
  EXPECT_EQ(server.requests().size(), 1u);

  Lanbeam ftp(ns, {"--url", "ftp://127.0.0.1/", "-i", "0"});
  ASSERT_TRUE(ftp.child().wait_stderr("Failed to update DNS: bad uri: unknown scheme: ftp", seconds(10)))
      << ftp.child().err();
  EXPECT_EQ(ftp.child().wait_sleep(seconds(10)), 60u) << ftp.child().err();
}

TEST(UpdateEndToEnd, ABaseUrlThatIsNoUrlEndsTheProcessAfterTheFirstReport) {
  SKIP_UNLESS_ROOT("for network and mount namespaces");
  NetNamespace ns;
  Lanbeam lanbeam(ns, {"--url", "update.example/dyn"});
  ASSERT_TRUE(lanbeam.child().wait_exit(seconds(10)));
  EXPECT_EQ(lanbeam.child().status(), 1);
  EXPECT_TRUE(lanbeam.child().err().ends_with("Error: relative URL without a base\n")) << lanbeam.child().err();
  const std::string log = lanbeam.log_file();
  EXPECT_NE(log.find("lanbeam: []\n"), std::string::npos) << log;  // the first report was collected
  EXPECT_EQ(log.find("relative URL"), std::string::npos) << log;
}

TEST(UpdateEndToEnd, PausesFollowTheOutcome) {
  SKIP_UNLESS_ROOT("for network and mount namespaces");
  NetNamespace with_addresses, peer;
  ASSERT_NO_FATAL_FAILURE(add_example_interface(with_addresses, peer));
  LoopbackServer busy(OK_WITH_BODY, with_addresses.name());
  Lanbeam fast(with_addresses, {"--url", "http://127.0.0.1:" + std::to_string(busy.port()) + "/", "-i", "0"}, "info");
  // Interval 0 after successes: cycles follow each other without a pause (a
  // 60 s pause would hold five requests back for four minutes).
  EXPECT_TRUE(busy.wait_requests(5, seconds(30))) << busy.requests().size() << " requests\n" << fast.child().err();

  NetNamespace empty;  // loopback only: an empty report pauses 60 seconds
  LoopbackServer quiet(OK_WITH_BODY, empty.name());
  Lanbeam slow(empty, {"--url", "http://127.0.0.1:" + std::to_string(quiet.port()) + "/", "-i", "0"}, "info");
  ASSERT_TRUE(quiet.wait_requests(1, seconds(10))) << slow.child().err();
  EXPECT_EQ(slow.child().wait_sleep(seconds(10)), 60u) << slow.child().err();
  EXPECT_EQ(quiet.requests().size(), 1u);
}

}  // namespace
}  // namespace lanbeam::test
