/*
 * Checks the key file parser from both sides: texts it must accept, with the name and secret they
 * yield, and texts it must refuse, with a fragment each message must hold. The first two tests
 * call parse_tsig_key on strings; the last goes through real files, to see that errors lead back
 * to the path.
 */
#include "server/dns/tsig_key.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace lanbeam::server::dns {
namespace {

constexpr const char* SECRET = "c2KoqbI7JIaryE0jd5AydRXvmUOrz92pqN1qWTUzBTQ6Fek8";

TEST(TsigKey, TheTwoFormsAreRead) {
  struct Case {
    std::string text, name;
  };
  // Between them the cases vary a quoted and a bare name, the order of the statements, the
  // algorithm's letter case, comments, blanks around the colon and a missing final newline.
  const std::vector<Case> cases = {
      {std::string("key \"lanbeam.\" {\n  algorithm hmac-sha256;\n  secret \"") + SECRET + "\";\n};\n", "lanbeam."},
      {std::string("# made for the test\nkey \"k1\" { algorithm HMAC-SHA256; /* the only one */ secret \"") + SECRET +
           "\"; }; // end\n",
       "k1"},
      {std::string("key update.lan { secret \"") + SECRET + "\"; algorithm hmac-sha256; };", "update.lan"},
      {std::string("lanbeam.:") + SECRET + "\n", "lanbeam."},
      {std::string("  k_2 : ") + SECRET, "k_2"},
  };
  for (const auto& c : cases) {
    const auto key = parse_tsig_key(c.text);
    ASSERT_TRUE(key) << c.text << ": " << key.error().message;
    EXPECT_EQ(key->name, c.name) << c.text;
    EXPECT_EQ(key->secret, SECRET) << c.text;
  }
}

TEST(TsigKey, RefusalsNameTheFaultAndNeverTheSecret) {
  const std::string s = SECRET;
  struct Case {
    std::string text, says;
  };
  // Most texts differ from a valid key in one point, so `says` shows which check refused it.
  const std::vector<Case> cases = {
      {"key \"k\" { algorithm hmac-md5; secret \"" + s + "\"; };", "hmac-sha256"},
      {"key \"k\" { secret \"" + s + "\"; };", "hmac-sha256"},
      {"key \"k\" { algorithm hmac-sha256; };", "no secret"},
      {"key \"k\" { algorithm hmac-sha256; secret \"" + s + "!\"; };", "not Base64"},
      {"key \"k\" { algorithm hmac-sha256; secret \"" + s + "\"; }", "};"},
      {"key \"k\" { algorithm hmac-sha256; secret \"" + s + "\"; }; key \"j\" { };", "one key only"},
      {"key \"k\" { algorithm hmac-sha256; secret \"" + s + "\"; owner x; };", "unknown statement"},
      {"key \"k\" { algorithm hmac-sha256; secret \"" + s + "; };", "not closed"},
      {"key \"k\" { /* algorithm hmac-sha256; secret \"" + s + "\"; };", "not closed"},
      {"key \"bad name\" { algorithm hmac-sha256; secret \"" + s + "\"; };", "not a DNS name"},
      {"k..x:" + s, "not a DNS name"},
      {"k:" + s + "\nj:" + s, "one line"},
      {s, "NAME:SECRET"},
      {"k:", "not Base64"},
      {"", "NAME:SECRET"},
  };
  for (const auto& c : cases) {
    const auto key = parse_tsig_key(c.text);
    ASSERT_FALSE(key) << c.text;
    EXPECT_NE(key.error().message.find(c.says), std::string::npos) << c.text << ": " << key.error().message;
    // Twelve characters are enough to search for: a message quoting only the start of the secret
    // is caught too.
    EXPECT_EQ(key.error().message.find(s.substr(0, 12)), std::string::npos) << c.text << ": " << key.error().message;
  }
}

TEST(TsigKey, FileErrorsNameTheFile) {
  test::TempDir dir;
  const auto good = read_tsig_key_file(dir.write_file("good.key", std::string("k:") + SECRET + "\n"));
  ASSERT_TRUE(good) << good.error().message;
  EXPECT_EQ(good->name, "k");
  const std::string bad = dir.write_file("bad.key", "nothing here");
  // This file can be read but not parsed, so the path must be put before the parser's own message.
  const auto refused = read_tsig_key_file(bad);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().message.starts_with(bad + ": ")) << refused.error().message;
  const auto missing = read_tsig_key_file(dir.path() + "/none.key");
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().message.find("none.key"), std::string::npos);
  // On Linux a folder can be opened for reading and fails only at the read, so this is a different
  // path from the missing file.
  EXPECT_FALSE(read_tsig_key_file(dir.path())) << "a folder is no key file";
}

}  // namespace
}  // namespace lanbeam::server::dns
