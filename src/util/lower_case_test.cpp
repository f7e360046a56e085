#include "util/lower_case.h"

#include <gtest/gtest.h>

namespace lanbeam::unicode {
namespace {

TEST(LowerCase, DefaultFullMapping) {
  const struct {
    std::string_view input;
    std::optional<std::string_view> output;
  } cases[] = {
      {"DESKTOP-AB12", "desktop-ab12"},  // ASCII only
      {"", ""},
      {"\xC4\xB0stanbul", "i\xCC\x87stanbul"},                     // U+0130: i + combining dot, not Turkish i
      {"I", "i"},                                                  // no Turkish dotless i
      {"\xCE\x9F\xCE\xA3", "\xCE\xBF\xCF\x82"},                    // ΟΣ: a final sigma
      {"\xCE\xA3\xCE\x9F", "\xCF\x83\xCE\xBF"},                    // ΣΟ: a sigma alone starts the word
      {"\xCE\x9F\xCE\xA3\xCE\x9F", "\xCE\xBF\xCF\x83\xCE\xBF"},    // ΟΣΟ: inside the word
      {"\xCE\xA3", "\xCF\x83"},                                    // Σ alone: nothing cased before it
      {"\xCE\x9F\xCE\xA3 \xCE\x9F", "\xCE\xBF\xCF\x82 \xCE\xBF"},  // a blank ends the word
      {"\xCE\x9F\xCE\xA3.\xCE\x9F", "\xCE\xBF\xCF\x83.\xCE\xBF"},  // a full stop is case-ignorable
      {"\xCE\x9F\xCE\xA3'", "\xCE\xBF\xCF\x82'"},                  // ' is case-ignorable: still final
      {"\xCE\x9F'\xCE\xA3\xCE\x9F", "\xCE\xBF'\xCF\x83\xCE\xBF"},  // ... and looked past before Σ
      {"\xC8\xBA", "\xE2\xB1\xA5"},                                // Ⱥ (2 bytes) lower-cases to ⱥ (3 bytes)
      {"\xE1\xBA\x9E", "\xC3\x9F"},                                // ẞ becomes ß
      {"\xF0\x90\x90\x80", "\xF0\x90\x90\xA8"},                    // Deseret, outside the BMP
      {"\xF0\x96\xBA\xA0", "\xF0\x96\xBA\xBB"},                    // Beria Erfe, new in 17.0
      {"\xE6\x97\xA5\xE6\x9C\xAC", "\xE6\x97\xA5\xE6\x9C\xAC"},    // no case: unchanged
      {"ab\xFF", std::nullopt},                                    // invalid UTF-8
      {"\xED\xA0\x80", std::nullopt},                              // an encoded surrogate
      {"\xC3", std::nullopt},                                      // cut short
  };
  for (const auto& c : cases) {
    EXPECT_EQ(to_lower_case(c.input), c.output) << ::testing::PrintToString(std::string(c.input));
  }
}

}  // namespace
}  // namespace lanbeam::unicode
