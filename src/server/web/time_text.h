#pragma once
// How the read side writes times: the absolute UTC form both the pages and
// the JSON use, and the short age a person reads at a glance.

#include <string>
#include <vector>

#include "server/store/store.h"

namespace lanbeam::server::web {

// "2026-12-17T01:02:03Z": ISO 8601, UTC, whole seconds.
std::string utc_iso8601(store::Seconds at);

// How long ago, for a person: "just now", "42 s ago", "3 min ago",
// "5 h ago", "12 d ago", each unit floored. A time ahead of `now` (a clock
// stepped back) reads "just now" rather than a negative age.
std::string age_text(store::Seconds at, store::Seconds now);

// A host is stale when it has not reported for longer than `stale_after`.
inline bool is_stale(const store::HostRecord& host, store::Seconds now, store::Seconds stale_after) {
  return now - host.last_seen > stale_after;
}

// `history` newest first; events of the same second keep the order they came in.
std::vector<const store::Event*> newest_first(const std::vector<store::Event>& history);

}  // namespace lanbeam::server::web
