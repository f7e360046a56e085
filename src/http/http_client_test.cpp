#include "http/http_client.h"

#include <gtest/gtest.h>

#include <memory>

#include "support/latch.h"
#include "support/loopback_resolver.h"
#include "support/manual_clock.h"
#include "support/recording_connector.h"
#include "support/wait_until.h"

namespace lanbeam::http {
namespace {

using test::Latch;
using test::LoopbackResolver;
using test::ManualClock;
using test::PeerScript;
using test::RecordingConnector;
using test::url_of;
using test::wait_until;

std::string error_text(const std::expected<Response, HttpError>& outcome) {
  return outcome ? "Ok: " + debug_text(*outcome) : to_string(outcome.error());
}

TEST(RequestBytes, FollowTheFixedLayout) {
  struct Case {
    std::string url, expected;
  };
  const Case cases[] = {
      {"http://example.com",
       "GET / HTTP/1.1\r\naccept-encoding: gzip\r\nuser-agent: lanbeam/11.0.0\r\n"
       "accept: */*\r\nhost: example.com\r\n\r\n"},
      {"https://Example.COM:443/a?x=1#frag",
       "GET /a?x=1 HTTP/1.1\r\naccept-encoding: gzip\r\n"
       "user-agent: lanbeam/11.0.0\r\naccept: */*\r\nhost: example.com\r\n\r\n"},
      {"https://example.com:8443/u",
       "GET /u HTTP/1.1\r\naccept-encoding: gzip\r\nuser-agent: lanbeam/11.0.0\r\n"
       "accept: */*\r\nhost: example.com:8443\r\n\r\n"},
      // Base64 of "user:pa%20ss": the password as it stands in the URL.
      {"http://user:pa%20ss@[::1]:81/",
       "GET / HTTP/1.1\r\naccept-encoding: gzip\r\nuser-agent: lanbeam/11.0.0\r\n"
       "accept: */*\r\nhost: [::1]:81\r\n"
       "authorization: Basic dXNlcjpwYSUyMHNz\r\n\r\n"},
      // A user name alone: Base64 of "user:".
      {"http://user@example.com/",
       "GET / HTTP/1.1\r\naccept-encoding: gzip\r\nuser-agent: lanbeam/11.0.0\r\n"
       "accept: */*\r\nhost: example.com\r\nauthorization: Basic dXNlcjo=\r\n\r\n"},
  };
  for (const Case& c : cases) {
    const auto request = prepare_request(url_of(c.url));
    ASSERT_TRUE(request) << c.url;
    EXPECT_EQ(request->bytes, c.expected) << c.url;
  }
}

// A lookup that takes longer than the limit: the request gives up in time and
// the lookup's late result is dropped without harm.
TEST(HttpClient, SlowResolutionIsCutShortByTheLimit) {
  const auto gate = std::make_shared<Latch>();
  auto resolver = std::make_shared<LoopbackResolver>();
  resolver->held_by(gate);
  ClientSettings settings;
  settings.timeout = std::chrono::milliseconds(50);
  settings.resolver = resolver;
  HttpClient http(std::move(settings));
  EXPECT_EQ(error_text(http.get(url_of("http://slow.test/"))), "timeout: global");
  EXPECT_EQ(resolver->finished_lookups(), 0);
  gate->release();
  EXPECT_TRUE(wait_until([&] { return resolver->finished_lookups() == 1; }, std::chrono::seconds(10)));
}

TEST(HttpClient, AHeadThatNeverEndsIsReadNoFurtherThanTheLimit) {
  // A server whose response head never ends.
  auto connector = std::make_shared<RecordingConnector>(PeerScript{
      .sends = "HTTP/1.1 200 OK\r\n", .then_repeats = "x-more: aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\r\n"});
  ClientSettings settings;
  settings.resolver = std::make_shared<LoopbackResolver>();
  settings.connector = connector;
  HttpClient http(std::move(settings));
  EXPECT_EQ(error_text(http.get(url_of("http://endless.test/"))), "response header is too big: 65537 > 65536");
  ASSERT_EQ(connector->connections().size(), 1u);
  EXPECT_EQ(connector->connections()[0]->bytes_read, MAX_RESPONSE_HEAD_SIZE + 1);
}

TEST(HttpClient, AClockPastTheLimitEndsTheRequest) {
  // The clock jumps past any limit after its first reading.
  ManualClock clock;
  clock.advance_after_next_reading(std::chrono::minutes(2));
  ClientSettings settings;
  settings.clock = &clock;
  settings.resolver = std::make_shared<LoopbackResolver>();
  HttpClient http(std::move(settings));
  EXPECT_EQ(error_text(http.get(url_of("http://never.test/"))), "timeout: global");
}

TEST(HttpErrorText, EveryKindHasItsText) {
  const struct {
    HttpError error;
    std::string text, debug;
  } cases[] = {
      {status_error(404), "http status: 404", "StatusCode(404)"},
      {make_error(HttpErrorKind::Http, "invalid uri character"), "http: invalid uri character",
       R"(Http("invalid uri character"))"},
      {make_error(HttpErrorKind::BadUri, "unknown scheme: ftp"), "bad uri: unknown scheme: ftp",
       R"(BadUri("unknown scheme: ftp"))"},
      {make_error(HttpErrorKind::Protocol, "invalid status line"), "protocol: invalid status line",
       R"(Protocol("invalid status line"))"},
      {make_error(HttpErrorKind::Timeout), "timeout: global", "Timeout"},
      {make_error(HttpErrorKind::HostNotFound), "host not found", "HostNotFound"},
      {make_error(HttpErrorKind::RedirectFailed), "redirect failed", "RedirectFailed"},
      {make_error(HttpErrorKind::TooManyRedirects), "too many redirects", "TooManyRedirects"},
      {make_error(HttpErrorKind::ConnectionFailed), "connection failed", "ConnectionFailed"},
      {header_too_big_error(71000, 65536), "response header is too big: 71000 > 65536",
       "HeaderTooBig { size: 71000, limit: 65536 }"},
      {make_error(HttpErrorKind::ProxyConnect, "HTTP/1.1 403 Forbidden"),
       "CONNECT proxy failed: HTTP/1.1 403 Forbidden", R"(ProxyConnect("HTTP/1.1 403 Forbidden"))"},
      {make_error(HttpErrorKind::Tls, "certificate verify failed"), "tls: certificate verify failed",
       R"(Tls("certificate verify failed"))"},
      {make_error(HttpErrorKind::Other, "x"), "other: x", R"(Other("x"))"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(to_string(c.error), c.text);
    EXPECT_EQ(debug_text(c.error), c.debug);
  }
}

}  // namespace
}  // namespace lanbeam::http
