#include "url/percent_decode.h"

#include <gtest/gtest.h>

namespace lanbeam::url {
namespace {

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
}  // namespace lanbeam::url
