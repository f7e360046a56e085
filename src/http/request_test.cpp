#include "http/request.h"

#include <gtest/gtest.h>

#include <string>

#include "support/loopback_resolver.h"

namespace lanbeam::http {
namespace {

using test::url_of;

TEST(Request, RequestTargetAndHostHeader) {
  const struct {
    std::string_view input, target, host;
  } cases[] = {
      {"http://example.com", "/", "example.com"},
      {"http://example.com:80/a?b#c", "/a?b", "example.com"},
      {"https://example.com:443/", "/", "example.com"},
      {"https://example.com:8443/x?", "/x?", "example.com:8443"},
      {"http://[::1]:8080/", "/", "[::1]:8080"},
      {"http://10.0.0.1:80/", "/", "10.0.0.1"},
      {"sc://h", "/", "h"},
  };
  for (const auto& c : cases) {
    const auto url = url::parse_url(c.input);
    ASSERT_TRUE(url) << c.input;
    EXPECT_EQ(request_target(*url), c.target) << c.input;
    EXPECT_EQ(host_header(*url), c.host) << c.input;
  }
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

}  // namespace
}  // namespace lanbeam::http
