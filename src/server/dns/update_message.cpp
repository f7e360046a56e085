/*
 * Builds a signed DNS UPDATE for one name and later judges the server's answer to it. build_update
 * turns a NameUpdate into two ldns record lists, prerequisites and changes, copies them into a
 * packet, signs it and returns the wire bytes with the ID and the request's MAC. read_answer needs
 * that same SignedMessage: it matches the ID first, then checks the answer's signature over the
 * kept MAC, and returns a code only when both hold. The functions share no state, so several
 * updates may be under way if each answer is read with its own question.
 */
#include "server/dns/update_message.h"

#include <ldns/ldns.h>

#include <array>
#include <memory>

#include "util/ascii.h"

namespace lanbeam::server::dns {

namespace {

// Seconds a signature's time may differ from the server's clock.
constexpr std::uint16_t TSIG_FUDGE = 300;
// TSIG carries the algorithm as a domain name, hence the final dot.
constexpr const char* TSIG_ALGORITHM = "hmac-sha256.";
constexpr std::size_t MAX_NAME = 253;  // without the final dot

struct RrListFree {
  void operator()(ldns_rr_list* list) const { ldns_rr_list_deep_free(list); }
};
struct PktFree {
  void operator()(ldns_pkt* pkt) const { ldns_pkt_free(pkt); }
};
struct RdfFree {
  void operator()(ldns_rdf* rdf) const { ldns_rdf_deep_free(rdf); }
};
using RrList = std::unique_ptr<ldns_rr_list, RrListFree>;
using Pkt = std::unique_ptr<ldns_pkt, PktFree>;
using Rdf = std::unique_ptr<ldns_rdf, RdfFree>;

// `rcode` is set only once read_answer has matched an answer to its question; errors from building
// or parsing leave it empty.
std::unexpected<DnsError> failed(std::string why, std::optional<int> rcode = std::nullopt) {
  return std::unexpected(DnsError{std::move(why), rcode});
}

std::string status_text(ldns_status status) { return ldns_get_errorstr_by_id(status); }

// A record without data, as prerequisites and deletions are written
// (RFC 2136 2.4, 2.5): only name, class and type say what is meant.
ldns_rr* bare_record(const ldns_rdf* name, ldns_rr_class rr_class, ldns_rr_type type) {
  ldns_rr* rr = ldns_rr_new();
  // Cloned, as the record frees its owner name while the caller goes on using `name` for further
  // records.
  ldns_rr_set_owner(rr, ldns_rdf_clone(name));
  ldns_rr_set_class(rr, rr_class);
  ldns_rr_set_type(rr, type);
  ldns_rr_set_ttl(rr, 0);
  ldns_rr_set_question(rr, false);
  return rr;
}

// A record from its presentation form: the library parses the address and
// the TXT text, which were checked before they came here.
std::expected<void, DnsError> add_record(ldns_rr_list* list, const std::string& text) {
  ldns_rr* rr = nullptr;
  const ldns_status status = ldns_rr_new_frm_str(&rr, text.c_str(), 0, nullptr, nullptr);
  if (status != LDNS_STATUS_OK) return failed("cannot write the record " + text + ": " + status_text(status));
  ldns_rr_list_push_rr(list, rr);
  return {};
}

// Create adds this record and Replace and Remove demand it, so all three must build it from the
// same value. After a change of OWNER_MARKER, names made with the former value would answer
// NXRRSET and could no longer be replaced or removed.
std::string marker_record(const std::string& name, std::uint32_t ttl) {
  return name + " " + std::to_string(ttl) + " IN TXT \"" + std::string(OWNER_MARKER) + "\"";
}

bool is_host_label_byte(char c) { return is_ascii_alphanumeric(c) || c == '-' || c == '_'; }

}  // namespace

std::expected<std::string, DnsError> name_in_zone(std::string_view host, std::string_view zone) {
  // Dropped so that both spellings of the zone give the same name and MAX_NAME is compared without
  // the final dot, which is added back at the end.
  if (zone.ends_with('.')) zone.remove_suffix(1);
  std::string name = std::string(host) + "." + std::string(zone);
  if (host.empty() || name.size() > MAX_NAME) return failed("the name " + name + " is too long for DNS");
  std::size_t label = 0;
  for (const char c : name) {
    if (c == '.') {
      // A host with a final dot ends here: "pc1." becomes "pc1..lan.example", whose second label
      // is empty.
      if (label == 0) return failed("the name " + name + " has an empty label");
      label = 0;
    } else if (!is_host_label_byte(c)) {
      return failed("the name " + name + " holds a character a DNS host name cannot");
    } else if (++label > 63) {
      return failed("the name " + name + " has a label longer than 63 bytes");
    }
  }
  return name + ".";
}

std::expected<SignedMessage, DnsError> build_update(std::string_view zone, const NameUpdate& update, const TsigKey& key,
                                                    std::uint16_t id) {
  Rdf name(ldns_dname_new_frm_str(update.name.c_str()));
  // Held as a plain pointer because the packet takes it over; until then every early return has to
  // free it by hand, and a new one must do the same.
  ldns_rdf* zone_name = ldns_dname_new_frm_str(std::string(zone).c_str());
  if (!name || !zone_name || !ldns_dname_is_subdomain(name.get(), zone_name)) {
    ldns_rdf_deep_free(zone_name);
    return failed("the name " + update.name + " does not lie in the zone " + std::string(zone));
  }
  RrList prerequisites(ldns_rr_list_new());
  RrList updates(ldns_rr_list_new());
  if (update.kind == UpdateKind::Create) {
    // Class NONE, type ANY: "no RR of any type has this name".
    ldns_rr_list_push_rr(prerequisites.get(), bare_record(name.get(), LDNS_RR_CLASS_NONE, LDNS_RR_TYPE_ANY));
    if (auto added = add_record(updates.get(), marker_record(update.name, update.ttl)); !added) {
      ldns_rdf_deep_free(zone_name);
      return std::unexpected(added.error());
    }
  } else {
    // The marker with its exact value, TTL 0 as a prerequisite is written.
    if (auto added = add_record(prerequisites.get(), marker_record(update.name, 0)); !added) {
      ldns_rdf_deep_free(zone_name);
      return std::unexpected(added.error());
    }
  }
  // Remove reads neither the addresses nor the TTL of `update`.
  if (update.kind == UpdateKind::Remove) {
    ldns_rr_list_push_rr(updates.get(), bare_record(name.get(), LDNS_RR_CLASS_ANY, LDNS_RR_TYPE_ANY));
  } else {
    if (update.kind == UpdateKind::Replace) {
      // A server applies the changes in order, so the deletions must precede the new records or
      // they would take those away again. With an empty `inet` or `inet6` the name simply loses
      // its records of that type.
      ldns_rr_list_push_rr(updates.get(), bare_record(name.get(), LDNS_RR_CLASS_ANY, LDNS_RR_TYPE_A));
      ldns_rr_list_push_rr(updates.get(), bare_record(name.get(), LDNS_RR_CLASS_ANY, LDNS_RR_TYPE_AAAA));
    }
    const std::string prefix = update.name + " " + std::to_string(update.ttl) + " IN ";
    for (const auto& address : update.inet) {
      if (auto added = add_record(updates.get(), prefix + "A " + address); !added) {
        ldns_rdf_deep_free(zone_name);
        return std::unexpected(added.error());
      }
    }
    for (const auto& address : update.inet6) {
      if (auto added = add_record(updates.get(), prefix + "AAAA " + address); !added) {
        ldns_rdf_deep_free(zone_name);
        return std::unexpected(added.error());
      }
    }
  }
  // The packet takes the zone's name; the lists are copied into it.
  Pkt packet(ldns_update_pkt_new(zone_name, LDNS_RR_CLASS_IN, prerequisites.get(), updates.get(), nullptr));
  if (!packet) return failed("cannot make the update message");
  // The header must be final before the signing, since the MAC covers it.
  ldns_pkt_set_rd(packet.get(), false);
  ldns_pkt_set_id(packet.get(), id);
  const ldns_status signed_status =
      ldns_pkt_tsig_sign(packet.get(), key.name.c_str(), key.secret.c_str(), TSIG_FUDGE, TSIG_ALGORITHM, nullptr);
  if (signed_status != LDNS_STATUS_OK) return failed("cannot sign the update: " + status_text(signed_status));
  std::uint8_t* bytes = nullptr;
  std::size_t size = 0;
  const ldns_status written = ldns_pkt2wire(&bytes, packet.get(), &size);
  if (written != LDNS_STATUS_OK) return failed("cannot write the update: " + status_text(written));
  SignedMessage message;
  message.id = id;
  message.wire.assign(reinterpret_cast<const char*>(bytes), size);
  free(bytes);
  // Field 3 of the TSIG data is the MAC. ldns keeps it with its two-byte length in front, 34 bytes
  // for the 32 of SHA-256, and read_answer builds its field from the same bytes, so they are
  // stored uncut.
  const ldns_rdf* mac = ldns_rr_rdf(ldns_pkt_tsig(packet.get()), 3);
  message.request_mac.assign(reinterpret_cast<const char*>(ldns_rdf_data(mac)), ldns_rdf_size(mac));
  return message;
}

std::expected<int, DnsError> read_answer(std::string_view wire, const SignedMessage& question, const TsigKey& key) {
  ldns_pkt* parsed = nullptr;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(wire.data());
  if (ldns_wire2pkt(&parsed, bytes, wire.size()) != LDNS_STATUS_OK) return failed("the answer is not a DNS message");
  Pkt answer(parsed);
  // The QR bit tells an answer from the request itself, which would otherwise match in ID and
  // opcode.
  if (ldns_pkt_id(answer.get()) != question.id || !ldns_pkt_qr(answer.get()) ||
      ldns_pkt_get_opcode(answer.get()) != LDNS_PACKET_UPDATE) {
    return failed("the answer is not one to this update");
  }
  // Read before the signature is checked so that a refusal can report it; until the check succeeds
  // it is only what the answer claims.
  const int rcode = ldns_pkt_get_rcode(answer.get());
  const ldns_rr* tsig = ldns_pkt_tsig(answer.get());
  if (tsig == nullptr) return failed(rcode_name(rcode) + ", in an answer without a TSIG signature", rcode);
  // The TSIG error the server names, such as BADKEY for a key it does not know.
  std::string tsig_error;
  if (const ldns_rdf* error = ldns_rr_rdf(tsig, 5); error != nullptr && ldns_rdf_size(error) == 2) {
    // Zero means no TSIG error. With NOTAUTH in the header and 17 here, the text begins "NOTAUTH
    // (TSIG BADKEY)".
    if (const int code = ldns_rdf2native_int16(error); code != 0) tsig_error = " (TSIG " + rcode_name(code) + ")";
  }
  Rdf request_mac(
      ldns_rdf_new_frm_data(LDNS_RDF_TYPE_INT16_DATA, question.request_mac.size(), question.request_mac.data()));
  // The check takes the TSIG record off the packet while it works, and on
  // some refusals (an algorithm name it does not know) does not put it
  // back: the record is then ours to free.
  ldns_rr* signature = ldns_pkt_tsig(answer.get());
  const bool verified =
      ldns_pkt_tsig_verify(answer.get(), bytes, wire.size(), key.name.c_str(), key.secret.c_str(), request_mac.get());
  if (ldns_pkt_tsig(answer.get()) == nullptr) ldns_rr_free(signature);
  if (!verified) {
    return failed(rcode_name(rcode) + tsig_error + ", in an answer whose TSIG signature does not verify", rcode);
  }
  return rcode;
}

// Header codes and TSIG errors both come through here, so 16 reads as BADSIG.
std::string rcode_name(int rcode) {
  // RFC 1035, 2136 and the TSIG codes of RFC 8945.
  static constexpr std::array<std::pair<int, std::string_view>, 15> NAMES = {{
      {0, "NOERROR"},
      {1, "FORMERR"},
      {2, "SERVFAIL"},
      {3, "NXDOMAIN"},
      {4, "NOTIMP"},
      {5, "REFUSED"},
      {6, "YXDOMAIN"},
      {7, "YXRRSET"},
      {8, "NXRRSET"},
      {9, "NOTAUTH"},
      {10, "NOTZONE"},
      {16, "BADSIG"},
      {17, "BADKEY"},
      {18, "BADTIME"},
      {22, "BADTRUNC"},
  }};
  for (const auto& [code, name] : NAMES) {
    if (code == rcode) return std::string(name);
  }
  return "RCODE " + std::to_string(rcode);
}

}  // namespace lanbeam::server::dns
