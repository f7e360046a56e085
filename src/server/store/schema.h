#pragma once
// What the store's tables mean, for every engine: each engine writes the same
// tables in its own SQL dialect, with the same numbered steps from an empty
// database to SCHEMA_VERSION, and refuses a database from a newer server or
// one that holds another program's tables.
//
//   hosts      one row per host: its latest report's version, when it was
//              first seen, last seen and last changed, the source and
//              credential of its latest report; `revision` is the write
//              counter's value when its report last changed (a commit
//              computed against an older one is refused), `touched` the
//              value of the last write of any kind (what other servers on
//              the same database read to catch up).
//   addresses  the host's addresses: `kind` is the index in ADDRESS_LISTS.
//   history    the events, `kind` an EventKind, in the order written.
//   outbox     the changes waiting to be published in DNS: the host's IPv4
//              and IPv6 addresses as committed, each list one text of
//              addresses separated by spaces; `id` grows in the order the
//              entries' commits became visible (they are written under the
//              same serialisation as the hosts).
//
// The write counter is the largest `touched` plus one; writes to the hosts
// are serialised (one writer at a time), so a reader that has seen a value
// has seen every write below it.
//
// Step 1: hosts, addresses and history. Step 2: `revision` and `touched`,
// for several servers on one database. Step 3: the outbox.

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "server/intake/report.h"

namespace lanbeam::server::store {

inline constexpr int SCHEMA_VERSION = 3;

// addresses.kind: the report's list it belongs to.
inline constexpr std::array<std::vector<std::string> intake::Report::*, 3> ADDRESS_LISTS = {
    &intake::Report::inet, &intake::Report::inet6, &intake::Report::ether};

// An outbox entry's address list as stored, and back.
inline std::string outbox_text(const std::vector<std::string>& addresses) {
  std::string text;
  for (const auto& address : addresses) {
    if (!text.empty()) text += ' ';
    text += address;
  }
  return text;
}

inline std::vector<std::string> outbox_addresses(const std::string& text) {
  std::vector<std::string> addresses;
  std::size_t at = 0;
  while (at < text.size()) {
    const auto end = std::min(text.find(' ', at), text.size());
    if (end > at) addresses.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return addresses;
}

}  // namespace lanbeam::server::store
