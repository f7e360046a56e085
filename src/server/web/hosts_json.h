#pragma once
// The JSON API's documents (README, "JSON API", shows them):
//
//   GET /api/v1/hosts         {"hosts":[HOST, ...]}, by name
//   GET /api/v1/hosts/<name>  HOST with "history":[{"at":TIME,"event":KIND,"detail":"..."}, ...], newest first
//
// HOST is {"name", "version", "inet":[...], "inet6":[...], "ether":[...],
// "first_seen", "last_seen", "last_changed", "source", "credential", "stale"},
// and while the server publishes the names in DNS also
// "dns":{"name", "state", "error"} ("error" null unless the last try failed);
// every TIME is "2026-12-17T01:02:03Z"; "credential" is null for a host that
// reported in open mode; KIND is first_seen, address_appeared,
// address_disappeared or version_changed. Fields may be added; none is
// renamed or removed within v1.

#include <string>
#include <string_view>
#include <vector>

#include "server/store/store.h"
#include "server/web/dns_state.h"

namespace lanbeam::server::web {

// `dns` is null while nothing is published.
std::string render_hosts_json(const std::vector<store::HostRecord>& hosts, store::Seconds now,
                              store::Seconds stale_after, const DnsStates* dns = nullptr);

std::string render_host_json(const store::HostRecord& host, const std::vector<store::Event>& history,
                             store::Seconds now, store::Seconds stale_after, const DnsStates* dns = nullptr);

// {"error":"..."}, the body of an API answer that is no document (404 and the like).
std::string render_json_error(std::string_view message);

// The API's name of an event kind: "first_seen", "address_appeared", ...
std::string_view event_json_name(store::EventKind kind);

}  // namespace lanbeam::server::web
