/*
 * Runs updates through build_update and read_answer without a DNS server: answer_to turns the
 * signed question into the answer a server would send, and the tests then alter one thing at a
 * time, such as a flag byte, the key, the algorithm, the ID or the question. The last test covers
 * which names and addresses are turned away before anything is sent.
 */
#include "server/dns/update_message.h"

#include <gtest/gtest.h>
#include <ldns/ldns.h>

#include "support/test_tsig_key.h"

namespace lanbeam::server::dns {
namespace {

const TsigKey KEY{test::TEST_KEY_NAME, test::TEST_KEY_SECRET};
// Has KEY's name but another secret, so a refusal comes from the MAC and not from an unknown name.
const TsigKey OTHER_KEY{test::TEST_KEY_NAME, test::OTHER_KEY_SECRET};

// The answer a DNS server gives to `question`: the question's ID and zone,
// `rcode`, signed with `key` over the question's MAC (or unsigned).
std::string answer_to(const SignedMessage& question, int rcode, const TsigKey* key) {
  ldns_pkt* pkt = nullptr;
  EXPECT_EQ(ldns_wire2pkt(&pkt, reinterpret_cast<const std::uint8_t*>(question.wire.data()), question.wire.size()),
            LDNS_STATUS_OK);
  // The request's own signature has to go before the packet is signed anew; the pointer is cleared
  // because the packet still holds it after the free.
  ldns_rr_free(ldns_pkt_tsig(pkt));
  ldns_pkt_set_tsig(pkt, nullptr);
  ldns_rr_list_deep_free(ldns_pkt_answer(pkt));
  ldns_pkt_set_answer(pkt, ldns_rr_list_new());
  ldns_rr_list_deep_free(ldns_pkt_authority(pkt));
  ldns_pkt_set_authority(pkt, ldns_rr_list_new());
  // Replacing the lists leaves the header's counts as they were, and the message would announce
  // records it no longer holds.
  ldns_pkt_set_ancount(pkt, 0);
  ldns_pkt_set_nscount(pkt, 0);
  ldns_pkt_set_qr(pkt, true);
  ldns_pkt_set_rcode(pkt, static_cast<std::uint8_t>(rcode));
  if (key != nullptr) {
    // The same bytes, length prefix included, that read_answer builds its field from; with others
    // the signatures would not match.
    ldns_rdf* mac =
        ldns_rdf_new_frm_data(LDNS_RDF_TYPE_INT16_DATA, question.request_mac.size(), question.request_mac.data());
    EXPECT_EQ(ldns_pkt_tsig_sign(pkt, key->name.c_str(), key->secret.c_str(), 300, "hmac-sha256.", mac),
              LDNS_STATUS_OK);
    ldns_rdf_deep_free(mac);
  }
  std::uint8_t* bytes = nullptr;
  std::size_t size = 0;
  EXPECT_EQ(ldns_pkt2wire(&bytes, pkt, &size), LDNS_STATUS_OK);
  std::string wire(reinterpret_cast<const char*>(bytes), size);
  free(bytes);
  ldns_pkt_free(pkt);
  return wire;
}

// Passes addresses for Remove too, which build_update ignores. If building fails, the empty
// message has ID 0 and the caller's check for 4242 stops the test.
SignedMessage update_of(UpdateKind kind, std::uint16_t id = 4242, std::string inet = "192.0.2.10") {
  const NameUpdate update{"pc1.lan.example.", kind, {inet}, {"2001:db8::10"}, 60};
  auto message = build_update("lan.example.", update, KEY, id);
  EXPECT_TRUE(message) << message.error().message;
  return message ? *message : SignedMessage{};
}

TEST(UpdateMessage, ASignedAnswerIsReadAndAnyOtherIsRefused) {
  for (const auto kind : {UpdateKind::Create, UpdateKind::Replace, UpdateKind::Remove}) {
    const SignedMessage question = update_of(kind);
    ASSERT_EQ(question.id, 4242);
    for (const int rcode : {RCODE_NOERROR, RCODE_YXDOMAIN, RCODE_NXRRSET}) {
      const auto read = read_answer(answer_to(question, rcode, &KEY), question, KEY);
      ASSERT_TRUE(read) << read.error().message;
      EXPECT_EQ(*read, rcode);
    }
    std::string tampered = answer_to(question, RCODE_NOERROR, &KEY);
    tampered[3] = static_cast<char>(tampered[3] | 0x05);  // NOERROR becomes REFUSED, the MAC stays
    const auto forged = read_answer(tampered, question, KEY);
    ASSERT_FALSE(forged);
    EXPECT_NE(forged.error().message.find("does not verify"), std::string::npos) << forged.error().message;
    EXPECT_FALSE(read_answer(answer_to(question, RCODE_NOERROR, &OTHER_KEY), question, KEY));
    // An algorithm the library does not know: refused, and (under the
    // sanitizers) nothing of the answer is leaked.
    std::string unknown = answer_to(question, RCODE_NOERROR, &KEY);
    // The TSIG record stands last in the message, so the last match is its algorithm name. The
    // replacement has the same 11 bytes, which keeps the label and record lengths valid and the
    // message readable.
    const auto algorithm = unknown.rfind("hmac-sha256");
    ASSERT_NE(algorithm, std::string::npos);
    unknown.replace(algorithm, 11, "hmac-sha:56");
    EXPECT_FALSE(read_answer(unknown, question, KEY));
    // Without a signature the code is still reported, but inside an error and not as the result.
    const auto unsigned_answer = read_answer(answer_to(question, 9, nullptr), question, KEY);
    ASSERT_FALSE(unsigned_answer);
    EXPECT_EQ(unsigned_answer.error().rcode, 9);
    EXPECT_NE(unsigned_answer.error().message.find("NOTAUTH"), std::string::npos);
    // Signed over another question's MAC: an answer replayed from elsewhere.
    const SignedMessage other =
        update_of(kind == UpdateKind::Create ? UpdateKind::Replace : UpdateKind::Create, 4242, "192.0.2.11");
    // Both questions have ID 4242, so the ID check passes and only the request's MAC can give the
    // answer away.
    EXPECT_FALSE(read_answer(answer_to(other, RCODE_NOERROR, &KEY), question, KEY));
    // Signed correctly for its own question, but its ID 4243 is refused before the signature is
    // looked at.
    EXPECT_FALSE(read_answer(answer_to(update_of(kind, 4243), RCODE_NOERROR, &KEY), question, KEY));
    EXPECT_FALSE(read_answer(question.wire, question, KEY)) << "the question itself is no answer";
    // The header takes 12 bytes and the zone's name 13 more, so 20 bytes end inside that name and
    // parsing fails.
    EXPECT_FALSE(read_answer(tampered.substr(0, 20), question, KEY));
  }
}

TEST(UpdateMessage, NamesOutsideTheZoneOrUnfitForIt) {
  struct Case {
    std::string host, zone, name;  // name "" when refused
  };
  // The limits are met from both sides: a label of 63 bytes passes and one of 64 does not. Four
  // labels of 60 are each short enough, but with three dots and ".lan.example" they make 243 + 12
  // = 255 bytes, over the 253 allowed.
  const std::vector<Case> cases = {
      {"pc1", "lan.example", "pc1.lan.example."},
      {"pc1", "lan.example.", "pc1.lan.example."},
      {"pc-1.office", "lan.example", "pc-1.office.lan.example."},
      {std::string(63, 'a'), "lan.example", std::string(63, 'a') + ".lan.example."},
      {std::string(64, 'a'), "lan.example", ""},
      {std::string(60, 'a') + "." + std::string(60, 'b') + "." + std::string(60, 'c') + "." + std::string(60, 'd'),
       "lan.example", ""},
      {"pc 1", "lan.example", ""},
      {"pc1.", "lan.example", ""},
      {"", "lan.example", ""},
      {"pc1\"", "lan.example", ""},
  };
  for (const auto& c : cases) {
    const auto name = name_in_zone(c.host, c.zone);
    if (c.name.empty()) {
      EXPECT_FALSE(name) << c.host << " gave " << *name;
    } else {
      ASSERT_TRUE(name) << c.host << ": " << name.error().message;
      EXPECT_EQ(*name, c.name);
    }
  }
  const NameUpdate outside{"pc1.elsewhere.example.", UpdateKind::Create, {}, {}, 60};
  EXPECT_FALSE(build_update("lan.example.", outside, KEY, 1));
  // This name lies in the zone, so the refusal comes from the library parsing the address, where
  // 300 does not fit a byte.
  const NameUpdate bad_address{"pc1.lan.example.", UpdateKind::Replace, {"192.0.2.300"}, {}, 60};
  EXPECT_FALSE(build_update("lan.example.", bad_address, KEY, 1));
}

}  // namespace
}  // namespace lanbeam::server::dns
