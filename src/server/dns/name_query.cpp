/*
 * Builds plain DNS queries with ldns and reads their answers back. build_query gives the wire
 * bytes and the id that a client exchange needs; read_query_answer takes the same message again to
 * check that the answer belongs to it, then picks out the record data. An answer code other than
 * NOERROR is not an error here but is handed on in rcode.
 */
#include "server/dns/name_query.h"

#include <ldns/ldns.h>

#include <cstdlib>
#include <memory>

namespace lanbeam::server::dns {

namespace {

struct PktFree {
  void operator()(ldns_pkt* pkt) const { ldns_pkt_free(pkt); }
};
// The deep free also releases the data the rdf points to; ldns_rdf_free would release only the
// struct.
struct RdfFree {
  void operator()(ldns_rdf* rdf) const { ldns_rdf_deep_free(rdf); }
};
using Pkt = std::unique_ptr<ldns_pkt, PktFree>;
using Rdf = std::unique_ptr<ldns_rdf, RdfFree>;

ldns_rr_type type_of(RecordType type) {
  switch (type) {
    case RecordType::A:
      return LDNS_RR_TYPE_A;
    case RecordType::AAAA:
      return LDNS_RR_TYPE_AAAA;
    case RecordType::TXT:
      return LDNS_RR_TYPE_TXT;
  }
  return LDNS_RR_TYPE_A;
}

std::unexpected<DnsError> failed(std::string why) { return std::unexpected(DnsError{std::move(why), std::nullopt}); }

}  // namespace

std::expected<SignedMessage, DnsError> build_query(const std::string& name, RecordType type, std::uint16_t id) {
  ldns_rdf* owner = ldns_dname_new_frm_str(name.c_str());
  if (owner == nullptr) return failed("the name " + name + " is not a DNS name");
  // The packet takes the name.
  Pkt query(ldns_pkt_query_new(owner, type_of(type), LDNS_RR_CLASS_IN, 0));
  if (!query) return failed("cannot make the query for " + name);
  ldns_pkt_set_id(query.get(), id);
  // ldns allocates this buffer with malloc, so it is released with free once copied.
  std::uint8_t* bytes = nullptr;
  std::size_t size = 0;
  if (ldns_pkt2wire(&bytes, query.get(), &size) != LDNS_STATUS_OK) return failed("cannot write the query for " + name);
  SignedMessage message;
  message.id = id;
  message.wire.assign(reinterpret_cast<const char*>(bytes), size);
  free(bytes);
  return message;
}

std::expected<QueryAnswer, DnsError> read_query_answer(std::string_view wire, const SignedMessage& question,
                                                       const std::string& name, RecordType type) {
  ldns_pkt* parsed = nullptr;
  if (ldns_wire2pkt(&parsed, reinterpret_cast<const std::uint8_t*>(wire.data()), wire.size()) != LDNS_STATUS_OK) {
    return failed("the answer is not a DNS message");
  }
  Pkt answer(parsed);
  // The id alone could match by chance, so the message must also be a response (QR set) to a plain
  // query.
  if (ldns_pkt_id(answer.get()) != question.id || !ldns_pkt_qr(answer.get()) ||
      ldns_pkt_get_opcode(answer.get()) != LDNS_PACKET_QUERY) {
    return failed("the answer is not one to this query");
  }
  QueryAnswer result;
  result.rcode = ldns_pkt_get_rcode(answer.get());
  Rdf owner(ldns_dname_new_frm_str(name.c_str()));
  const ldns_rr_list* records = ldns_pkt_answer(answer.get());
  // Records of another type or owner, such as a CNAME in the same answer, are skipped; ldns
  // compares the owner names without regard to case. A name that ldns cannot parse gives no
  // records.
  for (std::size_t i = 0; owner && i < ldns_rr_list_rr_count(records); ++i) {
    const ldns_rr* rr = ldns_rr_list_rr(records, i);
    if (ldns_rr_get_type(rr) != type_of(type) || ldns_dname_compare(ldns_rr_owner(rr), owner.get()) != 0 ||
        ldns_rr_rd_count(rr) == 0) {
      continue;
    }
    char* text = ldns_rdf2str(ldns_rr_rdf(rr, 0));
    if (text != nullptr) result.records.emplace_back(text);
    free(text);
  }
  return result;
}

}  // namespace lanbeam::server::dns
