// Schannel against real TLS servers: tests/windows/tls_test_server.py runs
// them on the build machine (the ctest fixture tls_server) and names their
// folder in LANBEAM_TLS_SERVER. Without it these tests fail, never skip.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#include "http/http_client.h"
#include "http/tls.h"
#include "http/tls_error_text_win32.h"
#include "http/tls_rules.h"
#include "support/loopback_resolver.h"
#include "util/base64.h"

namespace lanbeam::http {
namespace {

struct TestServers {
  std::string ca_pem;
  std::map<std::string, int> ports;  // by server name: good, other, expired, plain, ...
};

std::string read_text(const std::string& path) {
  std::ostringstream text;
  text << std::ifstream(path, std::ios::binary).rdbuf();
  return text.str();
}

TestServers servers() {
  const char* folder = std::getenv("LANBEAM_TLS_SERVER");
  if (folder == nullptr) ADD_FAILURE() << "LANBEAM_TLS_SERVER is not set: run under ctest (fixture tls_server)";
  TestServers found;
  if (folder == nullptr) return found;
  found.ca_pem = read_text(std::string(folder) + "/ca.pem");
  std::istringstream lines(read_text(std::string(folder) + "/ports"));
  std::string name;
  int port = 0;
  while (lines >> name >> port) found.ports[name] = port;
  EXPECT_EQ(found.ports.size(), 9u) << "no server list in " << folder;
  return found;
}

// Made-up names (other than localhost) lead to the servers through a
// resolver that answers every name with 127.0.0.1.
HttpClient client_trusting(std::optional<RootStore> roots, bool any_name_is_loopback = false) {
  ClientSettings settings;
  settings.timeout = std::chrono::seconds(20);
  if (roots) settings.roots = *roots;
  if (any_name_is_loopback) settings.resolver = std::make_shared<test::LoopbackResolver>();
  return HttpClient(std::move(settings));
}

std::string outcome_text(const std::expected<Response, HttpError>& outcome) {
  return outcome ? "Ok " + std::to_string(outcome->status()) : to_string(outcome.error());
}

std::string url(const std::string& host, int port, std::string_view path = "/") {
  return "https://" + host + ":" + std::to_string(port) + std::string(path);
}

std::expected<Response, HttpError> get(HttpClient& client, const std::string& text) {
  auto parsed = url::parse_url(text);
  if (!parsed) return std::unexpected(make_error(HttpErrorKind::BadUri, text));
  return client.get(*parsed);
}

std::string header(const Response& response, std::string_view name) {
  for (const auto& [key, value] : response.headers())
    if (key == name) return value;
  return {};
}

TEST(Schannel, CarriesRequestsBothWaysOverAVerifiedChain) {
  const auto test = servers();
  ASSERT_FALSE(test.ca_pem.empty());
  const auto roots = RootStore::from_pem(test.ca_pem);
  ASSERT_TRUE(roots);
  auto https = client_trusting(*roots);
  const std::string host_port = "localhost:" + std::to_string(test.ports.at("good"));
  for (const std::string path : {"/x", "/y?a=1"}) {
    const auto response = get(https, "https://" + host_port + path);
    ASSERT_EQ(outcome_text(response), "Ok 200") << path;
    // The server's copy of what it decrypted: the request, byte for byte.
    EXPECT_EQ(header(*response, "x-request"),
              base64_encode("GET " + path + " HTTP/1.1\r\naccept-encoding: gzip\r\nuser-agent: lanbeam/11.0.0\r\n" +
                            "accept: */*\r\nhost: " + host_port + "\r\n\r\n"))
        << path;
  }
  // The second request went over the first connection, kept in the pool.
  EXPECT_EQ(https.idle_connections(), 1u);
}

TEST(Schannel, RefusesServersItCannotVerify) {
  const auto test = servers();
  const auto parsed = RootStore::from_pem(test.ca_pem);
  ASSERT_TRUE(parsed);
  const RootStore test_root = *parsed;
  const struct {
    std::string name;
    std::optional<RootStore> roots;
    std::string host;
    std::string server;
    std::string expected;
  } cases[] = {
      {"no roots", std::nullopt, "localhost", "good",
       "tls: certificate verify failed: unable to get local issuer certificate"},
      // Whatever the machine trusts, only the built-in set counts.
      {"built-in roots only", RootStore::built_in(), "localhost", "good",
       "tls: certificate verify failed: unable to get local issuer certificate"},
      {"other name", test_root, "localhost", "other", "tls: certificate verify failed: hostname mismatch"},
      {"address in the certificate", test_root, "127.0.0.1", "good", "Ok 200"},
      {"address not in the certificate", test_root, "127.0.0.1", "other",
       "tls: certificate verify failed: IP address mismatch"},
      {"expired", test_root, "localhost", "expired", "tls: certificate verify failed: certificate has expired"},
      // The test leaf is issued now: long after 2000, long before 2100.
      {"issued after the root's distrust date", *RootStore::from_pem(test.ca_pem, 946'684'800), "localhost", "good",
       "tls: certificate verify failed: root distrusted for certificates issued after 2000-01-01 00:00:00 UTC"},
      {"issued before the root's distrust date", *RootStore::from_pem(test.ca_pem, 4'102'444'800), "localhost", "good",
       "Ok 200"},
  };
  for (const auto& c : cases) {
    auto https = client_trusting(c.roots);
    EXPECT_EQ(outcome_text(get(https, url(c.host, test.ports.at(c.server)))), c.expected) << c.name;
  }
}

// The test CA's name is a PrintableString; these leaves' issuer fields write
// it otherwise. The chain is the same chain, so the answer is the same, on a
// store that has decoded nothing and on one that has decoded the root.
TEST(Schannel, FindsTheRootHoweverTheIssuerWritesItsName) {
  const auto test = servers();
  const auto warm = RootStore::from_pem(test.ca_pem);
  ASSERT_TRUE(warm);
  // "good" first: it decodes the root into the warm store for those after it.
  for (const std::string server : {"good", "issuer-utf8", "issuer-upper"}) {
    auto fresh = client_trusting(*RootStore::from_pem(test.ca_pem));
    EXPECT_EQ(outcome_text(get(fresh, url("localhost", test.ports.at(server)))), "Ok 200") << server << ", fresh store";
    auto warmed = client_trusting(*warm);
    EXPECT_EQ(outcome_text(get(warmed, url("localhost", test.ports.at(server)))), "Ok 200")
        << server << ", root decoded before";
  }
}

// Only the DNS names of the subject alternative names count: never the
// subject's common name (CN=localhost in every leaf), and never a wildcard
// over a public suffix.
TEST(Schannel, MatchesTheHostAgainstTheDnsNamesOnly) {
  const auto test = servers();
  const auto roots = RootStore::from_pem(test.ca_pem);
  ASSERT_TRUE(roots);
  const struct {
    std::string server;
    std::string host;
    std::string expected;
  } cases[] = {
      {"no-alt-names", "localhost", "tls: certificate verify failed: hostname mismatch"},
      {"address-only", "localhost", "tls: certificate verify failed: hostname mismatch"},
      {"address-only", "127.0.0.1", "Ok 200"},
      {"wildcards", "x.co.uk", "tls: certificate verify failed: hostname mismatch"},
      {"wildcards", "update.lanbeam.test", "Ok 200"},
  };
  for (const auto& c : cases) {
    auto https = client_trusting(*roots, true);
    EXPECT_EQ(outcome_text(get(https, url(c.host, test.ports.at(c.server)))), c.expected)
        << c.server << " for " << c.host;
  }
}

// "localhost." is "localhost": sent without the dot as the server name and
// checked without it, while the request keeps the host as the URL has it.
TEST(Schannel, AHostWithATrailingDotIsTheSameName) {
  const auto test = servers();
  const auto roots = RootStore::from_pem(test.ca_pem);
  ASSERT_TRUE(roots);
  auto https = client_trusting(*roots, true);
  const std::string host_port = "localhost.:" + std::to_string(test.ports.at("good"));
  const auto response = get(https, "https://" + host_port + "/");
  ASSERT_EQ(outcome_text(response), "Ok 200");
  EXPECT_EQ(header(*response, "x-server-name"), "localhost");
  EXPECT_EQ(header(*response, "x-request"),
            base64_encode("GET / HTTP/1.1\r\naccept-encoding: gzip\r\nuser-agent: lanbeam/11.0.0\r\n"
                          "accept: */*\r\nhost: " +
                          host_port + "\r\n\r\n"));
}

// Credentials the system cannot give fail that one request with a tls error,
// which the cycle logs; the process goes on, and the next request acquires
// them.
TEST(Schannel, CredentialsThatCannotBeAcquiredFailTheRequestAndAreAcquiredForTheNext) {
  const auto test = servers();
  const auto roots = RootStore::from_pem(test.ca_pem);
  ASSERT_TRUE(roots);
  auto https = client_trusting(*roots);
  const TlsCounts before = tls_counts();
  fail_tls_contexts(true);
  const auto failed = get(https, url("localhost", test.ports.at("good")));
  fail_tls_contexts(false);
  EXPECT_EQ(outcome_text(failed), "tls: out of memory");
  EXPECT_EQ(tls_counts().contexts, before.contexts);
  EXPECT_EQ(outcome_text(get(https, url("localhost", test.ports.at("good")))), "Ok 200");
  EXPECT_EQ(tls_counts().contexts, before.contexts + 1);
}

TEST(Schannel, RootsAreDecodedOnlyWhenAVerificationNeedsThem) {
  const auto test = servers();
  const TlsCounts before = tls_counts();
  auto program = build_client();
  EXPECT_EQ(outcome_text(get(program, "http://127.0.0.1:" + std::to_string(test.ports.at("plain")) + "/update")),
            "Ok 200");
  EXPECT_EQ(tls_counts(), before) << "plain HTTP set up TLS";

  // The built-in roots hold none with the test CA's name: nothing to decode.
  auto built_in = client_trusting(RootStore::built_in());
  EXPECT_NE(outcome_text(get(built_in, url("localhost", test.ports.at("good")))), "Ok 200");
  EXPECT_EQ(tls_counts(), (TlsCounts{before.contexts + 1, before.roots_decoded}));

  // The test root is decoded by the first handshake that needs it, once.
  const auto roots = RootStore::from_pem(test.ca_pem);
  ASSERT_TRUE(roots);
  for (int client = 0; client < 2; ++client) {
    auto https = client_trusting(*roots);
    EXPECT_EQ(outcome_text(get(https, url("localhost", test.ports.at("good")))), "Ok 200");
  }
  EXPECT_EQ(tls_counts(), (TlsCounts{before.contexts + 3, before.roots_decoded + 1}));
}

TEST(RootStore, CountsTheCertificatesOfPemText) {
  EXPECT_GT(RootStore::built_in().size(), 100u);
  const auto test = servers();
  const auto one = RootStore::from_pem(test.ca_pem);
  ASSERT_TRUE(one);
  EXPECT_EQ(one->size(), 1u);
  const auto two = RootStore::from_pem(test.ca_pem + "text between\n" + test.ca_pem);
  ASSERT_TRUE(two);
  EXPECT_EQ(two->size(), 2u);
  EXPECT_FALSE(RootStore::from_pem("no certificates here"));
}

// A status outside the program's table still says what it is.
TEST(TlsStatusText, AnUnknownCodeNamesItsNumber) {
  const std::string text = tls_status_text(static_cast<std::int32_t>(0x8009'7FFFu));
  EXPECT_TRUE(text.ends_with(" (os error 0x80097fff)")) << text;
  EXPECT_GT(text.size(), std::string_view(" (os error 0x80097fff)").size()) << text;
}

}  // namespace
}  // namespace lanbeam::http
