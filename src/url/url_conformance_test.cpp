// Runs the web-platform-tests URL data: every row must pass except the ones
// listed in the expected-failure tables below, and each listed row must still
// fail, so that a fix or a regression shows up either way.

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>

#include "support/json_reader.h"
#include "support/test_environment.h"
#include "url/url.h"

namespace lanbeam::url {
namespace {

using lanbeam::test::Json;

Json load(const std::string& name) {
  const std::string path = lanbeam::test::source_dir() + "/tests/data/wpt/" + name;
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  if (text.str().empty()) throw std::runtime_error("cannot read " + path);
  return lanbeam::test::parse_json(text.str());
}

// Rows of IdnaTestV2.json (by input) that cannot pass. The file is of the
// Unicode 17.0 edition; U+3E8AC was assigned in 18.0, so the mapping table the
// program carries accepts what the file expects to be refused.
const std::set<std::string> IDNA_TEST_V2_EXPECTED_FAILURES = {
    "\U0003E8AC\u3002\u0729\u3002\uCBD95",
    "\U0003E8AC\u3002\u0729\u3002\u110D\u1173\u11AC"
    "5",  // the same, the Hangul syllable spelled in jamo
};

// Rows of toascii.json expected to fail (none).
const std::set<std::string> TOASCII_EXPECTED_FAILURES = {};

// Rows of urltestdata.json expected to fail (none).
const std::set<std::string> URLTESTDATA_EXPECTED_FAILURES = {};

std::string origin_of(const Url& url) {
  static const std::set<std::string_view> tuple_schemes = {"http", "https", "ws", "wss", "ftp"};
  if (url.scheme() == "blob") {
    const auto inner = parse_url(url.path());
    if (inner && (inner->scheme() == "http" || inner->scheme() == "https")) return origin_of(*inner);
    return "null";
  }
  if (!tuple_schemes.contains(url.scheme())) return "null";
  std::string origin = std::string(url.scheme()) + "://" + std::string(url.host());
  if (url.port()) origin += ":" + std::to_string(*url.port());
  return origin;
}

// The URL's components as the web's URL object shows them.
std::map<std::string, std::string> components(const Url& url) {
  std::map<std::string, std::string> c;
  c["href"] = url.href();
  c["origin"] = origin_of(url);
  c["protocol"] = std::string(url.scheme()) + ":";
  c["username"] = url.username();
  c["password"] = url.password();
  c["hostname"] = url.host();
  c["port"] = url.port() ? std::to_string(*url.port()) : "";
  c["host"] = c["hostname"] + (url.port() ? ":" + c["port"] : "");
  c["pathname"] = url.path();
  const auto query = url.query();
  c["search"] = query && !query->empty() ? "?" + std::string(*query) : "";
  const auto fragment = url.fragment();
  c["hash"] = fragment && !fragment->empty() ? "#" + std::string(*fragment) : "";
  return c;
}

// Why a parse result differs from the row; empty when it matches.
std::string mismatch(const Json& row) {
  std::optional<Url> base;
  if (row.has("base") && !row.at("base").is_null()) {
    auto parsed = parse_url(row.at("base").string);
    if (!parsed) return "base fails: " + parsed.error().message;
    base = std::move(*parsed);
  }
  const std::string& input = row.at("input").string;
  const auto url = parse_url(input, base ? &*base : nullptr);
  if (row.has("failure")) {
    if (url) return "parsed as " + url->href();
    if (row.has("relativeTo")) {
      // Such an input is relative: it fails alone but parses against a base
      // with a hierarchical path, such as the page running the browser tests,
      // which is served over http or https.
      const auto http = parse_url("http://example.org/foo/bar");
      const auto https = parse_url("https://example.org/foo/bar");
      if (!parse_url(input, &*http) && !parse_url(input, &*https)) return "fails against a hierarchical base";
      if (row.at("relativeTo").string == "any-base") {
        const auto opaque = parse_url("sc:opaque");
        if (!parse_url(input, &*opaque)) return "fails against an opaque-path base";
      }
    }
    return "";
  }
  if (!url) return "fails: " + url.error().message;
  std::string out;
  const auto got = components(*url);
  for (const auto& [name, value] : got) {
    if (row.has(name) && row.at(name).string != value)
      out += " " + name + "=" + value + " (want " + row.at(name).string + ")";
  }
  const auto again = parse_url(url->href());
  if (!again || again->href() != url->href()) out += " href does not re-parse to itself";
  return out;
}

// Parses "https://" + input + "/x", as the browser tests of domain names do.
std::string host_mismatch(const Json& row) {
  const std::string& input = row.at("input").string;
  const auto url = parse_url("https://" + input + "/x");
  const Json& output = row.at("output");
  if (output.is_null()) return url ? "parsed as " + url->href() : "";
  if (!url) return "fails: " + url.error().message;
  std::string out;
  if (url->host() != output.string) out += " host=" + std::string(url->host());
  if (url->href() != "https://" + output.string + "/x") out += " href=" + url->href();
  return out;
}

// Runs every row and checks that exactly the expected rows fail.
template <typename Check>
void run_rows(const Json& rows, int row_count, const std::set<std::string>& expected_failures, Check check,
              bool skip_empty) {
  std::set<std::string> failed;
  int ran = 0;
  for (const Json& row : rows.array) {
    if (row.type != Json::Type::Object) continue;
    const std::string& input = row.at("input").string;
    if (skip_empty && input.empty()) continue;
    ++ran;
    const std::string why = check(row);
    if (why.empty()) continue;
    failed.insert(input);
    if (!expected_failures.contains(input)) ADD_FAILURE() << "new failure: \"" << input << "\": " << why;
  }
  for (const auto& input : expected_failures) {
    if (!failed.contains(input)) ADD_FAILURE() << "expected failure now passes: \"" << input << "\"";
  }
  // Guards against the reader dropping rows unnoticed.
  EXPECT_EQ(ran, row_count);
}

TEST(UrlConformance, UrlTestData) {
  run_rows(load("urltestdata.json"), 891, URLTESTDATA_EXPECTED_FAILURES, mismatch, false);
}

TEST(UrlConformance, ToAscii) { run_rows(load("toascii.json"), 87, TOASCII_EXPECTED_FAILURES, host_mismatch, false); }

TEST(UrlConformance, IdnaTestV2) {
  // The browser tests skip the empty input: it is not a domain at all.
  run_rows(load("IdnaTestV2.json"), 2670, IDNA_TEST_V2_EXPECTED_FAILURES, host_mismatch, true);
}

}  // namespace
}  // namespace lanbeam::url
