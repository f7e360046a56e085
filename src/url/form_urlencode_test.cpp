/*
 * Checks the encoder against a second, branch-by-branch spelling of its rule, then the parser
 * against a table of inputs, then both together. The round trip alone would miss a mistake that
 * encoder and parser share, so the first two tests pin the exact bytes and pairs.
 */
#include "url/form_urlencode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lanbeam::url {
namespace {

TEST(FormUrlencode, EncodesEveryByte) {
  std::string all;
  // The counter is an int because a byte-sized one could not reach 256 and end the loop.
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
      // The digits come from `b`, not `c`, which can be negative where char is signed: 0xC3 gives
      // index 12, "C", then 3.
      expected += "0123456789ABCDEF"[b >> 4];
      expected += "0123456789ABCDEF"[b & 15];
    }
  }
  EXPECT_EQ(form_urlencode(all), expected);
  EXPECT_EQ(form_urlencode("2001:db8::1"), "2001%3Adb8%3A%3A1");
  EXPECT_EQ(form_urlencode("my pc"), "my+pc");
  EXPECT_EQ(form_urlencode("pc-\xC3\xA9t\xC3\xA9"), "pc-%C3%A9t%C3%A9");
}

TEST(FormUrlencoded, ParsesPairsInOrder) {
  const struct {
    std::string_view input;
    std::vector<FormPair> pairs;
  } cases[] = {
      {"", {}},
      {"host=pc1&inet=192.0.2.1&inet=192.0.2.2", {{"host", "pc1"}, {"inet", "192.0.2.1"}, {"inet", "192.0.2.2"}}},
      {"&&a=1&&", {{"a", "1"}}},                       // empty sequences are skipped
      {"a&b=&=c", {{"a", ""}, {"b", ""}, {"", "c"}}},  // no "=", nothing after it, nothing before it
      {"a=b=c", {{"a", "b=c"}}},                       // split at the first "="
      {"my+pc=x+y%2By", {{"my pc", "x y+y"}}},         // "+" is a space, "%2B" a plus
      {"inet6=2001%3Adb8%3A%3A1", {{"inet6", "2001:db8::1"}}},
      {"a=%zz%4%", {{"a", "%zz%4%"}}},                                // incomplete escapes stay
      {"a=%00%ff%C3%A9", {{"a", std::string("\0\xFF\xC3\xA9", 4)}}},  // bytes, not UTF-8
      {"%26=%3D", {{"&", "="}}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_form_urlencoded(c.input), c.pairs) << c.input;
}

TEST(FormUrlencoded, ReadsBackWhatItWrote) {
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  // The names and values hold "&", "=", "+" and "%" themselves, so this passes only if each is
  // escaped. The empty name still writes "=", which keeps its sequence from being skipped as
  // empty.
  const std::vector<FormPair> pairs = {{all, "x"}, {"", all}, {"host", "my pc+&=%"}};
  std::string text;
  for (const auto& pair : pairs) {
    if (!text.empty()) text += '&';
    text += form_urlencode(pair.name) + "=" + form_urlencode(pair.value);
  }
  EXPECT_EQ(parse_form_urlencoded(text), pairs);
}

}  // namespace
}  // namespace lanbeam::url
