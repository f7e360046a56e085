#include "util/ipv6_zero_run.h"

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdint>

namespace lanbeam {
namespace {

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
