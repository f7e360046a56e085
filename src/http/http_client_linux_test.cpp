// The client against loopback servers: real sockets, the pool, redirects
// and the OS's own error texts.

#include "http/http_client.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <limits>

#include "support/loopback_resolver.h"
#include "support/loopback_server.h"
#include "support/manual_clock.h"
#include "support/recording_connector.h"
#include "support/wait_until.h"

namespace lanbeam::http {
namespace {
using test::LoopbackResolver;
using test::LoopbackServer;
using test::ManualClock;
using test::PeerScript;
using test::raw;
using test::RecordingConnector;
using test::Reply;
using test::reply;
using test::silence;
using test::url_of;
using test::wait_until;

HttpClient client(std::chrono::milliseconds timeout = std::chrono::seconds(10),
                  std::shared_ptr<Resolver> resolver = nullptr) {
  ClientSettings settings;
  settings.timeout = timeout;
  settings.resolver = std::move(resolver);
  return HttpClient(std::move(settings));
}

std::string error_text(const std::expected<Response, HttpError>& outcome) {
  return outcome ? "Ok: " + debug_text(*outcome) : to_string(outcome.error());
}

TEST(HttpClient, SendsTheExactRequestAndReturnsTheHead) {
  LoopbackServer server([](const std::string&, int) { return raw("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"); });
  auto http = client();
  const auto outcome = http.get(url_of("http://me:secret@127.0.0.1:" + std::to_string(server.port()) + "/update?a=1"));
  ASSERT_TRUE(outcome) << error_text(outcome);
  EXPECT_EQ(debug_text(*outcome),
            R"(Response { status: 200, version: HTTP/1.1, headers: {"content-length": "2"}, body: Body })");
  EXPECT_TRUE(outcome->holds_connection());
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0],
            "GET /update?a=1 HTTP/1.1\r\naccept-encoding: gzip\r\nuser-agent: lanbeam/11.0.0\r\naccept: */*\r\n"
            "host: 127.0.0.1:" +
                std::to_string(server.port()) + "\r\nauthorization: Basic bWU6c2VjcmV0\r\n\r\n");
}

TEST(HttpClient, SkipsInterimAnswersAndTreatsOtherStatusesAsSuccess) {
  const struct {
    std::string answer, expected;
  } cases[] = {
      {"HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\ncontent-length: 0\r\n\r\n",
       "Ok: Response { status: 200, "
       "version: HTTP/1.1, headers: {\"content-length\": \"0\"}, body: Body }"},
      {"HTTP/1.1 304 Not Modified\r\nLocation: /elsewhere\r\n\r\n",
       "Ok: Response { status: 304, "
       "version: HTTP/1.1, headers: {\"location\": \"/elsewhere\"}, body: Body }"},
      {"HTTP/1.0 302 Found\r\n\r\n", "Ok: Response { status: 302, version: HTTP/1.0, headers: {}, body: Body }"},
      {"HTTP/1.1 399 Odd\r\nX-Q: \"q\"\r\ncontent-length: 0\r\n\r\n",
       "Ok: Response { status: 399, "
       "version: HTTP/1.1, headers: {\"x-q\": \"\\\"q\\\"\", \"content-length\": \"0\"}, body: Body }"},
  };
  for (const auto& c : cases) {
    LoopbackServer server([&](const std::string&, int) { return raw(c.answer); });
    auto http = client();
    EXPECT_EQ(error_text(http.get(url_of(server.url()))), c.expected);
  }
}

TEST(HttpClient, ErrorStatusesAreFailures) {
  for (const std::uint16_t status : {404, 500}) {
    LoopbackServer server(
        [&](const std::string&, int) { return reply("HTTP/1.1 " + std::to_string(status) + " Whatever"); });
    auto http = client();
    const auto outcome = http.get(url_of(server.url()));
    ASSERT_FALSE(outcome);
    EXPECT_EQ(to_string(outcome.error()), "http status: " + std::to_string(status));
    EXPECT_EQ(debug_text(outcome.error()), "StatusCode(" + std::to_string(status) + ")");
  }
}

// /hop/N redirects to /hop/N-1 until /hop/0 answers 200; odd hops use an
// absolute location, even ones a relative one.
Reply redirect_chain(const std::string& request, std::uint16_t port) {
  const std::size_t start = request.find("/hop/") + 5;
  const int n = std::stoi(request.substr(start, request.find(' ', start) - start));
  if (n == 0) return reply("HTTP/1.1 200 OK");
  const std::string next = "/hop/" + std::to_string(n - 1);
  const std::string location =
      n % 2 ? "http://127.0.0.1:" + std::to_string(port) + next : "../hop/" + std::to_string(n - 1);
  return reply("HTTP/1.1 302 Found", {"location: " + location, "content-length: 0"});
}

TEST(HttpClient, FollowsUpToTenRedirects) {
  const struct {
    int hops;
    std::string outcome;
  } cases[] = {{1, "200"}, {10, "200"}, {11, "too many redirects"}};
  for (const auto& c : cases) {
    std::uint16_t port = 0;
    LoopbackServer server([&](const std::string& request, int) { return redirect_chain(request, port); });
    port = server.port();
    auto http = client();
    const auto outcome = http.get(url_of(server.url("/hop/" + std::to_string(c.hops))));
    EXPECT_EQ(outcome ? std::to_string(outcome->status()) : to_string(outcome.error()), c.outcome) << c.hops;
    EXPECT_EQ(server.requests().size(), static_cast<std::size_t>(std::min(c.hops, 10) + 1)) << c.hops;
    EXPECT_TRUE(server.requests().back().starts_with("GET /hop/" + std::to_string(std::max(c.hops - 10, 0)) + " "))
        << c.hops;
  }
}

// One client asked again and again, for the same URL and for others, with a
// redirect among them: every request is the one its URL makes.
TEST(HttpClient, EachGetSendsTheRequestOfItsOwnUrl) {
  LoopbackServer server([](const std::string& request, int) {
    if (request.starts_with("GET /r ")) return reply("HTTP/1.1 301 Moved", {"Location: /a", "content-length: 0"});
    return reply("HTTP/1.1 204 No Content", {});
  });
  const std::string base = "127.0.0.1:" + std::to_string(server.port());
  auto http = client();
  for (const std::string& url :
       {"http://" + base + "/a", "http://" + base + "/a", "http://" + base + "/b", "http://" + base + "/r",
        "http://" + base + "/r", "http://u:p@" + base + "/a", "http://" + base + "/a"}) {
    const auto outcome = http.get(url_of(url));
    ASSERT_TRUE(outcome) << url << ": " << error_text(outcome);
  }
  std::string seen;
  for (const std::string& request : server.requests()) {
    seen += request.substr(0, request.find("\r\n"));
    if (request.find("authorization: Basic dTpw\r\n") != std::string::npos) seen += " with credentials";
    seen += "\n";
  }
  EXPECT_EQ(seen,
            "GET /a HTTP/1.1\nGET /a HTTP/1.1\nGET /b HTTP/1.1\nGET /r HTTP/1.1\nGET /a HTTP/1.1\n"
            "GET /r HTTP/1.1\nGET /a HTTP/1.1\nGET /a HTTP/1.1 with credentials\nGET /a HTTP/1.1\n");
}

TEST(HttpClient, CredentialsStayWithTheHostWhoseUrlCarriesThem) {
  LoopbackServer second([](const std::string&, int) { return reply("HTTP/1.1 204 No Content", {}); });
  const std::string second_url = "http://b.test:" + std::to_string(second.port()) + "/landing";
  LoopbackServer first([&](const std::string& request, int) {
    if (request.starts_with("GET /start "))
      return reply("HTTP/1.1 301 Moved", {"Location: /same", "content-length: 0"});
    return reply("HTTP/1.1 307 Temporary Redirect", {"location: " + second_url});
  });
  auto resolver = std::make_shared<LoopbackResolver>();
  auto http = client(std::chrono::seconds(10), resolver);
  const auto outcome = http.get(url_of("http://u:p@a.test:" + std::to_string(first.port()) + "/start"));
  ASSERT_TRUE(outcome) << error_text(outcome);
  EXPECT_EQ(outcome->status(), 204);
  ASSERT_EQ(first.requests().size(), 2u);
  // A relative location keeps the user information of the URL it resolves against.
  EXPECT_NE(first.requests()[0].find("authorization: Basic dTpw\r\n"), std::string::npos);
  EXPECT_NE(first.requests()[1].find("GET /same "), std::string::npos);
  EXPECT_NE(first.requests()[1].find("authorization: Basic dTpw\r\n"), std::string::npos);
  ASSERT_EQ(second.requests().size(), 1u);
  EXPECT_EQ(second.requests()[0],
            "GET /landing HTTP/1.1\r\naccept-encoding: gzip\r\nuser-agent: lanbeam/11.0.0\r\n"
            "accept: */*\r\nhost: b.test:" +
                std::to_string(second.port()) + "\r\n\r\n");
  EXPECT_EQ(resolver->lookups(), (std::vector<std::string>{"a.test", "b.test"}));
}

TEST(HttpClient, ReportsFailuresWithTheirTexts) {
  const std::string big_field = "x-big: " + std::string(70 * 1024, 'a');
  const std::string big_head = "HTTP/1.1 200 OK\r\n" + big_field + "\r\ncontent-length: 0\r\n\r\n";
  // The limit is the read limit: a head is too big once one byte past it has
  // arrived without its end, whatever follows.
  const std::string too_big = "response header is too big: 65537 > 65536";
  const struct {
    std::string name;
    Reply answer;
    std::string location_suffix;
    std::string expected;
  } cases[] = {
      {"head over 64 KiB", raw(big_head), "/", too_big},
      {"head over 64 KiB with a later line malformed",
       raw("HTTP/1.1 200 OK\r\n" + big_field + "\r\nbad field: x\r\n\r\n"), "/", too_big},
      {"head ending one byte past the limit", raw("HTTP/1.1 200 OK\r\nx: " + std::string(65536 - 23, 'a') + "\r\n\r\n"),
       "/", too_big},
      {"head ending at the limit", raw("HTTP/1.1 204 OK\r\nx: " + std::string(65536 - 24, 'a') + "\r\n\r\n"), "/",
       "Ok: Response { status: 204, version: HTTP/1.1, headers: {\"x\": \"" + std::string(65536 - 24, 'a') +
           "\"}, body: Body }"},
      {"not HTTP", raw("SSH-2.0-OpenSSH_9.2\r\n"), "/", "protocol: invalid status line"},
      {"closed without answer", raw("", true), "/",
       "protocol: connection closed before the response head was complete"},
      {"bad field", raw("HTTP/1.1 200 OK\r\nbad field: x\r\n\r\n"), "/", "protocol: invalid header name"},
      {"location that does not parse", reply("HTTP/1.1 302 Found", {"location: http://[::1"}), "/", "redirect failed"},
  };
  for (const auto& c : cases) {
    LoopbackServer server([&](const std::string&, int) { return c.answer; });
    auto http = client();
    EXPECT_EQ(error_text(http.get(url_of(server.url(c.location_suffix)))), c.expected) << c.name;
  }
}

TEST(HttpClient, ConnectionRefusedAndUnknownSchemeAndMissingHost) {
  auto http =
      client(std::chrono::seconds(10), std::make_shared<LoopbackResolver>(std::vector<std::string>{"gone.test"}));
  const test::ReservedPort refusing;
  EXPECT_EQ(error_text(http.get(url_of("http://127.0.0.1:" + std::to_string(refusing.port()) + "/"))),
            "io: Connection refused (os error 111)");
  EXPECT_EQ(error_text(http.get(url_of("ftp://example.com/file"))), "bad uri: unknown scheme: ftp");
  EXPECT_EQ(error_text(http.get(url_of("http://gone.test/"))), "host not found");
}

TEST(HttpClient, SilentServerRunsIntoTheOverallLimit) {
  LoopbackServer server([](const std::string&, int) { return silence(); });
  auto http = client(std::chrono::milliseconds(300));
  const auto outcome = http.get(url_of(server.url()));
  ASSERT_FALSE(outcome);
  EXPECT_EQ(to_string(outcome.error()), "timeout: global");
  EXPECT_EQ(debug_text(outcome.error()), "Timeout");
}

TEST(HttpClient, TriesAddressesInOrderUntilOneConnects) {
  LoopbackServer server([](const std::string&, int) { return reply("HTTP/1.1 200 OK"); });
  const test::ReservedPort refusing;
  // Two addresses: the first refuses, the second answers.
  auto resolver = std::make_shared<LoopbackResolver>();
  resolver->trying_first(refusing.port());
  auto http = client(std::chrono::seconds(10), resolver);
  const auto outcome = http.get(url_of("http://two.test:" + std::to_string(server.port()) + "/"));
  EXPECT_TRUE(outcome) << error_text(outcome);
}

TEST(HttpClient, SystemResolverFindsLoopbackNames) {
  LoopbackServer server([](const std::string&, int) { return reply("HTTP/1.1 200 OK"); });
  auto http = client();
  for (const std::string host : {"127.0.0.1", "localhost"}) {
    const auto outcome = http.get(url_of("http://" + host + ":" + std::to_string(server.port()) + "/"));
    EXPECT_TRUE(outcome) << host << ": " << error_text(outcome);
  }
}

TEST(HttpClient, ReusesAConnectionOnlyAfterABodylessResponse) {
  LoopbackServer server([](const std::string& request, int) {
    if (request.starts_with("GET /body ")) return raw("HTTP/1.1 200 OK\r\ncontent-length: 5\r\n\r\nhello");
    return reply("HTTP/1.1 200 OK");
  });
  auto http = client();
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(http.get(url_of(server.url("/empty"))));
  EXPECT_EQ(server.connections(), 1);
  EXPECT_EQ(http.idle_connections(), 1u);
  {
    // The pooled connection carries this request; with a body to come it
    // stays with the response and closes when the response goes.
    const auto with_body = http.get(url_of(server.url("/body")));
    ASSERT_TRUE(with_body);
    EXPECT_TRUE(with_body->holds_connection());
    EXPECT_EQ(http.idle_connections(), 0u);
  }
  ASSERT_TRUE(http.get(url_of(server.url("/empty"))));
  EXPECT_EQ(server.connections(), 2);
}

TEST(HttpClient, RetriesOnceWhenAReusedConnectionDiesBeforeAnswering) {
  int answered_on_first = 0;
  LoopbackServer server([&](const std::string&, int connection) {
    // The first connection answers once, then closes as if its idle timer
    // fired just as the next request arrived.
    if (connection == 0 && answered_on_first++ > 0) return raw("", true);
    return reply("HTTP/1.1 200 OK");
  });
  auto http = client();
  ASSERT_TRUE(http.get(url_of(server.url("/one"))));
  const auto second = http.get(url_of(server.url("/two")));
  EXPECT_TRUE(second) << error_text(second);
  EXPECT_EQ(server.connections(), 2);
  EXPECT_EQ(server.requests().size(), 3u);
}

// The pool's check finds the closed connection before any request is written
// on it; the retry (tested above) would otherwise hide a failing check.
TEST(HttpClient, DropsAPooledConnectionTheServerClosed) {
  LoopbackServer server([](const std::string&, int) { return reply("HTTP/1.1 200 OK"); });
  // Real connections that count what is written on each, so the test can
  // tell which connection carried a request: the server cannot, as a request
  // written into a connection it already closed never reaches it.
  const auto connector = std::make_shared<RecordingConnector>();
  ClientSettings settings;
  settings.connector = connector;
  HttpClient http(std::move(settings));
  ASSERT_TRUE(http.get(url_of(server.url())));
  ASSERT_EQ(http.idle_connections(), 1u);
  const RecordingConnector::Connection& first = *connector->connections().at(0);
  const int written = first.writes;

  server.close_connections();
  // Bounded wait for the close to reach the client's end of the connection.
  wait_until([&] { return !first.stream || !first.stream->idle_usable(); }, std::chrono::seconds(5));
  const auto outcome = http.get(url_of(server.url()));
  EXPECT_TRUE(outcome) << error_text(outcome);
  EXPECT_EQ(first.writes, written) << "a request went out on the closed connection";
  EXPECT_EQ(connector->connections().size(), 2u);
  EXPECT_EQ(server.connections(), 2);
  EXPECT_EQ(server.requests().size(), 2u);
}

TEST(HttpClient, PoolsByTheConnectionOptionsAsWholeTokens) {
  const struct {
    Reply answer;
    bool pooled;
  } cases[] = {
      {reply("HTTP/1.1 200 OK", {"Connection: close", "content-length: 0"}), false},
      {reply("HTTP/1.1 200 OK", {"connection: Upgrade, CLOSE", "content-length: 0"}), false},
      {reply("HTTP/1.1 200 OK", {"connection: upgrade", "connection: close", "content-length: 0"}), false},
      {reply("HTTP/1.1 200 OK", {"connection: xclose", "content-length: 0"}), true},
      {reply("HTTP/1.1 200 OK", {"connection: close-ish", "content-length: 0"}), true},
      {reply("HTTP/1.0 200 OK", {"content-length: 0"}), false},
      {reply("HTTP/1.0 200 OK", {"Connection: Keep-Alive", "content-length: 0"}), true},
      {reply("HTTP/1.0 200 OK", {"connection: keep-alivex", "content-length: 0"}), false},
  };
  for (const auto& c : cases) {
    LoopbackServer server([&](const std::string&, int) { return c.answer; });
    auto http = client();
    const auto outcome = http.get(url_of(server.url()));
    ASSERT_TRUE(outcome) << error_text(outcome);
    EXPECT_EQ(http.idle_connections(), c.pooled ? 1u : 0u) << c.answer.bytes;
  }
}

TEST(HttpClient, AnInvalidContentLengthIsAProtocolErrorAndNeverPooled) {
  const struct {
    std::string status;
    std::vector<std::string> fields;
  } cases[] = {
      {"HTTP/1.1 200 OK", {"content-length: abc"}},
      {"HTTP/1.1 200 OK", {"content-length: -1"}},
      {"HTTP/1.1 200 OK", {"content-length: +0"}},
      {"HTTP/1.1 200 OK", {"content-length:"}},
      {"HTTP/1.1 200 OK", {"content-length: 99999999999999999999"}},
      {"HTTP/1.1 200 OK", {"content-length: 0", "content-length: 5"}},
      {"HTTP/1.1 200 OK", {"content-length: 0, 5"}},
      // Bodyless by status, so these would otherwise go back to the pool.
      {"HTTP/1.1 204 No Content", {"content-length: abc"}},
      {"HTTP/1.1 304 Not Modified", {"content-length: 1", "content-length: 2"}},
  };
  for (const auto& c : cases) {
    LoopbackServer server([&](const std::string&, int) { return reply(c.status, c.fields); });
    auto http = client();
    EXPECT_EQ(error_text(http.get(url_of(server.url()))), "protocol: invalid content-length") << c.fields[0];
    EXPECT_EQ(http.idle_connections(), 0u) << c.fields[0];
  }
  // Repeats of one value are one length.
  LoopbackServer server([&](const std::string&, int) {
    return reply("HTTP/1.1 200 OK", {"content-length: 0, 0", "Content-Length: 0"});
  });
  auto http = client();
  const auto outcome = http.get(url_of(server.url()));
  ASSERT_TRUE(outcome) << error_text(outcome);
  EXPECT_FALSE(outcome->holds_connection());
  EXPECT_EQ(http.idle_connections(), 1u);
}

TEST(HttpClient, BeforeAPauseReleasesTheIdleConnectionsItWouldOutlast) {
  const auto handler = [](const std::string& request, int) {
    if (request.starts_with("GET /body ")) return raw("HTTP/1.1 200 OK\r\ncontent-length: 5\r\n\r\nhello");
    return reply("HTTP/1.1 200 OK");
  };
  LoopbackServer older(handler), newer(handler), holding(handler);
  ManualClock clock;
  ClientSettings settings;
  settings.clock = &clock;
  HttpClient http(std::move(settings));
  ASSERT_TRUE(http.get(url_of(older.url())));
  clock.advance(std::chrono::seconds(5));
  ASSERT_TRUE(http.get(url_of(newer.url())));
  const auto held = http.get(url_of(holding.url("/body")));
  ASSERT_TRUE(held && held->holds_connection());
  EXPECT_EQ(http.idle_connections(), 2u);
  // Idle 5 s and 0 s: a pause of 11 s takes the older one past its 15 s.
  http.release_idle_before(11);
  EXPECT_EQ(http.idle_connections(), 1u);
  http.release_idle_before(600);
  EXPECT_EQ(http.idle_connections(), 0u);
  http.release_idle_before(std::numeric_limits<std::uint64_t>::max());
  // The cycle's response keeps its connection through the pause.
  EXPECT_TRUE(held->holds_connection());
  ASSERT_TRUE(http.get(url_of(newer.url())));
  EXPECT_EQ(newer.connections(), 2);
  EXPECT_EQ(older.connections(), 1);
}

TEST(HttpClient, Http10WithKeepAliveIsPooled) {
  for (const char* field : {"Connection: keep-alive", "connection: Keep-Alive"}) {
    LoopbackServer server(test::always(reply("HTTP/1.0 200 OK", {field, "content-length: 0"})));
    auto http = client();
    for (int i = 0; i < 2; ++i) ASSERT_TRUE(http.get(url_of(server.url()))) << field;
    EXPECT_EQ(server.connections(), 1) << field;
    EXPECT_EQ(http.idle_connections(), 1u) << field;
  }
}

TEST(HttpClient, AResetConnectionShowsTheOsText) {
  ClientSettings settings;
  settings.resolver = std::make_shared<LoopbackResolver>();
  // The peer resets the connection as soon as the request is out.
  settings.connector = std::make_shared<RecordingConnector>(PeerScript{.then_fails = os_error(ECONNRESET)});
  HttpClient http(std::move(settings));
  EXPECT_EQ(error_text(http.get(url_of("http://reset.test/"))), "io: Connection reset by peer (os error 104)");
}

}  // namespace
}  // namespace lanbeam::http
