#include "server/web/escape.h"

#include <gtest/gtest.h>

#include <string>

#include "support/json_reader.h"
#include "util/utf8.h"

namespace lanbeam::server::web {
namespace {

constexpr std::string_view FFFD = "\xEF\xBF\xBD";

TEST(HtmlEscape, MarkupQuotesControlsAndBrokenUtf8BecomeInert) {
  struct Case {
    std::string input, escaped;
  };
  const Case cases[] = {
      {"<script>alert(1)</script>", "&lt;script&gt;alert(1)&lt;/script&gt;"},
      {"\" onmouseover=\"alert(1)", "&quot; onmouseover=&quot;alert(1)"},
      {"' autofocus x='", "&#39; autofocus x=&#39;"},
      {"a&amp;b", "a&amp;amp;b"},
      {"11.0.0", "11.0.0"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      {std::string("a\0b", 3), "a" + std::string(FFFD) + "b"},
      {"a\x1B[31mb\x7F", "a" + std::string(FFFD) + "[31mb" + std::string(FFFD)},
      {"\xFF<\xC3", std::string(FFFD) + "&lt;" + std::string(FFFD)},
  };
  for (const Case& c : cases) EXPECT_EQ(html_escape(c.input), c.escaped) << c.input;
}

// Every single byte, and the bytes around it, make a valid JSON string with
// no raw control byte, which reads back as the byte itself (ASCII) or U+FFFD.
TEST(JsonString, EveryByteGivesValidJsonThatReadsBack) {
  for (int b = 0; b < 256; ++b) {
    const std::string input = std::string("a") + static_cast<char>(b) + "z";
    std::string out;
    append_json_string(out, input);
    SCOPED_TRACE(b);
    EXPECT_TRUE(is_valid_utf8(out));
    for (const char c : out) EXPECT_GE(static_cast<unsigned char>(c), 0x20);
    const test::Json read = test::parse_json(out);
    ASSERT_TRUE(read.is_string());
    EXPECT_EQ(read.string, b < 0x80 ? input : "a" + std::string(FFFD) + "z");
  }
}

TEST(JsonString, QuotesBackslashesAndUtf8) {
  struct Case {
    std::string input, written;
  };
  const Case cases[] = {
      {"", "\"\""},
      {"say \"hi\"", R"("say \"hi\"")"},
      {"C:\\lanbeam", R"("C:\\lanbeam")"},
      {"a\nb\tc\rd", R"("a\nb\tc\rd")"},
      {"\x01\x1F\x7F", R"("\u0001\u001f\u007f")"},
      {"</script>", "\"</script>\""},
      {"caf\xC3\xA9 \xF0\x9F\x98\x80", "\"caf\xC3\xA9 \xF0\x9F\x98\x80\""},
      {"\xED\xA0\x80", "\"" + std::string(FFFD) + std::string(FFFD) + std::string(FFFD) + "\""},  // a surrogate
  };
  for (const Case& c : cases) {
    std::string out;
    append_json_string(out, c.input);
    EXPECT_EQ(out, c.written) << c.input;
  }
}

}  // namespace
}  // namespace lanbeam::server::web
