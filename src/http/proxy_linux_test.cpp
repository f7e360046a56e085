// Proxies at work: tunnels through loopback proxies (and a real proxy
// program when installed), and the process environment read by the client.

#include "http/proxy.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>

#include "http/http_client.h"
#include "logging/log.h"
#include "support/capturing_logger.h"
#include "support/loopback_resolver.h"
#include "support/loopback_server.h"
#include "support/process.h"
#include "support/run_in_child.h"
#include "support/temp_dir.h"
#include "support/wait_until.h"

namespace lanbeam::http {
namespace {

using test::LoopbackResolver;
using test::LoopbackServer;
using test::reply;
using test::url_of;

TEST(ProxyEnvironment, ANoProxyValueThatIsNotUnicodeCountsAsUnset) {
  // The real environment: a value that is not UTF-8 counts as unset.
  ::setenv("NO_PROXY", "\xff.example", 1);
  ::setenv("no_proxy", "b.example", 1);
  EXPECT_EQ(proxy_settings_from_env(platform::process_environment()).no_proxy,
            (std::vector<NoProxyEntry>{{NoProxyKind::Exact, "b.example"}}));
  ::unsetenv("NO_PROXY");
  ::unsetenv("no_proxy");
}

HttpClient proxied_client(const std::string& proxy_url, const std::string& no_proxy,
                          std::shared_ptr<Resolver> resolver = nullptr) {
  ClientSettings settings;
  settings.timeout = std::chrono::seconds(10);
  settings.proxy.proxy = parse_proxy_url(proxy_url);
  EXPECT_TRUE(settings.proxy.proxy) << proxy_url;
  settings.proxy.no_proxy = parse_no_proxy(no_proxy);
  settings.resolver = std::move(resolver);
  return HttpClient(std::move(settings));
}

std::string connect_lines(const std::string& host_port, const std::string& extra = "") {
  return "CONNECT " + host_port + " HTTP/1.1\r\nHost: " + host_port +
         "\r\nUser-Agent: lanbeam/11.0.0\r\nProxy-Connection: Keep-Alive\r\n" + extra + "\r\n";
}

TEST(ProxyTunnel, SendsTheExactConnectLinesThenTheRequestInside) {
  for (const bool with_credentials : {false, true}) {
    LoopbackServer target([](const std::string&, int) { return reply("HTTP/1.1 200 OK"); });
    LoopbackServer proxy([&](const std::string&, int) {
      return test::tunnel("HTTP/1.1 200 Connection established\r\n\r\n", target.port());
    });
    auto resolver = std::make_shared<LoopbackResolver>();
    const std::string credentials = with_credentials ? "u%3Ax:p%40ss@" : "";
    auto http = proxied_client("http://" + credentials + "proxy.test:" + std::to_string(proxy.port()), "", resolver);
    const std::string host_port = "target.test:" + std::to_string(target.port());
    const auto outcome = http.get(url_of("http://" + host_port + "/u?x=1"));
    ASSERT_TRUE(outcome) << to_string(outcome.error());
    ASSERT_EQ(proxy.requests().size(), 1u);
    // Base64 of "u:x:p@ss": the proxy's credentials percent-decoded.
    EXPECT_EQ(proxy.requests()[0],
              connect_lines(host_port, with_credentials ? "Proxy-Authorization: basic dTp4OnBAc3M=\r\n" : ""));
    ASSERT_EQ(target.requests().size(), 1u);
    EXPECT_EQ(target.requests()[0],
              "GET /u?x=1 HTTP/1.1\r\naccept-encoding: gzip\r\nuser-agent: lanbeam/11.0.0\r\n"
              "accept: */*\r\nhost: " +
                  host_port + "\r\n\r\n");
    EXPECT_EQ(resolver->lookups(), std::vector<std::string>{"proxy.test"});
  }
}

TEST(ProxyTunnel, RefusalAndSilentCloseAreFailures) {
  const struct {
    test::Reply answer;
    std::string expected;
  } cases[] = {
      {reply("HTTP/1.1 403 Forbidden"), "CONNECT proxy failed: HTTP/1.1 403 Forbidden"},
      {test::raw("", true), "connection failed"},
  };
  for (const auto& c : cases) {
    LoopbackServer proxy([&](const std::string&, int) { return c.answer; });
    auto http = proxied_client("127.0.0.1:" + std::to_string(proxy.port()), "");
    const auto outcome = http.get(url_of("http://target.test/"));
    ASSERT_FALSE(outcome);
    EXPECT_EQ(to_string(outcome.error()), c.expected);
  }
}

TEST(ProxyTunnel, EachHopDecidesItsOwnExemption) {
  LoopbackServer direct([](const std::string&, int) { return reply("HTTP/1.1 200 OK"); });
  LoopbackServer first([&](const std::string&, int) {
    return reply("HTTP/1.1 302 Found", {"location: http://Direct.test:" + std::to_string(direct.port()) + "/"});
  });
  LoopbackServer proxy([&](const std::string&, int) { return test::tunnel("HTTP/1.1 200 OK\r\n\r\n", first.port()); });
  auto resolver = std::make_shared<LoopbackResolver>();
  auto http = proxied_client("http://proxy.test:" + std::to_string(proxy.port()), "other.test,*direct.test", resolver);
  const auto outcome = http.get(url_of("http://via.test/"));
  ASSERT_TRUE(outcome) << to_string(outcome.error());
  EXPECT_EQ(proxy.requests().size(), 1u);
  EXPECT_EQ(first.requests().size(), 1u);
  EXPECT_EQ(direct.requests().size(), 1u);
  EXPECT_EQ(resolver->lookups(), (std::vector<std::string>{"proxy.test", "direct.test"}));
}

TEST(ProxyTunnel, ABracketedIpv6PieceExemptsThatAddress) {
  LoopbackServer direct([](const std::string&, int) { return reply("HTTP/1.1 200 OK"); });
  LoopbackServer proxy([](const std::string&, int) { return reply("HTTP/1.1 403 Forbidden"); });
  // Every name and address leads to 127.0.0.1, where `direct` listens.
  auto resolver = std::make_shared<LoopbackResolver>();
  auto http = proxied_client("http://proxy.test:" + std::to_string(proxy.port()), "[::1]", resolver);
  const auto outcome = http.get(url_of("http://[::1]:" + std::to_string(direct.port()) + "/"));
  ASSERT_TRUE(outcome) << to_string(outcome.error());
  EXPECT_EQ(proxy.requests().size(), 0u);
  EXPECT_EQ(direct.requests().size(), 1u);
  EXPECT_EQ(resolver->lookups(), std::vector<std::string>{"::1"});
}

TEST(ProxyTunnel, BuildClientReadsTheEnvironmentOnce) {
  LoopbackServer target([](const std::string&, int) { return reply("HTTP/1.1 200 OK"); });
  LoopbackServer proxy([&](const std::string&, int) { return test::tunnel("HTTP/1.1 200 OK\r\n\r\n", target.port()); });
  ::setenv("HTTP_PROXY", ("127.0.0.1:" + std::to_string(proxy.port())).c_str(), 1);
  ::setenv("NO_PROXY", "exempt.test", 1);
  HttpClient http = build_client();
  ::unsetenv("HTTP_PROXY");
  ::unsetenv("NO_PROXY");
  const auto outcome = http.get(url_of("http://127.0.0.1:" + std::to_string(target.port()) + "/"));
  ASSERT_TRUE(outcome) << to_string(outcome.error());
  ASSERT_EQ(proxy.requests().size(), 1u);
  EXPECT_TRUE(proxy.requests()[0].starts_with("CONNECT 127.0.0.1:" + std::to_string(target.port()) + " HTTP/1.1\r\n"));
}

// The warnings go to the process-wide logger, so the client runs in a child
// that installs a capturing one.
TEST(ProxyTunnel, SocksMeansDirectWithOneWarningPerConnection) {
  LoopbackServer server([](const std::string&, int) { return reply("HTTP/1.1 200 OK"); });
  const auto seen = test::run_in_child([&] {
    auto* logger = test::install_capturing_logger();
    if (!logger) return std::string("install failed");
    auto http = proxied_client("socks5h://user:topsecret@127.0.0.1:1", "");
    std::string out;
    for (int i = 0; i < 2; ++i) out += http.get(url_of(server.url())) ? "ok\n" : "failed\n";
    int warnings = 0;
    for (const auto& record : logger->records()) {
      warnings += record.level == logging::Level::Warn;
      if (record.message.find("topsecret") != std::string::npos) out += "password in: " + record.message + "\n";
    }
    return out + "warnings: " + std::to_string(warnings);
  });
  ASSERT_TRUE(seen.has_value());
  EXPECT_EQ(*seen, "ok\nok\nwarnings: 1");
  EXPECT_EQ(server.connections(), 1);
}

// Debian's tinyproxy on a reserved loopback port, tunnelling to our server.
TEST(ProxyTunnel, WorksThroughTinyproxy) {
  test::TempDir dir;
  const test::ReservedPort port;
  const std::string log_file = dir.path() + "/tinyproxy.log";
  const std::string config = dir.write_file("tinyproxy.conf", "Port " + std::to_string(port.port()) +
                                                                  "\nListen 127.0.0.1\nTimeout 30\nMaxClients 10\n"
                                                                  "LogLevel Info\nLogFile \"" +
                                                                  log_file + "\"\nAllow 127.0.0.1\n");
  test::Child proxy({{"tinyproxy", "-d", "-c", config}, test::minimal_env(), {}});
  test::wait_until([&] { return test::read_file(log_file).find("Accepting connections") != std::string::npos; },
                   std::chrono::seconds(10));
  LoopbackServer target([](const std::string&, int) {
    return reply("HTTP/1.1 200 OK", {"content-length: 0", "x-from: target"});
  });
  auto http = proxied_client("http://127.0.0.1:" + std::to_string(port.port()), "");
  const auto outcome = http.get(url_of(target.url("/through")));
  ASSERT_TRUE(outcome) << to_string(outcome.error()) << "\n" << test::read_file(log_file) << proxy.err();
  EXPECT_EQ(find_header(outcome->headers(), "x-from"), "target");
  ASSERT_EQ(target.requests().size(), 1u);
  EXPECT_TRUE(target.requests()[0].starts_with("GET /through HTTP/1.1\r\naccept-encoding: gzip\r\n"));
}

}  // namespace
}  // namespace lanbeam::http
