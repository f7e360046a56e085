#include "http/x509_name.h"

#include <gtest/gtest.h>

#include <string>

#include "support/der_builder.h"

namespace lanbeam::http {
namespace {

using namespace test;

// O=Lanbeam, CN=Lanbeam Test CA as most roots write it: PrintableString.
const Der REFERENCE = simple_name({attribute(ORGANIZATION, text_value(PRINTABLE, U"Lanbeam")),
                                   attribute(COMMON_NAME, text_value(PRINTABLE, U"Lanbeam Test CA"))});

Der with_common_name(const Der& common_name) {
  return simple_name({attribute(ORGANIZATION, text_value(PRINTABLE, U"Lanbeam")), attribute(COMMON_NAME, common_name)});
}

TEST(CanonicalName, SpellingsOfOneNameShareOneForm) {
  const auto reference = canonical_name(REFERENCE);
  ASSERT_TRUE(reference);
  const struct {
    const char* spelling;
    Der name;
  } cases[] = {
      {"UTF8String", with_common_name(text_value(UTF8, U"Lanbeam Test CA"))},
      {"BMPString", with_common_name(text_value(BMP, U"Lanbeam Test CA"))},
      {"UniversalString", with_common_name(text_value(UNIVERSAL, U"Lanbeam Test CA"))},
      {"T61String", with_common_name(text_value(T61, U"Lanbeam Test CA"))},
      {"IA5String", with_common_name(text_value(IA5, U"Lanbeam Test CA"))},
      {"VisibleString", with_common_name(text_value(VISIBLE, U"Lanbeam Test CA"))},
      {"other letter case", with_common_name(text_value(PRINTABLE, U"LANBEAM test ca"))},
      {"white space around and inside", with_common_name(text_value(UTF8, U" \tLanbeam \n\v Test\f\rCA  "))},
      {"attribute type with a long length form",
       simple_name(
           {attribute(ORGANIZATION, text_value(UTF8, U"lanbeam")),
            der(0x30, joined({Der{0x06, 0x81, 0x03, 0x55, 0x04, 0x03}, text_value(IA5, U"lanbeam test ca")}))})},
  };
  for (const auto& c : cases) EXPECT_EQ(canonical_name(c.name), reference) << c.spelling;
}

TEST(CanonicalName, DifferentNamesKeepDifferentForms) {
  const auto reference = canonical_name(REFERENCE);
  const struct {
    const char* difference;
    Der name;
  } cases[] = {
      {"another common name", with_common_name(text_value(PRINTABLE, U"Lanbeam Test CA 2"))},
      {"no blank between words", with_common_name(text_value(PRINTABLE, U"LanbeamTest CA"))},
      // Only A-Z are folded: "É" and "é" differ.
      {"a letter beyond ASCII", with_common_name(text_value(UTF8, U"Lanb\u00c9am Test CA"))},
      // A NumericString is compared as it stands, never as text.
      {"a string type not compared as text", with_common_name(text_value(NUMERIC, U"Lanbeam Test CA"))},
      {"another attribute type", simple_name({attribute(ORGANIZATION, text_value(PRINTABLE, U"Lanbeam")),
                                              attribute(COUNTRY, text_value(PRINTABLE, U"Lanbeam Test CA"))})},
      {"the attributes in one relative name",
       name({relative_name({attribute(ORGANIZATION, text_value(PRINTABLE, U"Lanbeam")),
                            attribute(COMMON_NAME, text_value(PRINTABLE, U"Lanbeam Test CA"))})})},
      {"the relative names in the other order",
       simple_name({attribute(COMMON_NAME, text_value(PRINTABLE, U"Lanbeam Test CA")),
                    attribute(ORGANIZATION, text_value(PRINTABLE, U"Lanbeam"))})},
  };
  for (const auto& c : cases) {
    const auto form = canonical_name(c.name);
    ASSERT_TRUE(form) << c.difference;
    EXPECT_NE(form, reference) << c.difference;
  }
}

TEST(CanonicalName, AttributesOfOneRelativeNameAreOrderedByTheirEncoding) {
  const Der country = attribute(COUNTRY, text_value(PRINTABLE, U"DE"));
  const Der common_name = attribute(COMMON_NAME, text_value(UTF8, U"x"));
  EXPECT_EQ(canonical_name(name({relative_name({country, common_name}), relative_name({})})),
            canonical_name(name({relative_name({common_name, country})})));
}

// The form written out by hand from the rule: the relative names without
// the outer SEQUENCE, the text a folded UTF8String.
TEST(CanonicalName, IsTheEncodingTheRuleGives) {
  const Der spelled = simple_name({attribute(COMMON_NAME, text_value(PRINTABLE, U"  Lanbeam\tTEST  CA ")),
                                   attribute(COUNTRY, text_value(NUMERIC, U"49"))});
  const Der expected = {0x31, 0x18, 0x30, 0x16, 0x06, 0x03, 0x55, 0x04, 0x03, 0x0C, 0x0F, 'l', 'a',
                        'n',  'b',  'e',  'a',  'm',  ' ',  't',  'e',  's',  't',  ' ',  'c', 'a',
                        0x31, 0x0B, 0x30, 0x09, 0x06, 0x03, 0x55, 0x04, 0x06, 0x12, 0x02, '4', '9'};
  EXPECT_EQ(canonical_name(spelled), expected);
  EXPECT_EQ(canonical_name(name({})), Der{});
}

TEST(CanonicalName, BytesThatAreNoNameHaveNoForm) {
  const Der oid = der(0x06, Der{0x55, 0x04, 0x03});
  const struct {
    const char* fault;
    Der bytes;
  } cases[] = {
      {"nothing", {}},
      {"a SET where the Name's SEQUENCE belongs", der(0x31, Der{})},
      {"bytes after the Name", joined({REFERENCE, Der{0x00}})},
      {"a length past the end", Der{0x30, 0x05, 0x31, 0x00}},
      {"an indefinite length", Der{0x30, 0x80, 0x00, 0x00}},
      {"a SEQUENCE where a relative name's SET belongs", der(0x30, der(0x30, Der{}))},
      {"an attribute without a value", name({der(0x31, der(0x30, oid))})},
      {"an attribute with a third part", name({der(0x31, der(0x30, joined({oid, text_value(UTF8, U"a"), oid})))})},
      {"an attribute type that is no OID", name({der(0x31, der(0x30, joined({text_value(UTF8, U"a"), oid})))})},
      {"ill-formed UTF-8", with_common_name(der(UTF8, Der{'a', 0xC3}))},
      {"a UTF-8 surrogate", with_common_name(der(UTF8, Der{0xED, 0xA0, 0x80}))},
      {"a BMPString of odd length", with_common_name(der(BMP, Der{0x00, 0x41, 0x00}))},
      {"a BMPString surrogate", with_common_name(der(BMP, Der{0xD8, 0x3D, 0xDE, 0x00}))},
      {"a UniversalString past U+10FFFF", with_common_name(der(UNIVERSAL, Der{0x00, 0x11, 0x00, 0x00}))},
  };
  for (const auto& c : cases) EXPECT_EQ(canonical_name(c.bytes), std::nullopt) << c.fault;
}

}  // namespace
}  // namespace lanbeam::http
