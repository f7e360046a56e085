#include "url/idna.h"

#include <gtest/gtest.h>

#include "url/punycode.h"

namespace lanbeam::url {
namespace {

// The conformance data covers the mapping table row by row; these are the
// steps around it that a wrong turn breaks first.
TEST(Idna, ToAscii) {
  const struct {
    std::string_view input;
    std::optional<std::string_view> output;
  } cases[] = {
      {"B\xC3\xBC"
       "cher.example",
       "xn--bcher-kva.example"},
      {"fa\xC3\x9F.de", "xn--fa-hia.de"},           // nontransitional: ß stays
      {"\xE1\xBA\x9E.de", "xn--zca.de"},            // ẞ maps to ß
      {"\xE1\x82\xA0.example", "xn--rkj.example"},  // Georgian capital maps to lower case
      {"a\xE1\x85\x9F"
       "b.\xC3\xA9",
       "ab.xn--9ca"},                                     // U+115F is ignored
      {"\xEF\xBC\xA1\xE3\x80\x82\xC3\xA9", "a.xn--9ca"},  // full-width A and ideographic full stop
      {"a\xCC\x8A.\xC3\xA9", "xn--5ca.xn--9ca"},          // a + ring composes to å
      {"-\xC3\xA9-", "xn-----bja"},                       // hyphen rules are off
      {"\xC3\xA9..", "xn--9ca.."},                        // empty labels are kept
      {"\xEF\xBF\xBD.example", std::nullopt},             // U+FFFD is disallowed
      {"\xCC\x81\xC3\xA9", std::nullopt},                 // a label must not start with a mark
      {"xn--xn---3ra.\xC3\xA9", std::nullopt},            // a label decoding to "xn--..."
      {"xn--9ca.\xC3\xA9", "xn--9ca.xn--9ca"},            // a good ACE label is kept
      {"XN--9CA.\xC3\xA9", "xn--9ca.xn--9ca"},            // and lower-cased first
      {"xn--a.\xC3\xA9", std::nullopt},                   // decodes to nothing usable
      {"xn--ab-.\xC3\xA9", std::nullopt},                 // decodes to ASCII only
      {"xn--e-xbb.\xC3\xA9", std::nullopt},               // not NFC once decoded (e + U+0301)
      {"xn--99999999999.\xC3\xA9", std::nullopt},         // overflows
      // Bidi rule: a right-to-left label may not mix in left-to-right letters
      // and every label of such a domain must keep its direction.
      {"\xC3\xA0.\xD7\x90\xCC\x88", "xn--0ca.xn--ssa73l"},
      {"\xD7\x90"
       "a.example",
       std::nullopt},
      {"\xD7\x90.1example", std::nullopt},
      {"\xD7\x90\xD9\xA1"
       "1",
       std::nullopt},  // Arabic-Indic and European digits together
      // Joiners: ZWJ only after a virama; ZWNJ also between joining letters.
      {"\xE0\xB7\x81\xE0\xB7\x8A\xE2\x80\x8D\xE0\xB6\xBB\xE0\xB7\x93", "xn--10cl1a0b660p"},
      {"a\xE2\x80\x8D"
       "b",
       std::nullopt},
      {"\xD9\x86\xD8\xA7\xD9\x85\xD9\x87\xE2\x80\x8C\xD8\xA7\xDB\x8C", "xn--mgba3gch31f060k"},
      {"\xD8\xA7\xE2\x80\x8C\xD8\xA8", std::nullopt},  // alef does not join to the left
      // Characters assigned in 17.0 and 18.0, new scripts among them: the
      // character data is as new as the mapping table.
      {"a\xD5\x98.example", "xn--a-0bc.example"},        // U+0558 maps to U+0567
      {"\xF0\x98\xB8\x80.example", "xn--pc7f.example"},  // U+18E00, Jurchen
      {"\xF0\x96\xBA\xA0.example", "xn--zs0f.example"},  // Beria Erfe capital maps to U+16EBB
      {"a.\xF0\x90\xA5\x80", "a.xn--ql9c"},              // U+10940, Sidetic: right to left
      {"\xF0\x90\xA5\x80"
       "a",
       std::nullopt},  // ... so no left-to-right letter beside it
      // A mark assigned after 16.0 has no known combining class, so it cannot
      // be normalized: Tai Yo letter + sign U+1E6E3.
      {"\xF0\x9E\x9B\x80\xF0\x9E\x9B\xA3", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(idna_to_ascii(c.input), c.output) << c.input;
  }
}

// Sample strings of the Punycode definition, both ways.
TEST(Punycode, EncodesAndDecodesTheReferenceSamples) {
  const struct {
    std::u32string_view text;
    std::string_view encoded;
  } cases[] = {
      {U"\u0644\u064A\u0647\u0645\u0627\u0628\u062A\u0643\u0644\u0645\u0648\u0634\u0639\u0631\u0628\u064A\u061F",
       "egbpdaj6bu4bxfgehfvwxn"},
      {U"\u4ED6\u4EEC\u4E3A\u4EC0\u4E48\u4E0D\u8BF4\u4E2D\u6587", "ihqwcrb4cv8a8dqg056pqjye"},
      {U"3\u5E74B\u7D44\u91D1\u516B\u5148\u751F", "3B-ww4c5e180e575a65lsy2b"},
      {U"\u3072\u3068\u3064\u5C4B\u6839\u306E\u4E0B2", "2-u9tlzr9756bt3uc0v"},
      {U"\U0001F600", "e28h"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(punycode_encode(c.text), c.encoded);
    EXPECT_EQ(punycode_decode(c.encoded), c.text);
  }
  EXPECT_EQ(punycode_decode("99999999999"), std::nullopt);  // delta overflow
  EXPECT_EQ(punycode_decode("a-!"), std::nullopt);          // not a digit
  EXPECT_EQ(punycode_decode("a-b"), std::nullopt);          // cut short
}

}  // namespace
}  // namespace lanbeam::url
