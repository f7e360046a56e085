#include "http/request.h"

#include <gtest/gtest.h>

namespace lanbeam::http {
namespace {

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

}  // namespace
}  // namespace lanbeam::http
