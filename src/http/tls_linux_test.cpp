#include "http/tls.h"

#include <gtest/gtest.h>

#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <algorithm>
#include <filesystem>

#include "http/http_client.h"
#include "http/root_certificates.h"
#include "http/tls_rules.h"
#include "support/loopback_resolver.h"
#include "support/loopback_server.h"
#include "support/manual_clock.h"
#include "support/test_certificates.h"
#include "support/wait_until.h"

namespace lanbeam::http {
namespace {

using test::LoopbackResolver;
using test::LoopbackServer;
using test::reply;
using test::url_of;

// One test CA and server certificate (for localhost, not 127.0.0.1) shared by
// every test of this suite.
class Tls : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { certs_ = new test::TestCertificates(test::make_test_certificates(false)); }
  static void TearDownTestSuite() {
    std::filesystem::remove_all(certs_->folder);
    delete certs_;
  }

  test::TlsIdentity identity(int max_version = 0, int min_version = 0) const {
    return {certs_->server_certificate_file, certs_->server_key_file, max_version, min_version};
  }

  static HttpClient client_trusting(std::optional<RootStore> roots, std::shared_ptr<Resolver> resolver = nullptr) {
    ClientSettings settings;
    settings.timeout = std::chrono::seconds(10);
    if (roots) settings.roots = *roots;
    settings.resolver = std::move(resolver);
    return HttpClient(std::move(settings));
  }

  static test::TestCertificates* certs_;
};

test::TestCertificates* Tls::certs_ = nullptr;

std::string outcome_text(const std::expected<Response, HttpError>& outcome) {
  return outcome ? "Ok " + std::to_string(outcome->status()) : to_string(outcome.error());
}

TEST_F(Tls, SucceedsWithTheTestRootAndSendsTheSameRequest) {
  LoopbackServer server([](const std::string&, int) { return reply("HTTP/1.1 200 OK"); }, identity());
  auto https = client_trusting(*RootStore::from_pem(certs_->ca_pem));
  const std::string host_port = "localhost:" + std::to_string(server.port());
  EXPECT_EQ(outcome_text(https.get(url_of("https://" + host_port + "/x"))), "Ok 200");
  // The pooled TLS connection carries a second request.
  EXPECT_EQ(outcome_text(https.get(url_of("https://" + host_port + "/y"))), "Ok 200");
  EXPECT_EQ(server.connections(), 1);
  ASSERT_EQ(server.requests().size(), 2u);
  EXPECT_EQ(server.requests()[0],
            "GET /x HTTP/1.1\r\naccept-encoding: gzip\r\nuser-agent: lanbeam/11.0.0\r\n"
            "accept: */*\r\nhost: " +
                host_port + "\r\n\r\n");
}

TEST_F(Tls, RefusesServersItCannotVerify) {
  const auto test_root = *RootStore::from_pem(certs_->ca_pem);
  const struct {
    std::string name;
    std::optional<RootStore> roots;
    std::string host;
    test::TlsIdentity server;
    std::string expected;
  } cases[] = {
      {"no roots", std::nullopt, "localhost", identity(),
       "tls: certificate verify failed: unable to get local issuer certificate"},
      // A root the machine may trust but the built-in set does not hold.
      {"built-in roots only", RootStore::built_in(), "localhost", identity(),
       "tls: certificate verify failed: unable to get local issuer certificate"},
      {"other name", test_root, "wrong.test", identity(), "tls: certificate verify failed: hostname mismatch"},
      {"IP address not in the certificate", test_root, "127.0.0.1", identity(),
       "tls: certificate verify failed: IP address mismatch"},
      {"TLS 1.1 only", test_root, "localhost", identity(TLS1_1_VERSION, TLS1_VERSION),
       "tls: tlsv1 alert protocol version"},
  };
  for (const auto& c : cases) {
    LoopbackServer server([](const std::string&, int) { return reply("HTTP/1.1 200 OK"); }, c.server);
    auto https = client_trusting(c.roots, std::make_shared<LoopbackResolver>());
    EXPECT_EQ(outcome_text(https.get(url_of("https://" + c.host + ":" + std::to_string(server.port()) + "/"))),
              c.expected)
        << c.name;
    EXPECT_TRUE(server.requests().empty()) << c.name;
  }
}

TEST_F(Tls, HttpsTravelsThroughTheProxyTunnel) {
  LoopbackServer server([](const std::string&, int) { return reply("HTTP/1.1 204 No Content", {}); }, identity());
  LoopbackServer proxy([&](const std::string&, int) {
    return test::tunnel("HTTP/1.1 200 Connection established\r\n\r\n", server.port());
  });
  ClientSettings settings;
  settings.timeout = std::chrono::seconds(10);
  settings.roots = *RootStore::from_pem(certs_->ca_pem);
  settings.proxy.proxy = parse_proxy_url("127.0.0.1:" + std::to_string(proxy.port()));
  HttpClient https(std::move(settings));
  const std::string host_port = "localhost:" + std::to_string(server.port());
  EXPECT_EQ(outcome_text(https.get(url_of("https://" + host_port + "/"))), "Ok 204");
  ASSERT_EQ(proxy.requests().size(), 1u);
  EXPECT_TRUE(proxy.requests()[0].starts_with("CONNECT " + host_port + " HTTP/1.1\r\n"));
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(Tls, HttpsProxyIsReachedOverTlsAndCarriesTlsInside) {
  LoopbackServer server([](const std::string&, int) { return reply("HTTP/1.1 200 OK"); }, identity());
  LoopbackServer proxy([&](const std::string&,
                           int) { return test::tunnel("HTTP/1.1 200 Connection established\r\n\r\n", server.port()); },
                       identity());
  ClientSettings settings;
  settings.timeout = std::chrono::seconds(10);
  settings.roots = *RootStore::from_pem(certs_->ca_pem);
  settings.proxy.proxy = parse_proxy_url("https://user:pw@localhost:" + std::to_string(proxy.port()));
  HttpClient https(std::move(settings));
  const std::string host_port = "localhost:" + std::to_string(server.port());
  EXPECT_EQ(outcome_text(https.get(url_of("https://" + host_port + "/inner"))), "Ok 200");
  ASSERT_EQ(proxy.requests().size(), 1u);
  EXPECT_EQ(proxy.requests()[0], "CONNECT " + host_port + " HTTP/1.1\r\nHost: " + host_port +
                                     "\r\nUser-Agent: lanbeam/11.0.0\r\nProxy-Connection: Keep-Alive\r\n"
                                     "Proxy-Authorization: basic dXNlcjpwdw==\r\n\r\n");
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_TRUE(server.requests()[0].starts_with("GET /inner HTTP/1.1\r\n"));
}

TEST_F(Tls, RootDistrustDateRefusesLeavesIssuedAfterIt) {
  // The test leaf is issued now: long after 2000, long before 2100.
  const struct {
    std::optional<std::int64_t> distrust_after;
    std::string expected;
  } cases[] = {
      {946'684'800,  // 2000-01-01
       "tls: certificate verify failed: root distrusted for certificates issued after 2000-01-01 00:00:00 UTC"},
      {4'102'444'800, "Ok 200"},  // 2100-01-01
      {std::nullopt, "Ok 200"},
  };
  for (const auto& c : cases) {
    LoopbackServer server([](const std::string&, int) { return reply("HTTP/1.1 200 OK"); }, identity());
    auto https = client_trusting(*RootStore::from_pem(certs_->ca_pem, c.distrust_after));
    EXPECT_EQ(outcome_text(https.get(url_of("https://localhost:" + std::to_string(server.port()) + "/"))), c.expected)
        << c.expected;
  }
}

// PEM text of every built-in root.
std::string built_in_pem() {
  BIO* bio = BIO_new(BIO_s_mem());
  for (const auto& root : built_in_roots()) {
    const unsigned char* der = root.der.data();
    X509* cert = d2i_X509(nullptr, &der, static_cast<long>(root.der.size()));
    PEM_write_bio_X509(bio, cert);
    X509_free(cert);
  }
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio, &data);
  std::string pem(data, static_cast<std::size_t>(size));
  BIO_free(bio);
  return pem;
}

TEST_F(Tls, RootsAreDecodedOnlyWhenAVerificationNeedsThem) {
  LoopbackServer plain([](const std::string&, int) { return reply("HTTP/1.1 200 OK"); });
  const TlsCounts before = tls_counts();
  auto program = build_client();
  EXPECT_EQ(outcome_text(program.get(url_of(plain.url("/update")))), "Ok 200");
  EXPECT_EQ(tls_counts(), before) << "plain HTTP set up TLS";

  // The test root among all the built-in ones: one handshake decodes it
  // alone, and the next connection finds it decoded.
  auto roots = RootStore::from_pem(built_in_pem() + certs_->ca_pem);
  ASSERT_TRUE(roots);
  ASSERT_EQ(roots->size(), built_in_roots().size() + 1);
  LoopbackServer server(
      [](const std::string&, int) {
        auto answer = reply("HTTP/1.1 200 OK", {"content-length: 0", "connection: close"});
        answer.close_after = true;
        return answer;
      },
      identity());
  auto https = client_trusting(*roots);
  const std::string url = "https://localhost:" + std::to_string(server.port()) + "/";
  EXPECT_EQ(outcome_text(https.get(url_of(url))), "Ok 200");
  EXPECT_EQ(tls_counts(), (TlsCounts{before.contexts + 1, before.roots_decoded + 1}));
  EXPECT_EQ(outcome_text(https.get(url_of(url))), "Ok 200");
  EXPECT_EQ(server.connections(), 2);
  EXPECT_EQ(tls_counts(), (TlsCounts{before.contexts + 1, before.roots_decoded + 1}));
}

// A TLS context the library cannot make fails that one request with a tls
// error, which the cycle logs; the process goes on, and the next request
// makes the context.
TEST_F(Tls, AContextThatCannotBeMadeFailsTheRequestAndIsMadeForTheNext) {
  LoopbackServer server([](const std::string&, int) { return reply("HTTP/1.1 200 OK"); }, identity());
  auto https = client_trusting(*RootStore::from_pem(certs_->ca_pem));
  const std::string url = "https://localhost:" + std::to_string(server.port()) + "/";
  const TlsCounts before = tls_counts();
  fail_tls_contexts(true);
  const auto failed = https.get(url_of(url));
  fail_tls_contexts(false);
  EXPECT_EQ(outcome_text(failed), "tls: cannot create the TLS context");
  EXPECT_EQ(tls_counts().contexts, before.contexts);
  EXPECT_EQ(outcome_text(https.get(url_of(url))), "Ok 200");
  EXPECT_EQ(tls_counts().contexts, before.contexts + 1);
  EXPECT_EQ(server.requests().size(), 1u);
}

// Leaves whose issuer field writes the test CA's name otherwise than the CA
// does: the chain is the same chain, so the answer is the same, on a store
// that has decoded nothing and on one that has decoded the root already.
TEST_F(Tls, FindsTheRootHoweverTheIssuerWritesItsName) {
  const struct {
    std::string name;
    test::IssuerName issuer;
  } cases[] = {
      {"as-is", {}},
      {"utf8", {"/CN=lanbeam test CA", true}},
      {"upper-case", {"/CN=LANBEAM Test CA"}},
      {"spaced", {"/CN=  lanbeam   test CA "}},
  };
  const std::string pem = built_in_pem() + certs_->ca_pem;
  const auto warm = RootStore::from_pem(pem);
  ASSERT_TRUE(warm);
  for (const auto& c : cases) {
    const std::string leaf =
        test::issue_server_certificate(*certs_, "issuer-" + c.name, "subjectAltName=DNS:localhost", c.issuer);
    LoopbackServer server([](const std::string&, int) { return reply("HTTP/1.1 200 OK"); },
                          test::TlsIdentity{leaf, certs_->server_key_file});
    const std::string url = "https://localhost:" + std::to_string(server.port()) + "/";
    auto fresh = client_trusting(*RootStore::from_pem(pem));
    EXPECT_EQ(outcome_text(fresh.get(url_of(url))), "Ok 200") << c.name << ", fresh store";
    // The first case decodes the root into this store for all that follow.
    auto warmed = client_trusting(*warm);
    EXPECT_EQ(outcome_text(warmed.get(url_of(url))), "Ok 200") << c.name << ", root decoded before";
  }
}

// Only the DNS names of the subject alternative names count: never the
// subject's common name (CN=localhost in every leaf here), and never a
// wildcard over a public suffix.
TEST_F(Tls, MatchesTheHostAgainstTheDnsNamesOnly) {
  const struct {
    std::string name;
    std::string extensions;
    std::string host;
    std::string expected;
  } cases[] = {
      {"no-alt-names", "keyUsage=digitalSignature", "localhost", "tls: certificate verify failed: hostname mismatch"},
      {"address-only", "subjectAltName=IP:127.0.0.1", "localhost", "tls: certificate verify failed: hostname mismatch"},
      {"address-only", "subjectAltName=IP:127.0.0.1", "127.0.0.1", "Ok 200"},
      {"wildcards", "subjectAltName=DNS:*.co.uk,DNS:*.lanbeam.test", "x.co.uk",
       "tls: certificate verify failed: hostname mismatch"},
      {"wildcards", "subjectAltName=DNS:*.co.uk,DNS:*.lanbeam.test", "update.lanbeam.test", "Ok 200"},
      {"wildcards", "subjectAltName=DNS:*.co.uk,DNS:*.lanbeam.test", "a.b.lanbeam.test",
       "tls: certificate verify failed: hostname mismatch"},
  };
  for (const auto& c : cases) {
    const std::string leaf = test::issue_server_certificate(*certs_, c.name, c.extensions);
    LoopbackServer server([](const std::string&, int) { return reply("HTTP/1.1 200 OK"); },
                          test::TlsIdentity{leaf, certs_->server_key_file});
    auto https = client_trusting(*RootStore::from_pem(certs_->ca_pem), std::make_shared<LoopbackResolver>());
    EXPECT_EQ(outcome_text(https.get(url_of("https://" + c.host + ":" + std::to_string(server.port()) + "/"))),
              c.expected)
        << c.name << " for " << c.host;
  }
}

// "localhost." is "localhost": sent without the dot as the server name and
// checked without it, while the request keeps the host as the URL has it.
TEST_F(Tls, AHostWithATrailingDotIsTheSameName) {
  LoopbackServer server([](const std::string&, int) { return reply("HTTP/1.1 200 OK"); }, identity());
  auto https = client_trusting(*RootStore::from_pem(certs_->ca_pem), std::make_shared<LoopbackResolver>());
  const std::string host_port = "localhost.:" + std::to_string(server.port());
  EXPECT_EQ(outcome_text(https.get(url_of("https://" + host_port + "/"))), "Ok 200");
  EXPECT_EQ(server.server_names(), std::vector<std::string>{"localhost"});
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_NE(server.requests()[0].find("\r\nhost: " + host_port + "\r\n"), std::string::npos) << server.requests()[0];
}

// Sessions: what each handshake offered and what the server resumed.
using Resumed = LoopbackServer::Resumption;
constexpr Resumed FULL{false, false};    // nothing offered
constexpr Resumed RESUMED{true, true};   // offered and resumed
constexpr Resumed REFUSED{true, false};  // offered, a full handshake instead

// How the server resumes: TLS 1.3 tickets, TLS 1.2 tickets, TLS 1.2 session
// IDs from its cache (which only a connection closed with close_notify
// leaves there, and whose offer the server cannot tell apart).
const struct {
  const char* name;
  int max_version;
  bool tickets;
} VERSIONS[] = {{"TLS 1.3", 0, true}, {"TLS 1.2", TLS1_2_VERSION, true}, {"TLS 1.2 by ID", TLS1_2_VERSION, false}};

// What the server sees of `expected`: an offered session ID only when resumed.
std::vector<LoopbackServer::Resumption> as_seen(std::vector<LoopbackServer::Resumption> expected, bool tickets) {
  if (!tickets)
    for (auto& handshake : expected) handshake.offered = handshake.resumed;
  return expected;
}

// Each cycle after a pause opens a new connection (the pool was released):
// it resumes the session the last one left, also after the server refused
// one and made a new one.
TEST_F(Tls, AFurtherCycleResumesTheSessionOfTheLastOne) {
  for (const auto& version : VERSIONS) {
    auto served = identity(version.max_version);
    served.session_tickets = version.tickets;
    LoopbackServer server([](const std::string&, int) { return reply("HTTP/1.1 200 OK"); }, served);
    auto https = client_trusting(*RootStore::from_pem(certs_->ca_pem));
    const auto url = url_of("https://localhost:" + std::to_string(server.port()) + "/update");
    const auto cycle = [&] {
      const std::string outcome = outcome_text(https.get(url));
      https.release_idle_before(600);
      return outcome;
    };
    EXPECT_EQ(cycle(), "Ok 200") << version.name;
    EXPECT_EQ(cycle(), "Ok 200") << version.name;
    server.forget_sessions();
    EXPECT_EQ(cycle(), "Ok 200") << version.name;
    EXPECT_EQ(cycle(), "Ok 200") << version.name;
    EXPECT_EQ(server.connections(), 4) << version.name;
    EXPECT_EQ(server.resumptions(), as_seen({FULL, RESUMED, REFUSED, RESUMED}, version.tickets)) << version.name;
  }
}

// A session is offered only to the origin that made it: not to the same
// server under another host, nor to another port on the same host.
TEST_F(Tls, OffersASessionOnlyToTheOriginThatMadeIt) {
  const std::string leaf =
      test::issue_server_certificate(*certs_, "name-and-address", "subjectAltName=DNS:localhost,IP:127.0.0.1");
  const test::TlsIdentity both{leaf, certs_->server_key_file};
  LoopbackServer first([](const std::string&, int) { return reply("HTTP/1.1 200 OK"); }, both);
  LoopbackServer second([](const std::string&, int) { return reply("HTTP/1.1 200 OK"); }, both);
  auto https = client_trusting(*RootStore::from_pem(certs_->ca_pem));
  const auto get = [&](const std::string& host, const LoopbackServer& server) {
    const std::string outcome =
        outcome_text(https.get(url_of("https://" + host + ":" + std::to_string(server.port()) + "/")));
    https.release_idle_before(600);
    return outcome;
  };
  EXPECT_EQ(get("localhost", first), "Ok 200");
  EXPECT_EQ(get("127.0.0.1", first), "Ok 200");
  EXPECT_EQ(get("localhost", second), "Ok 200");
  EXPECT_EQ(get("localhost", first), "Ok 200");
  EXPECT_EQ(first.resumptions(), (std::vector{FULL, FULL, RESUMED}));
  EXPECT_EQ(second.resumptions(), std::vector{FULL});
}

// A session past the lifetime the server gave its ticket is not offered (by
// the client's clock, which no wall-clock change moves); the cycle makes a
// full handshake and succeeds. (A session ID comes with no lifetime.)
TEST_F(Tls, AnExpiredSessionIsNotOffered) {
  const struct {
    std::chrono::seconds later;
    Resumed second;
  } cases[] = {{std::chrono::seconds(90), RESUMED}, {std::chrono::seconds(101), FULL}};
  for (const auto& version : VERSIONS) {
    if (!version.tickets) continue;
    for (const auto& c : cases) {
      auto served = identity(version.max_version);
      served.session_seconds = 100;
      LoopbackServer server([](const std::string&, int) { return reply("HTTP/1.1 200 OK"); }, served);
      test::ManualClock clock;
      ClientSettings settings;
      settings.timeout = std::chrono::seconds(10);
      settings.roots = *RootStore::from_pem(certs_->ca_pem);
      settings.clock = &clock;
      HttpClient https(std::move(settings));
      const auto url = url_of("https://localhost:" + std::to_string(server.port()) + "/");
      EXPECT_EQ(outcome_text(https.get(url)), "Ok 200");
      https.release_idle_before(600);
      clock.advance(c.later);
      EXPECT_EQ(outcome_text(https.get(url)), "Ok 200");
      EXPECT_EQ(server.resumptions(), (std::vector{FULL, c.second})) << version.name << " after " << c.later;
    }
  }
}

// A handshake whose certificate checks failed leaves no session to offer:
// the next attempt is a full handshake that fails the same way.
TEST_F(Tls, AFailedCheckKeepsNoSession) {
  const struct {
    std::string host;
    std::optional<std::int64_t> distrust_after;
    std::string expected;
  } cases[] = {
      {"wrong.test", std::nullopt, "tls: certificate verify failed: hostname mismatch"},
      {"localhost", 946'684'800,
       "tls: certificate verify failed: root distrusted for certificates issued after 2000-01-01 00:00:00 UTC"},
  };
  for (const auto& version : VERSIONS) {
    for (const auto& c : cases) {
      auto served = identity(version.max_version);
      served.session_tickets = version.tickets;
      LoopbackServer server([](const std::string&, int) { return reply("HTTP/1.1 200 OK"); }, served);
      auto https =
          client_trusting(*RootStore::from_pem(certs_->ca_pem, c.distrust_after), std::make_shared<LoopbackResolver>());
      const auto url = url_of("https://" + c.host + ":" + std::to_string(server.port()) + "/");
      EXPECT_EQ(outcome_text(https.get(url)), c.expected) << version.name;
      EXPECT_EQ(outcome_text(https.get(url)), c.expected) << version.name;
      // The server notes a handshake the client broke off after the client has gone.
      EXPECT_TRUE(test::wait_until([&] { return server.resumptions().size() == 2; }, std::chrono::seconds(10)));
      EXPECT_EQ(server.resumptions(), (std::vector{FULL, FULL})) << version.name << ", " << c.expected;
      EXPECT_TRUE(server.requests().empty()) << version.name;
    }
  }
}

// (Their order, by subject hash, is checked by the RootIndex tests.)
TEST(RootStore, BuiltInRootsDecodeAndCarryTheirSubjects) {
  const auto roots = built_in_roots();
  ASSERT_GT(roots.size(), 100u);
  EXPECT_TRUE(std::ranges::any_of(roots, [](const auto& root) { return root.server_distrust_after.has_value(); }));
  for (const auto& root : roots) {
    const unsigned char* der = root.der.data();
    X509* cert = d2i_X509(nullptr, &der, static_cast<long>(root.der.size()));
    ASSERT_NE(cert, nullptr);
    EXPECT_EQ(der, root.der.data() + root.der.size());
    unsigned char* subject = nullptr;
    const int size = i2d_X509_NAME(X509_get_subject_name(cert), &subject);
    EXPECT_TRUE(
        std::ranges::equal(std::span<const unsigned char>(subject, static_cast<std::size_t>(size)), root.subject));
    OPENSSL_free(subject);
    X509_free(cert);
  }
  EXPECT_EQ(RootStore::built_in().size(), roots.size());
  EXPECT_FALSE(RootStore::from_pem("no certificates here"));
}

}  // namespace
}  // namespace lanbeam::http
