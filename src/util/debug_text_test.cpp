#include "util/debug_text.h"

#include <gtest/gtest.h>

namespace lanbeam {
namespace {

TEST(DebugQuote, EscapesLikeTheLogRecordsNeed) {
  const struct {
    std::string_view input, expected;
  } cases[] = {
      {"", R"("")"},
      {"C:\\lanbeam\\a.ini", R"("C:\\lanbeam\\a.ini")"},
      {"say \"hi\"", R"("say \"hi\"")"},
      {std::string_view("t\tr\rn\nz\0", 8), R"("t\tr\rn\nz\0")"},
      {"bell\x07", R"("bell\u{7}")"},
      {"del\x7f", R"("del\u{7f}")"},
      {"it's", R"("it's")"},
      {" ~\x1f{}", R"(" ~\u{1f}{}")"},                   // the edges of printable ASCII
      {"gr\xc3\xbc\xc3\x9f", "\"gr\xc3\xbc\xc3\x9f\""},  // printable non-ASCII stays
      {"nb\xc2\xa0sp", R"("nb\u{a0}sp")"},               // no-break space
      {"zw\xe2\x80\x8bsp", R"("zw\u{200b}sp")"},         // zero-width space (format)
      {"bad\xff", R"("bad\u{fffd}")"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(debug_quote(c.input), c.expected) << "input: " << c.input;
  }
}

TEST(DebugOptional, WritesSomeAndNone) {
  EXPECT_EQ(debug_optional(std::optional<std::string>()), "None");
  EXPECT_EQ(debug_optional(std::optional<std::string>("a\"b")), R"(Some("a\"b"))");
  EXPECT_EQ(debug_optional(std::optional<std::uint64_t>()), "None");
  EXPECT_EQ(debug_optional(std::optional<std::uint64_t>(18446744073709551615u)), "Some(18446744073709551615)");
}

}  // namespace
}  // namespace lanbeam
