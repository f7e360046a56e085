#pragma once
// Asking the DNS server what one name holds, for the reconciliation that
// compares the zone with the store: a plain query for one type, built and
// read by the DNS library, sent with the updates' client.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "server/dns/dns_error.h"
#include "server/dns/update_message.h"

namespace lanbeam::server::dns {

enum class RecordType : std::uint8_t { A, AAAA, TXT };

// The query for `type` at `name` (fully qualified), as a message the client sends.
std::expected<SignedMessage, DnsError> build_query(const std::string& name, RecordType type, std::uint16_t id);

struct QueryAnswer {
  int rcode = 0;
  // The data of each record of the asked type at the name, in the DNS
  // library's presentation form: "192.0.2.1", "2001:db8::1", "\"text\"".
  std::vector<std::string> records;
};

// Reads the answer to `question` (a query for `type` at `name`).
std::expected<QueryAnswer, DnsError> read_query_answer(std::string_view wire, const SignedMessage& question,
                                                       const std::string& name, RecordType type);

}  // namespace lanbeam::server::dns
