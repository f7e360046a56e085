#include "http/http_client.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "support/loopback_resolver.h"

namespace lanbeam::http {
namespace {

using test::LoopbackResolver;
using test::url_of;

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
class SlowResolver : public Resolver {
 public:
  ResolveResult resolve(const std::string&, std::uint16_t, const Deadline& deadline) override {
    return resolve_on_thread(
        [finished = finished_] {
          std::this_thread::sleep_for(std::chrono::milliseconds(400));
          *finished = true;
          return ResolveResult(std::unexpected(make_error(HttpErrorKind::HostNotFound)));
        },
        deadline);
  }
  std::shared_ptr<std::atomic<bool>> finished_ = std::make_shared<std::atomic<bool>>(false);
};

TEST(HttpClient, SlowResolutionIsCutShortByTheLimit) {
  auto resolver = std::make_shared<SlowResolver>();
  ClientSettings settings;
  settings.timeout = std::chrono::milliseconds(50);
  settings.resolver = resolver;
  HttpClient http(std::move(settings));
  EXPECT_EQ(error_text(http.get(url_of("http://slow.test/"))), "timeout: global");
  EXPECT_FALSE(*resolver->finished_);
  for (int i = 0; i < 100 && !*resolver->finished_; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(*resolver->finished_);
}

// A server whose response head never ends; counts the bytes it hands out.
class EndlessHeadStream : public Stream {
 public:
  explicit EndlessHeadStream(std::shared_ptr<std::size_t> sent) : sent_(std::move(sent)) {}
  std::expected<void, HttpError> write_all(std::string_view, const Deadline&) override { return {}; }
  std::expected<std::size_t, HttpError> read_some(char* buffer, std::size_t size, const Deadline&) override {
    static constexpr std::string_view STATUS = "HTTP/1.1 200 OK\r\n";
    static constexpr std::string_view FIELD = "x-more: aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\r\n";
    for (std::size_t i = 0; i < size; ++i, ++*sent_)
      buffer[i] = *sent_ < STATUS.size() ? STATUS[*sent_] : FIELD[(*sent_ - STATUS.size()) % FIELD.size()];
    return size;
  }
  bool idle_usable() override { return true; }

 private:
  std::shared_ptr<std::size_t> sent_;
};

class EndlessHeadConnector : public Connector {
 public:
  std::expected<std::unique_ptr<Stream>, HttpError> connect(const SocketAddress&, const Deadline&) override {
    return std::make_unique<EndlessHeadStream>(sent);
  }
  std::shared_ptr<std::size_t> sent = std::make_shared<std::size_t>(0);
};

TEST(HttpClient, AHeadThatNeverEndsIsReadNoFurtherThanTheLimit) {
  auto connector = std::make_shared<EndlessHeadConnector>();
  ClientSettings settings;
  settings.resolver = std::make_shared<LoopbackResolver>();
  settings.connector = connector;
  HttpClient http(std::move(settings));
  EXPECT_EQ(error_text(http.get(url_of("http://endless.test/"))), "response header is too big: 65537 > 65536");
  EXPECT_EQ(*connector->sent, MAX_RESPONSE_HEAD_SIZE + 1);
}

// A clock that jumps past any limit after its first reading.
class JumpingClock : public Clock {
 public:
  SteadyTime now() const override { return start_ + std::chrono::minutes(readings_++ == 0 ? 0 : 2); }

 private:
  SteadyTime start_ = std::chrono::steady_clock::now();
  mutable int readings_ = 0;
};

TEST(HttpClient, AClockPastTheLimitEndsTheRequest) {
  const JumpingClock clock;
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
