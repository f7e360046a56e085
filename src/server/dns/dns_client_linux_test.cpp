// Updates against a real knotd on loopback, checked with kdig.

#include "server/dns/dns_client.h"

#include <gtest/gtest.h>

#include "support/knot_server.h"
#include "support/test_tsig_key.h"

namespace lanbeam::server::dns {
namespace {

using namespace std::chrono_literals;
using Strings = std::vector<std::string>;

const TsigKey KEY{test::TEST_KEY_NAME, test::TEST_KEY_SECRET};
// WRONG_SECRET has the server's key name with another secret, UNKNOWN_KEY the right secret under a
// name the server was not given, so each fails on one count alone.
const TsigKey WRONG_SECRET{test::TEST_KEY_NAME, test::OTHER_KEY_SECRET};
const TsigKey UNKNOWN_KEY{"stranger.", test::TEST_KEY_SECRET};

// Each test gets its own knotd and client. knot_ must stay declared before client_, whose
// constructor takes its address. The client connects only at its first exchange, so it can be
// built before SetUp starts the server.
class KnotUpdates : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(knot_.start()) << knot_.err(); }

  // One update sent alone: the answer code, or the error's text.
  std::string send(const NameUpdate& update, const TsigKey& key = KEY, std::string zone = "lan.example.") {
    // Each step that can fail has its own prefix in the returned text, so a test can tell a
    // message that was not built, an exchange without an answer and an answer that read_answer
    // turned down from a plain code such as YXDOMAIN.
    auto message = build_update(zone, update, key, next_id_++);
    if (!message) return "not built: " + message.error().message;
    const auto answers = client_.exchange(std::span(&*message, 1));
    if (!answers[0]) return "no answer: " + answers[0].error().message;
    const auto rcode = read_answer(*answers[0], *message, key);
    if (!rcode) return "refused: " + rcode.error().message;
    return rcode_name(*rcode);
  }

  // www holds records without the marker and so stands for a foreign name; closed.example. is the
  // zone whose updates the tests expect to be refused.
  test::KnotServer knot_{
      {{"lan.example.", {"www 3600 IN A 192.0.2.80", "www 3600 IN TXT \"site\""}}, {"closed.example.", {}, false}},
      KEY.name,
      KEY.secret};
  DnsClient client_{knot_.address(), 5s};
  std::uint16_t next_id_ = 1;
};

// Follows one name through its life: Replace and Remove need the marker that Create writes, so a
// Replace gives NXRRSET before Create and NOERROR after it.
TEST_F(KnotUpdates, ANameIsCreatedReplacedAndRemovedWithItsMarker) {
  const std::string name = "pc1.lan.example.";
  EXPECT_EQ(send({name, UpdateKind::Replace, {"192.0.2.10"}, {}, 60}), "NXRRSET") << "no marker yet";
  EXPECT_EQ(send({name, UpdateKind::Create, {"192.0.2.10", "192.0.2.11"}, {"2001:db8::10"}, 60}), "NOERROR");
  EXPECT_EQ(knot_.lookup(name, "A"), (Strings{"192.0.2.10", "192.0.2.11"}));
  EXPECT_EQ(knot_.lookup(name, "AAAA"), (Strings{"2001:db8::10"}));
  EXPECT_EQ(knot_.lookup(name, "TXT"), (Strings{"\"lanbeam-server\""}));
  EXPECT_EQ(send({name, UpdateKind::Create, {"192.0.2.99"}, {}, 60}), "YXDOMAIN") << "created once only";

  EXPECT_EQ(send({name, UpdateKind::Replace, {"192.0.2.12"}, {}, 60}), "NOERROR");
  EXPECT_EQ(knot_.lookup(name, "A"), (Strings{"192.0.2.12"}));
  EXPECT_EQ(knot_.lookup(name, "AAAA"), Strings{}) << "the AAAA set is replaced by none";

  EXPECT_EQ(send({name, UpdateKind::Remove, {}, {}, 60}), "NOERROR");
  EXPECT_EQ(knot_.status(name, "A"), "NXDOMAIN");
  EXPECT_EQ(send({name, UpdateKind::Remove, {}, {}, 60}), "NXRRSET") << "gone, so no longer ours";
}

// Create fails because the name is taken, Replace and Remove because its TXT record is not the
// marker; the lookups then show both records as they were.
TEST_F(KnotUpdates, AForeignNameIsLeftAlone) {
  const std::string www = "www.lan.example.";
  EXPECT_EQ(send({www, UpdateKind::Create, {"192.0.2.10"}, {}, 60}), "YXDOMAIN");
  EXPECT_EQ(send({www, UpdateKind::Replace, {"192.0.2.10"}, {}, 60}), "NXRRSET");
  EXPECT_EQ(send({www, UpdateKind::Remove, {}, {}, 60}), "NXRRSET");
  EXPECT_EQ(knot_.lookup(www, "A"), (Strings{"192.0.2.80"}));
  EXPECT_EQ(knot_.lookup(www, "TXT"), (Strings{"\"site\""}));
}

TEST_F(KnotUpdates, KeysAndZonesTheServerDoesNotAllowAreRefused) {
  const NameUpdate update{"pc1.lan.example.", UpdateKind::Create, {"192.0.2.10"}, {}, 60};
  for (const TsigKey* key : {&WRONG_SECRET, &UNKNOWN_KEY}) {
    const std::string outcome = send(update, *key);
    EXPECT_TRUE(outcome.starts_with("refused: NOTAUTH")) << key->name << ": " << outcome;
  }
  EXPECT_EQ(knot_.status("pc1.lan.example.", "A"), "NXDOMAIN");
  const std::string closed =
      send({"pc1.closed.example.", UpdateKind::Create, {"192.0.2.10"}, {}, 60}, KEY, "closed.example.");
  // Either the server's bare code or an answer that read_answer turned down will do, as long as
  // the update fails; the lookup below shows that nothing was written.
  EXPECT_TRUE(closed == "NOTAUTH" || closed == "REFUSED" || closed.starts_with("refused: NOTAUTH")) << closed;
  EXPECT_EQ(knot_.status("pc1.closed.example.", "A"), "NXDOMAIN");
}

TEST_F(KnotUpdates, ManyUpdatesShareOneConnectionAndEachFindsItsAnswer) {
  // Two rounds of the same names: each answer must reach the message it
  // belongs to, Create's NOERROR first, then the second Create's YXDOMAIN.
  constexpr int NAMES = 300;
  // The ids run on through both rounds, 1 to 300 and then 301 to 600, so a late answer from the
  // first round could not pass for one of the second.
  for (const char* expected : {"NOERROR", "YXDOMAIN"}) {
    std::vector<SignedMessage> messages;
    for (int i = 0; i < NAMES; ++i) {
      const NameUpdate update{"h" + std::to_string(i) + ".lan.example.",
                              UpdateKind::Create,
                              {"192.0.2." + std::to_string(i % 250 + 1)},
                              {},
                              60};
      auto message = build_update("lan.example.", update, KEY, next_id_++);
      ASSERT_TRUE(message);
      messages.push_back(std::move(*message));
    }
    const auto answers = client_.exchange(messages);
    ASSERT_EQ(answers.size(), messages.size());
    for (int i = 0; i < NAMES; ++i) {
      ASSERT_TRUE(answers[i]) << i << ": " << answers[i].error().message;
      const auto rcode = read_answer(*answers[i], messages[i], KEY);
      ASSERT_TRUE(rcode) << i << ": " << rcode.error().message;
      EXPECT_EQ(rcode_name(*rcode), expected) << i;
    }
  }
  EXPECT_EQ(knot_.lookup("h0.lan.example.", "A"), (Strings{"192.0.2.1"}));
  // h299 got 299 % 250 + 1 = 50 as its last octet, h0 got 1.
  EXPECT_EQ(knot_.lookup("h299.lan.example.", "A"), (Strings{"192.0.2.50"}));
}

TEST_F(KnotUpdates, AServerThatStopsFailsTheExchangeAndOneThatComesBackIsReachedAgain) {
  const NameUpdate update{"pc1.lan.example.", UpdateKind::Create, {"192.0.2.10"}, {}, 60};
  // This first update opens the connection, so the stop below leaves the client with a socket
  // whose server is gone. The failed send closes it, and the send after the restart connects anew.
  EXPECT_EQ(send({"pc0.lan.example.", UpdateKind::Create, {"192.0.2.9"}, {}, 60}), "NOERROR");
  knot_.stop();
  const std::string down = send(update);
  EXPECT_TRUE(down.starts_with("no answer: ")) << down;
  ASSERT_TRUE(knot_.start()) << knot_.err();
  EXPECT_EQ(send(update), "NOERROR");
  EXPECT_EQ(knot_.lookup("pc0.lan.example.", "A"), (Strings{"192.0.2.9"})) << "kept across the restart";
}

// Nothing listens on the port, so the connection fails before a message is sent and each of the
// three results must carry that same error.
TEST(DnsClient, NoServerAnswersAsAnErrorForEveryMessage) {
  DnsClient client("127.0.0.1:" + std::to_string(test::free_loopback_port()), 2s);
  std::vector<SignedMessage> messages(3);
  for (std::uint16_t i = 0; i < 3; ++i) {
    auto built = build_update("lan.example.", {"pc1.lan.example.", UpdateKind::Create, {}, {}, 60}, KEY, i);
    ASSERT_TRUE(built);
    messages[i] = *built;
  }
  for (const auto& answer : client.exchange(messages)) {
    ASSERT_FALSE(answer);
    EXPECT_NE(answer.error().message.find("cannot connect"), std::string::npos) << answer.error().message;
  }
}

}  // namespace
}  // namespace lanbeam::server::dns
