#include "util/ascii.h"

#include <gtest/gtest.h>

#include "util/ipv6_zero_run.h"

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

TEST(Ipv6ZeroRun, PicksTheFirstLongestRunOfTwoOrMore) {
  using Groups = std::array<std::uint16_t, 8>;
  const struct {
    Groups groups;
    std::size_t start, length;
  } cases[] = {
      {{0, 0, 0, 0, 0, 0, 0, 0}, 0, 8}, {{1, 0, 1, 0, 1, 0, 1, 0}, 0, 0},  // single zeros stay
      {{1, 0, 0, 1, 0, 0, 1, 1}, 1, 2},                                    // a tie goes to the first
      {{0, 0, 1, 0, 0, 0, 1, 1}, 3, 3},                                    // a longer later run wins
      {{1, 1, 1, 1, 1, 1, 0, 0}, 6, 2}, {{1, 2, 3, 4, 5, 6, 7, 8}, 0, 0},
  };
  for (const auto& c : cases) {
    const ZeroRun run = ipv6_zero_run(c.groups);
    EXPECT_EQ(run.length, c.length) << c.groups[0] << c.groups[1] << c.groups[2];
    if (c.length != 0) {
      EXPECT_EQ(run.start, c.start);
    }
  }
}

}  // namespace
}  // namespace lanbeam
