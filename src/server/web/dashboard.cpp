#include "server/web/dashboard.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <optional>

#include "server/web/escape.h"
#include "server/web/page.h"
#include "server/web/time_text.h"
#include "url/form_urlencode.h"
#include "url/percent_encode.h"
#include "util/ascii.h"

namespace lanbeam::server::web {
namespace {

struct Column {
  SortKey key;
  std::string_view query_value;
};
constexpr std::array<Column, 3> SORTABLE = {{
    {SortKey::Name, "name"},
    {SortKey::Seen, "seen"},
    {SortKey::Version, "version"},
}};

std::string_view sort_value(SortKey key) {
  for (const Column& c : SORTABLE) {
    if (c.key == key) return c.query_value;
  }
  return "name";
}

std::string_view trim_ascii_space(std::string_view text) {
  constexpr std::string_view SPACE = " \t\r\n\f\v";
  const auto first = text.find_first_not_of(SPACE);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(SPACE) - first + 1);
}

bool contains_lowered(std::string_view haystack, std::string_view lowered_needle) {
  return ascii_lower(haystack).find(lowered_needle) != std::string::npos;
}

bool matches(const store::HostRecord& host, std::string_view lowered_filter) {
  if (lowered_filter.empty() || contains_lowered(host.report.host, lowered_filter)) return true;
  for (const auto* list : {&host.report.inet, &host.report.inet6, &host.report.ether}) {
    for (const std::string& address : *list) {
      if (contains_lowered(address, lowered_filter)) return true;
    }
  }
  return false;
}

// Primary key as asked, then the name ascending, so equal keys keep one order.
bool goes_before(const store::HostRecord& a, const store::HostRecord& b, const DashboardQuery& q) {
  int order = 0;
  switch (q.sort) {
    case SortKey::Name:
      order = a.report.host.compare(b.report.host);
      break;
    case SortKey::Seen:
      order = a.last_seen < b.last_seen ? -1 : (a.last_seen > b.last_seen ? 1 : 0);
      break;
    case SortKey::Version:
      order = compare_versions(a.report.version, b.report.version);
      break;
  }
  if (q.descending) order = -order;
  if (order != 0) return order < 0;
  return a.report.host < b.report.host;
}

// "/?q=...&sort=...&order=...", the link that shows the page sorted by `key`.
std::string sort_link(const DashboardQuery& q, SortKey key, bool descending) {
  std::string link = "/?";
  if (!q.filter.empty()) {
    link += "q=";
    url::form_urlencode_to(link, q.filter);
    link += '&';
  }
  link += "sort=";
  link += sort_value(key);
  link += descending ? "&order=desc" : "&order=asc";
  return link;
}

void append_header_cell(std::string& out, const DashboardQuery& q, std::string_view label, std::optional<SortKey> key) {
  if (!key) {
    // On a narrow screen the header row is only its sort links.
    out += fmt::format("<th scope=\"col\" class=\"plain\">{}</th>", label);
    return;
  }
  const bool current = q.sort == *key;
  // A click on the current column turns its order round; on another it sorts ascending.
  const bool next_descending = current && !q.descending;
  out += "<th scope=\"col\"";
  if (current) out += q.descending ? " aria-sort=\"descending\"" : " aria-sort=\"ascending\"";
  out += "><a href=\"";
  append_html_escaped(out, sort_link(q, *key, next_descending));
  out += "\">";
  out += label;
  if (current) out += q.descending ? " &#9660;" : " &#9650;";
  out += "</a></th>";
}

void append_addresses(std::string& out, std::string_view label, const std::vector<std::string>& addresses) {
  out += fmt::format("<td class=\"addr\" data-label=\"{}\">", label);
  for (std::size_t i = 0; i < addresses.size(); ++i) {
    if (i != 0) out += "<br>";
    append_html_escaped(out, addresses[i]);
  }
  out += "</td>";
}

void append_time(std::string& out, store::Seconds at, store::Seconds now) {
  const std::string iso = utc_iso8601(at);
  out += fmt::format("<time datetime=\"{0}\" title=\"{0}\">{1}</time><span class=\"abs\">{0}</span>", iso,
                     age_text(at, now));
}

void append_row(std::string& out, const store::HostRecord& host, const DashboardOptions& o) {
  const bool stale = is_stale(host, o.now, o.stale_after);
  out += stale ? "<tr class=\"stale\">" : "<tr>";
  out += "<td data-label=\"Host\"><a href=\"/hosts/";
  std::string segment;
  url::percent_encode_append(segment, host.report.host, url::COMPONENT_SET);
  append_html_escaped(out, segment);
  out += "\">";
  append_html_escaped(out, host.report.host);
  out += "</a>";
  if (stale) out += " <span class=\"stale-mark\">stale</span>";
  out += "</td>";
  append_addresses(out, "IPv4", host.report.inet);
  append_addresses(out, "IPv6", host.report.inet6);
  append_addresses(out, "MAC", host.report.ether);
  out += "<td data-label=\"Last seen\">";
  append_time(out, host.last_seen, o.now);
  out += "</td><td data-label=\"Version\">";
  append_html_escaped(out, host.report.version);
  out += "</td>";
  if (o.dns != nullptr) {
    const HostDns dns = dns_of(*o.dns, host.report.host);
    out += "<td data-label=\"DNS\" class=\"dns-";
    out += dns.state;
    out += "\"";
    if (!dns.error.empty()) {
      out += " title=\"";
      append_html_escaped(out, dns.error);
      out += "\"";
    }
    out += ">";
    append_html_escaped(out, dns.state);
    if (!dns.error.empty()) {
      out += "<br><small>";
      append_html_escaped(out, dns.error);
      out += "</small>";
    }
    out += "</td>";
  }
  out += "</tr>\n";
}

void append_form(std::string& out, const DashboardQuery& q) {
  out += "<form method=\"get\" action=\"/\"><label for=\"q\">Filter by name or address</label> ";
  out += "<input type=\"search\" id=\"q\" name=\"q\" value=\"";
  append_html_escaped(out, q.filter);
  out += "\"> ";
  out += fmt::format("<input type=\"hidden\" name=\"sort\" value=\"{}\">", sort_value(q.sort));
  out += fmt::format("<input type=\"hidden\" name=\"order\" value=\"{}\">", q.descending ? "desc" : "asc");
  out += "<button type=\"submit\">Filter</button>";
  if (!q.filter.empty()) out += " <a href=\"/\">Show all</a>";
  out += "</form>\n";
}

}  // namespace

DashboardQuery parse_dashboard_query(std::string_view raw_query) {
  DashboardQuery q;
  bool have_filter = false, have_sort = false, have_order = false;
  for (const url::FormPair& pair : url::parse_form_urlencoded(raw_query)) {
    if (pair.name == "q" && !have_filter) {
      have_filter = true;
      q.filter = trim_ascii_space(pair.value);
    } else if (pair.name == "sort" && !have_sort) {
      have_sort = true;
      for (const Column& c : SORTABLE) {
        if (pair.value == c.query_value) q.sort = c.key;
      }
    } else if (pair.name == "order" && !have_order) {
      have_order = true;
      q.descending = pair.value == "desc";
    }
  }
  return q;
}

int compare_versions(std::string_view a, std::string_view b) {
  std::size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (is_ascii_digit(a[i]) && is_ascii_digit(b[j])) {
      // Two numbers: without their leading zeros, the longer is larger, else the first differing digit.
      while (i < a.size() && a[i] == '0') ++i;
      while (j < b.size() && b[j] == '0') ++j;
      std::size_t end_a = i, end_b = j;
      while (end_a < a.size() && is_ascii_digit(a[end_a])) ++end_a;
      while (end_b < b.size() && is_ascii_digit(b[end_b])) ++end_b;
      if (end_a - i != end_b - j) return end_a - i < end_b - j ? -1 : 1;
      if (const int c = a.substr(i, end_a - i).compare(b.substr(j, end_b - j)); c != 0) return c < 0 ? -1 : 1;
      i = end_a;
      j = end_b;
      continue;
    }
    if (a[i] != b[j]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]) ? -1 : 1;
    ++i;
    ++j;
  }
  if (i == a.size() && j == b.size()) return 0;
  return i == a.size() ? -1 : 1;
}

std::string render_dashboard(const std::vector<store::HostRecord>& hosts, const DashboardQuery& query,
                             const DashboardOptions& options) {
  const std::string lowered_filter = ascii_lower(query.filter);
  std::vector<const store::HostRecord*> shown;
  std::size_t stale = 0;
  for (const store::HostRecord& host : hosts) {
    if (is_stale(host, options.now, options.stale_after)) ++stale;
    if (matches(host, lowered_filter)) shown.push_back(&host);
  }
  std::sort(shown.begin(), shown.end(),
            [&query](const store::HostRecord* a, const store::HostRecord* b) { return goes_before(*a, *b, query); });

  std::string out;
  append_page_start(out, "Hosts - lanbeam-server");
  out += "<header><h1>Hosts</h1>\n";
  out += fmt::format(
      "<ul class=\"counts\"><li>Hosts: <strong id=\"count-hosts\">{}</strong></li>"
      "<li>Stale: <strong id=\"count-stale\">{}</strong></li>"
      "<li>Shown: <strong id=\"count-shown\">{}</strong></li></ul>\n",
      hosts.size(), stale, shown.size());
  if (!hosts.empty()) append_form(out, query);
  out += "</header>\n<main>\n";
  if (hosts.empty()) {
    out +=
        "<p>No host has reported yet. To add one, make it a client's credentials on this machine with "
        "<code>lanbeam-server add-client NAME --hosts NAME</code> and put the lines it prints into that host's "
        "lanbeam configuration; the host appears here after its first report.</p>\n";
  } else if (shown.empty()) {
    out += "<p>No host's name or address contains <code>";
    append_html_escaped(out, query.filter);
    out += "</code>. <a href=\"/\">Show all hosts</a></p>\n";
  } else {
    out += "<table>\n<thead><tr>";
    append_header_cell(out, query, "Host", SortKey::Name);
    append_header_cell(out, query, "IPv4", std::nullopt);
    append_header_cell(out, query, "IPv6", std::nullopt);
    append_header_cell(out, query, "MAC", std::nullopt);
    append_header_cell(out, query, "Last seen", SortKey::Seen);
    append_header_cell(out, query, "Version", SortKey::Version);
    if (options.dns != nullptr) append_header_cell(out, query, "DNS", std::nullopt);
    out += "</tr></thead>\n<tbody>\n";
    for (const store::HostRecord* host : shown) append_row(out, *host, options);
    out += "</tbody>\n</table>\n";
  }
  out += "</main>\n";
  append_page_end(out);
  return out;
}

}  // namespace lanbeam::server::web
