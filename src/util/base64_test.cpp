#include "util/base64.h"

#include <gtest/gtest.h>

namespace lanbeam {
namespace {

TEST(Base64, EncodesWithPadding) {
  // RFC 4648 test vectors, plus the form an authorization field takes.
  const struct {
    std::string_view input, expected;
  } cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {"user:", "dXNlcjo="},
      {"\xff\xfe\xfd", "//79"},
  };
  for (const auto& c : cases) EXPECT_EQ(base64_encode(c.input), c.expected) << c.input;
}

TEST(Base64, DecodesExactlyTheTextItWrites) {
  for (std::string_view bytes :
       {"", "f", "fo", "foo", "foob", "fooba", "foobar", "pc1:0123456789abcdef", "\xff\xfe\xfd"}) {
    EXPECT_EQ(base64_decode(base64_encode(bytes)), std::string(bytes)) << bytes;
  }
  // Not Base64: a length that is no multiple of four, padding in the middle
  // or three deep, bytes outside the alphabet, left-over bits set.
  for (std::string_view text :
       {"Zg=", "Zg", "Zg==Zg==", "Z===", "====", "Zm9v YmFy", "Zm9-", "Zm9_", "Zh==", "Zm9=", "Zm8=\n"}) {
    EXPECT_EQ(base64_decode(text), std::nullopt) << text;
  }
}

}  // namespace
}  // namespace lanbeam
