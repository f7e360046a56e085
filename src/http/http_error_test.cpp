#include "http/http_error.h"

#include <gtest/gtest.h>

#include <string>

namespace lanbeam::http {
namespace {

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
