#pragma once
// One host's page: what it reported last, when, from where, and the history
// of what changed.

#include <string>
#include <string_view>
#include <vector>

#include "server/store/store.h"

namespace lanbeam::server::web {

struct HostPageOptions {
  store::Seconds stale_after = 1800;  // seconds without a report before a host is stale
};

// The words a person reads for an event's kind: "first seen", "address
// appeared", "address disappeared", "version changed".
std::string_view event_words(store::EventKind kind);

// The page of `host`, its `history` newest first (events of the same second
// keep the order they came in).
std::string render_host_page(const store::HostRecord& host, const std::vector<store::Event>& history,
                             store::Seconds now, const HostPageOptions& options);

}  // namespace lanbeam::server::web
