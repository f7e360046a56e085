#include "url/form_urlencode.h"

#include <gtest/gtest.h>

#include <string>

namespace lanbeam::url {
namespace {

TEST(FormUrlencode, EncodesEveryByte) {
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  std::string expected;
  for (int b = 0; b < 256; ++b) {
    const char c = static_cast<char>(b);
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '*' || c == '-' ||
        c == '.' || c == '_') {
      expected += c;
    } else if (c == ' ') {
      expected += '+';
    } else {
      expected += '%';
      expected += "0123456789ABCDEF"[b >> 4];
      expected += "0123456789ABCDEF"[b & 15];
    }
  }
  EXPECT_EQ(form_urlencode(all), expected);
  EXPECT_EQ(form_urlencode("2001:db8::1"), "2001%3Adb8%3A%3A1");
  EXPECT_EQ(form_urlencode("my pc"), "my+pc");
  EXPECT_EQ(form_urlencode("pc-\xC3\xA9t\xC3\xA9"), "pc-%C3%A9t%C3%A9");
}

}  // namespace
}  // namespace lanbeam::url
