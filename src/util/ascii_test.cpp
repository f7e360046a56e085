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

}  // namespace
}  // namespace lanbeam
