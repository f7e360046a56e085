#include "util/ascii.h"

#include <gtest/gtest.h>

namespace lanbeam {
namespace {

TEST(AsciiLower, LowersOnlyAsciiLetters) {
  // The bytes around the letter ranges, and UTF-8 whose lower-case form
  // would differ under a locale (Ä, İ).
  EXPECT_EQ(ascii_lower("@AZ[`az{09 \xC3\x84\xC4\xB0"), "@az[`az{09 \xC3\x84\xC4\xB0");
  EXPECT_TRUE(ascii_iequals("HTTP", "http"));
  EXPECT_FALSE(ascii_iequals("http", "https"));
  EXPECT_FALSE(ascii_iequals("[", "{"));  // differ by 0x20, but are not letters
}

TEST(HexDigitValue, AcceptsTheSixteenDigitsInBothCases) {
  EXPECT_EQ(hex_digit_value('0'), 0);
  EXPECT_EQ(hex_digit_value('9'), 9);
  EXPECT_EQ(hex_digit_value('a'), 10);
  EXPECT_EQ(hex_digit_value('F'), 15);
  for (char c : std::string_view("/:@G`g xX")) EXPECT_EQ(hex_digit_value(c), -1) << c;
}

TEST(PercentDecode, DecodesOnlyCompleteEscapes) {
  const struct {
    std::string_view input, expected;
  } cases[] = {
      {"a%20b%2Fc%2f", "a b/c/"},         {"%41%", "A%"},         {"%4", "%4"}, {"%zz%4g", "%zz%4g"}, {"%%41", "%A"},
      {"%00", std::string_view("\0", 1)}, {"%C3%A4", "\xC3\xA4"},
  };
  for (const auto& c : cases) EXPECT_EQ(percent_decode(c.input), c.expected) << c.input;
}

}  // namespace
}  // namespace lanbeam
