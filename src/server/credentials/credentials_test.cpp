#include "server/credentials/credentials.h"

#include <gtest/gtest.h>

#include "util/base64.h"

namespace lanbeam::server::credentials {
namespace {

TEST(Credentials, ASecretOpensOnlyItsOwnCredential) {
  const std::string secret = new_secret();
  EXPECT_EQ(secret.size(), 2 * SECRET_BYTES);
  EXPECT_EQ(secret.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(new_secret(), secret);
  const Credential a = make_credential(Role::Client, "office", {"pc1"}, false, secret);
  const Credential b = make_credential(Role::Client, "other", {"pc1"}, false, secret);
  EXPECT_NE(a.salt, b.salt);  // the same secret hashes differently under each salt
  EXPECT_NE(a.hash, b.hash);
  EXPECT_TRUE(opens(a, secret));
  EXPECT_TRUE(opens(b, secret));
  std::string wrong = secret;
  wrong.back() = wrong.back() == '0' ? '1' : '0';
  EXPECT_FALSE(opens(a, wrong));
  EXPECT_FALSE(opens(a, ""));
  EXPECT_FALSE(opens(a, secret + "0"));
}

TEST(Credentials, TheFileReadsBackAsWritten) {
  const std::vector<Credential> credentials = {
      make_credential(Role::Client, "office", {"pc1", "pc2.lan"}, false, "s1"),
      make_credential(Role::Client, "lab_1", {}, true, "s2"),
      make_credential(Role::Admin, "ops.team", {}, false, "s3"),
  };
  const std::string text = write_credentials(credentials);
  EXPECT_EQ(text.find("s1"), std::string::npos);
  const auto read = parse_credentials(text);
  ASSERT_TRUE(read) << read.error().line << ": " << read.error().reason;
  EXPECT_EQ(*read, credentials);
  EXPECT_TRUE(opens((*read)[2], "s3"));
}

TEST(Credentials, AMalformedLineIsNamedByItsNumber) {
  const std::string salt(32, 'a'), hash(64, 'b');
  const std::string good = "client pc " + std::string("pc1 ") + salt + " " + hash;
  const struct {
    std::string text;
    std::size_t line;
  } cases[] = {
      {"# comment\n\n" + good + "\nclient pc2 pc2 " + salt + "\n", 4},  // four fields
      {"guest g * " + salt + " " + hash, 1},                            // unknown role
      {"client a:b * " + salt + " " + hash, 1},                         // ":" in a name
      {"client pc -pc1 " + salt + " " + hash, 1},                       // not a host name
      {"client pc pc1,,pc2 " + salt + " " + hash, 1},                   // empty host
      {"admin ops * " + salt + " " + hash, 1},                          // admins report nothing
      {"client pc pc1 " + salt.substr(1) + " " + hash, 1},              // short salt
      {"client pc pc1 " + salt + " " + std::string(63, 'b') + "g", 1},  // not hex
      {good + "\r\n" + good + "\r\n", 2},                               // the name is taken
  };
  for (const auto& c : cases) {
    const auto read = parse_credentials(c.text);
    ASSERT_FALSE(read) << c.text;
    EXPECT_EQ(read.error().line, c.line) << c.text << " -> " << read.error().reason;
  }
  EXPECT_TRUE(parse_credentials("  # indented comment\r\n" + good + "\r\n"));
}

TEST(Credentials, BasicAuthorizationValues) {
  const struct {
    std::string value;
    std::optional<std::pair<std::string, std::string>> parsed;
  } cases[] = {
      {"Basic " + base64_encode("pc:secret"), {{"pc", "secret"}}},
      {"basic  " + base64_encode("pc:se:cret") + " ", {{"pc", "se:cret"}}},  // split at the first ":"
      {"BASIC " + base64_encode(":"), {{"", ""}}},
      {"Basic " + base64_encode("no colon"), std::nullopt},
      {"Basic not base64!", std::nullopt},
      {"Basic", std::nullopt},
      {"Basic ", std::nullopt},
      {"Bearer " + base64_encode("pc:secret"), std::nullopt},
      {"Basicx " + base64_encode("pc:secret"), std::nullopt},
  };
  for (const auto& c : cases) {
    const auto parsed = parse_basic_authorization(c.value);
    ASSERT_EQ(parsed.has_value(), c.parsed.has_value()) << c.value;
    if (parsed) {
      EXPECT_EQ(parsed->name, c.parsed->first) << c.value;
      EXPECT_EQ(parsed->secret, c.parsed->second) << c.value;
    }
  }
}

}  // namespace
}  // namespace lanbeam::server::credentials
