#include "http/root_certificates.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "http/root_index.h"
#include "http/tls.h"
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

// Roots read from PEM text come in any order: the index sorts them as the
// built-in ones are, finds those of one subject hash, tells a chain's root
// by its bytes, and counts a root decoded once however often it is marked.
TEST(RootIndex, SortsParsedRootsAndFindsThemByHashAndBytes) {
  const Der subject{0x30, 0x00};
  RootIndex index({{{3}, subject, 7}, {{1}, subject, 5}, {{2}, subject, 7}}, 1000);
  ASSERT_EQ(index.size(), 3u);
  EXPECT_EQ(index.roots()[0].der[0], 1);
  EXPECT_EQ(index.roots()[1].der[0], 2);
  EXPECT_EQ(index.roots()[2].der[0], 3);
  EXPECT_EQ(index.with_hash(7).first, 1u);
  EXPECT_EQ(index.with_hash(7).last, 3u);
  EXPECT_EQ(index.with_hash(6).first, index.with_hash(6).last);
  EXPECT_EQ(index.distrust_after(7, Der{3}), 1000);
  EXPECT_EQ(index.distrust_after(5, Der{3}), std::nullopt);
  EXPECT_EQ(index.distrust_after(7, Der{4}), std::nullopt);

  const TlsCounts before = tls_counts();
  index.mark_decoded(1);
  index.mark_decoded(1);
  EXPECT_TRUE(index.decoded(1));
  EXPECT_FALSE(index.decoded(0));
  EXPECT_EQ(tls_counts().roots_decoded, before.roots_decoded + 1);
}

}  // namespace
}  // namespace lanbeam::http
