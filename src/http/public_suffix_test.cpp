#include "http/public_suffix.h"

#include <gtest/gtest.h>

#include <string>

namespace lanbeam::http {
namespace {

TEST(PublicSuffix, KnowsTheSuffixesOfTheIcannSection) {
  const struct {
    std::string domain;
    bool public_suffix;
  } cases[] = {
      {"com", true},
      {"co.uk", true},
      {"example.co.uk", false},
      {"sch.uk", false},        // only its children are
      {"school.sch.uk", true},  // "*.sch.uk"
      {"www.school.sch.uk", false},
      {"foo.kawasaki.jp", true},    // "*.kawasaki.jp"
      {"city.kawasaki.jp", false},  // "!city.kawasaki.jp"
      {"www.ck", false},            // "!www.ck"
      {"other.ck", true},
      {"xn--55qx5d.cn", true},  // written in the list as Unicode
      {"lanbeam", true},        // an unlisted top-level name is one too
      {"lanbeam.test", false},
      {"github.io", false},  // the private section is left out
      {"io", true},
      {"a.b.c.example.com", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_public_suffix(c.domain), c.public_suffix) << c.domain;
}

// The lookup is a binary search: it needs each rule on a line of its own,
// in strictly ascending byte order from the first block to the last.
TEST(PublicSuffix, RulesAreSortedLines) {
  std::string_view previous;
  std::size_t count = 0;
  for (const std::string_view block : public_suffix_rules()) {
    ASSERT_TRUE(block.ends_with('\n'));
    for (std::size_t at = 0; at < block.size(); ++count) {
      const std::size_t end = block.find('\n', at);
      const std::string_view rule = block.substr(at, end - at);
      ASSERT_FALSE(rule.empty());
      ASSERT_LT(previous, rule) << "after " << previous;
      previous = rule;
      at = end + 1;
    }
  }
  EXPECT_GT(public_suffix_rules().size(), 1u);
  EXPECT_GT(count, 5000u);
}

}  // namespace
}  // namespace lanbeam::http
