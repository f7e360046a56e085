#pragma once
// The dynamic update for one name, and the reading of its answer, through
// the DNS library: the message is built and signed with TSIG (HMAC-SHA256)
// there, and the answer's signature is checked there, so no DNS wire format
// is written by hand.
//
// Every name the server creates carries an ownership marker, a TXT record
// of OWNER_MARKER, and every update is conditioned on it inside the message
// itself, so that the DNS server decides atomically whether the name is ours:
//
//   Create   prerequisite: the name is not in use (none of its records exist)
//            update: add the marker, the A and the AAAA records
//   Replace  prerequisite: the marker's RRset exists with exactly its value
//            update: delete the name's A and AAAA RRsets, add the new ones
//   Remove   prerequisite: the marker, as for Replace
//            update: delete every RRset of the name (the marker too)
//
// A name someone else made answers YXDOMAIN to Create and NXRRSET to Replace
// and Remove, and is left as it is.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "server/dns/dns_error.h"
#include "server/dns/tsig_key.h"

namespace lanbeam::server::dns {

inline constexpr std::string_view OWNER_MARKER = "lanbeam-server";

// Answer codes the publisher acts on (RFC 1035, 2136).
inline constexpr int RCODE_NOERROR = 0;
inline constexpr int RCODE_YXDOMAIN = 6;
inline constexpr int RCODE_NXRRSET = 8;

enum class UpdateKind : std::uint8_t { Create, Replace, Remove };

struct NameUpdate {
  std::string name;  // fully qualified, with the final dot: "pc1.lan.example."
  UpdateKind kind = UpdateKind::Replace;
  std::vector<std::string> inet, inet6;  // the records the name gets (Create, Replace)
  std::uint32_t ttl = 60;
};

// A signed update as it goes on the wire, and what checks its answer.
struct SignedMessage {
  std::uint16_t id = 0;
  std::string wire;         // the message, without TCP's length prefix
  std::string request_mac;  // the request's TSIG MAC, which the answer's signature covers
};

// `zone` is fully qualified ("lan.example."); `update.name` must lie in it.
std::expected<SignedMessage, DnsError> build_update(std::string_view zone, const NameUpdate& update, const TsigKey& key,
                                                    std::uint16_t id);

// The answer code of `wire`, an answer to `question`, once its TSIG
// signature is checked with `key`. An answer that is unsigned or whose
// signature fails is an error, with the answer's code (and the TSIG error
// the server named, as BADKEY) in its text.
std::expected<int, DnsError> read_answer(std::string_view wire, const SignedMessage& question, const TsigKey& key);

// "NOERROR", "NXRRSET", ... ("RCODE 23" for a code without a name).
std::string rcode_name(int rcode);

// `host` under `zone`, fully qualified: "pc1" and "lan.example" give
// "pc1.lan.example."; an error when the name cannot be one (too long, a label
// over 63 bytes, characters a host name does not have).
std::expected<std::string, DnsError> name_in_zone(std::string_view host, std::string_view zone);

}  // namespace lanbeam::server::dns
