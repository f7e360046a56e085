// The comparison form of names (used by the Windows layer) against the TLS
// library's own: its subject hash is taken over the same bytes.

#include <gtest/gtest.h>

#include <openssl/err.h>
#include <openssl/sha.h>
#include <openssl/x509.h>

#include <vector>

#include "http/root_certificates.h"
#include "http/x509_name.h"
#include "support/der_builder.h"

namespace lanbeam::http {
namespace {

using namespace test;

// The library's hash of a DER Name; nullopt when it refuses the bytes.
std::optional<std::uint32_t> library_hash(const Der& name) {
  const unsigned char* at = name.data();
  X509_NAME* decoded = d2i_X509_NAME(nullptr, &at, static_cast<long>(name.size()));
  ERR_clear_error();
  if (decoded == nullptr) return std::nullopt;
  int ok = 0;
  const unsigned long hash = X509_NAME_hash_ex(decoded, nullptr, nullptr, &ok);
  X509_NAME_free(decoded);
  if (ok != 1 || at != name.data() + name.size()) return std::nullopt;
  return static_cast<std::uint32_t>(hash);
}

std::optional<std::uint32_t> hash_of_form(const Der& name) {
  const auto form = canonical_name(name);
  if (!form) return std::nullopt;
  unsigned char digest[SHA_DIGEST_LENGTH];
  SHA1(form->data(), form->size(), digest);
  return digest[0] | (digest[1] << 8) | (digest[2] << 16) | (static_cast<std::uint32_t>(digest[3]) << 24);
}

TEST(CanonicalName, IsTheFormTheTlsLibraryHashes) {
  std::vector<Der> names;
  for (const auto& root : built_in_roots()) names.emplace_back(root.subject.begin(), root.subject.end());
  const auto cn = [](const Der& value) {
    return simple_name({attribute(COUNTRY, text_value(PRINTABLE, U"DE")), attribute(COMMON_NAME, value)});
  };
  // (VisibleString is left out: the library refuses a Name that holds one.)
  for (const unsigned char type : {UTF8, PRINTABLE, T61, IA5, BMP, UNIVERSAL, NUMERIC})
    names.push_back(cn(text_value(type, U"  Lanbeam\t\v ROOT \u00e9\u00c9  ")));
  names.push_back(cn(der(UTF8,
                         "\xe2\x82\xac Stra\xc3\x9f"
                         "E")));
  names.push_back(cn(der(UTF8, "")));
  names.push_back(name(
      {relative_name({attribute(COUNTRY, text_value(PRINTABLE, U"DE")), attribute(COMMON_NAME, text_value(UTF8, U"b")),
                      attribute(ORGANIZATION, text_value(BMP, U"A"))}),
       relative_name({})}));
  names.push_back(name({}));
  for (std::size_t i = 0; i < names.size(); ++i) {
    const auto expected = library_hash(names[i]);
    EXPECT_TRUE(expected) << "name " << i;
    if (expected) {
      EXPECT_EQ(hash_of_form(names[i]), expected) << "name " << i;
    }
  }
}

TEST(CanonicalName, RefusesTheTextTheTlsLibraryRefuses) {
  const auto cn = [](const Der& value) { return simple_name({attribute(COMMON_NAME, value)}); };
  for (const Der& name : {cn(der(UTF8, Der{'a', 0xC3})), cn(der(UTF8, Der{0xED, 0xA0, 0x80})),
                          cn(der(UTF8, Der{0xC0, 0x80})), cn(der(BMP, Der{0x00, 0x41, 0x00})),
                          cn(der(BMP, Der{0xD8, 0x3D, 0xDE, 0x00})), cn(der(UNIVERSAL, Der{0x00, 0x11, 0x00, 0x00}))}) {
    EXPECT_FALSE(library_hash(name));
    EXPECT_FALSE(canonical_name(name));
  }
}

}  // namespace
}  // namespace lanbeam::http
