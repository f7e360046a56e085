#include "http/root_certificates.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "support/der_builder.h"

namespace lanbeam::http {
namespace {

using namespace test;

// The generator's hashes are the ones this platform's TLS layer looks
// issuers up by; otherwise a built-in root would never be found.
TEST(RootIndex, BuiltInRootsAreSortedByTheHashTheTlsLayerComputes) {
  const auto roots = built_in_roots();
  ASSERT_GT(roots.size(), 100u);
  for (const auto& root : roots) EXPECT_EQ(name_hash(root.subject), root.subject_hash) << root.subject_hash;
  EXPECT_TRUE(std::ranges::is_sorted(roots, [](const RootCertificate& a, const RootCertificate& b) {
    if (a.subject_hash != b.subject_hash) return a.subject_hash < b.subject_hash;
    return std::ranges::lexicographical_compare(a.der, b.der);
  }));
}

TEST(RootIndex, SpellingsOfOneNameHashAlike) {
  const auto hash = [](unsigned char type, std::u32string_view text) {
    return name_hash(simple_name(
        {attribute(COUNTRY, text_value(PRINTABLE, U"DE")), attribute(COMMON_NAME, text_value(type, text))}));
  };
  const auto printable = hash(PRINTABLE, U"Lanbeam Root");
  ASSERT_TRUE(printable);
  EXPECT_EQ(hash(UTF8, U"Lanbeam Root"), printable);
  EXPECT_EQ(hash(BMP, U"lanbeam  ROOT"), printable);
  EXPECT_NE(hash(UTF8, U"Lanbeam Root 2"), printable);
  EXPECT_FALSE(name_hash(Der{0x30, 0x03, 0x31}));
}

}  // namespace
}  // namespace lanbeam::http
