#include "url/password_mask.h"

#include <gtest/gtest.h>

namespace lanbeam::url {
namespace {

TEST(MaskUrlPassword, HidesThePasswordTheParserSeesAndNothingElse) {
  const struct {
    std::string_view input, expected;
  } cases[] = {
      {"https://user:secret@example.com/x", "https://user:****@example.com/x"},
      {"https://user@example.com/x", "https://user@example.com/x"},
      {"https://user:@example.com/", "https://user:@example.com/"},
      {"https://example.com/a:b@c", "https://example.com/a:b@c"},
      {"https://example.com:8080/a@b", "https://example.com:8080/a@b"},
      {"https://u:pw@h?q=a:b@c", "https://u:****@h?q=a:b@c"},
      {"http://a:b@c@host/", "http://a:****@host/"},    // the last @ ends the user information
      {"http://a@b:c@host/", "http://a@b:****@host/"},  // the first : starts the password
      {"http://a:b:c@host/", "http://a:****@host/"},    // later colons are the password's
      {"http://:secret@host/", "http://:****@host/"},   // no user name
      {"  HTTP:\\\\u:p@h", "  HTTP:\\\\u:****@h"},      // lax slashes of special schemes
      {"HTTPS://u:secret@h/", "HTTPS://u:****@h/"},
      {"http:u:p@h/", "http:u:****@h/"},
      {"foo://u:p\\x@h", "foo://u:****@h"},  // a backslash is data for other schemes
      {"ht\ttp://u:pw@h", "ht\ttp://u:****@h"},
      // Tabs and newlines are invisible to the parser wherever they are.
      {"foo:/\t/u:secret@h/", "foo:/\t/u:****@h/"},
      {"foo:\n//u:secret@h/", "foo:\n//u:****@h/"},
      {"http://u\r:se\tcr\net@h/", "http://u\r:****@h/"},
      {"http://u:secret\t@h/", "http://u:****@h/"},
      {"http://u:s\xFF"
       "cret@h/",
       "http://u:****@h/"},                            // invalid UTF-8 before the "@"
      {"\xFFhttp://u:secret@h/", "\xFFhttp:****@h/"},  // no URL: masked from the first ":"
      // Text the parser rejects but that reads like user information.
      {"http://user:pa/ss@host/", "http://user:****@host/"},
      {"http://user:pa?ss@host/", "http://user:****@host/"},
      {"http://u:secret@bad host/", "http://u:****@bad host/"},
      {"http://u:secret@/", "http://u:****@/"},
      {"//u:secret@h/", "//u:****@h/"},  // no scheme
      {"u:secret@h/", "u:****@h/"},      // no scheme: "u" reads as one to the parser
      {"192.0.2.1:secret@h", "192.0.2.1:****@h"},
      {"foo:/x/u:secret@h/", "foo:/x/u:secret@h/"},  // a path, not user information
      // Schemes other than http and https are never sent, and the parser's
      // reading of them (an empty host and a path here) is not a person's.
      {"foo:///u:secret@h/", "foo:///u:****@h/"},
      {"file:///u:secret@h/", "file:///u:****@h/"},
      {"foo:/\t//u:secret@h/", "foo:/\t//u:****@h/"},
      {"not a url", "not a url"},
      {"http://u:secret%40h/", "http://u:secret%40h/"},  // an encoded "@" ends no user information
      {"http://[::1", "http://[::1"},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(mask_url_password(c.input), c.expected) << "input: " << c.input;
  }
}

}  // namespace
}  // namespace lanbeam::url
