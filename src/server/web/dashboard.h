#pragma once
// The dashboard: every known host on one server-rendered page, sorted and
// filtered through its URL's query alone (links and a GET form, no script).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "server/store/store.h"
#include "server/web/dns_state.h"

namespace lanbeam::server::web {

enum class SortKey : std::uint8_t { Name, Seen, Version };

// What the dashboard's URL asks for: "q" filters (a case-insensitive part of
// the name or of any address), "sort" is name, seen or version, "order" asc
// or desc. Anything else, or a missing value, leaves the default: every
// host, by name, ascending.
struct DashboardQuery {
  std::string filter;
  SortKey sort = SortKey::Name;
  bool descending = false;
  bool operator==(const DashboardQuery&) const = default;
};

// The query of the dashboard's request, as sent (after "?"). Where a key
// comes more than once the first counts; the filter loses the white space
// around it.
DashboardQuery parse_dashboard_query(std::string_view raw_query);

struct DashboardOptions {
  store::Seconds now = 0;
  store::Seconds stale_after = 1800;  // seconds without a report before a host is stale
  // Each host's name in DNS, in a column of its own; null while nothing is published.
  const DnsStates* dns = nullptr;
};

// The whole page: the counts (hosts, stale, shown), the filter form and the
// table of hosts that match, in the order asked for.
std::string render_dashboard(const std::vector<store::HostRecord>& hosts, const DashboardQuery& query,
                             const DashboardOptions& options);

// Compares two client versions as a person would: runs of digits by their
// value ("11.10.0" after "11.9.0"), everything else byte by byte.
int compare_versions(std::string_view a, std::string_view b);

}  // namespace lanbeam::server::web
