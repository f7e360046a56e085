#include "server/web/host_page.h"

#include <fmt/format.h>

#include "server/web/escape.h"
#include "server/web/page.h"
#include "server/web/time_text.h"

namespace lanbeam::server::web {
namespace {

void append_time(std::string& out, store::Seconds at, store::Seconds now) {
  const std::string iso = utc_iso8601(at);
  out += fmt::format("<time datetime=\"{0}\">{0}</time> <span class=\"muted\">({1})</span>", iso, age_text(at, now));
}

void append_field(std::string& out, std::string_view term, const std::vector<std::string>& values) {
  out += fmt::format("<dt>{}</dt><dd class=\"addr\">", term);
  if (values.empty()) out += "<span class=\"muted\">none</span>";
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i != 0) out += "<br>";
    append_html_escaped(out, values[i]);
  }
  out += "</dd>\n";
}

void append_history(std::string& out, const std::vector<store::Event>& history, store::Seconds now) {
  out += "<h2>History</h2>\n";
  if (history.empty()) {
    out += "<p>No changes are kept for this host.</p>\n";
    return;
  }
  const std::vector<const store::Event*> events = newest_first(history);
  out += "<table>\n<thead><tr><th scope=\"col\">Time</th><th scope=\"col\">Event</th>";
  out += "<th scope=\"col\">Detail</th></tr></thead>\n<tbody>\n";
  for (const store::Event* e : events) {
    out += "<tr><td data-label=\"Time\">";
    append_time(out, e->at, now);
    out += fmt::format("</td><td data-label=\"Event\">{}</td><td class=\"addr\" data-label=\"Detail\">",
                       event_words(e->kind));
    append_html_escaped(out, e->detail);
    out += "</td></tr>\n";
  }
  out += "</tbody>\n</table>\n";
}

}  // namespace

std::string_view event_words(store::EventKind kind) {
  switch (kind) {
    case store::EventKind::FirstSeen:
      return "first seen";
    case store::EventKind::AddressAppeared:
      return "address appeared";
    case store::EventKind::AddressDisappeared:
      return "address disappeared";
    case store::EventKind::VersionChanged:
      return "version changed";
  }
  return "unknown event";
}

std::string render_host_page(const store::HostRecord& host, const std::vector<store::Event>& history,
                             store::Seconds now, const HostPageOptions& options) {
  const std::string name = html_escape(host.report.host);
  std::string out;
  append_page_start(out, host.report.host + " - lanbeam-server");
  out += "<p><a href=\"/\">&larr; All hosts</a></p>\n<h1>" + name;
  if (is_stale(host, now, options.stale_after)) out += " <span class=\"stale-mark\">stale</span>";
  out += "</h1>\n<dl>\n<dt>Version</dt><dd>";
  append_html_escaped(out, host.report.version);
  out += "</dd>\n";
  append_field(out, "IPv4", host.report.inet);
  append_field(out, "IPv6", host.report.inet6);
  append_field(out, "MAC", host.report.ether);
  out += "<dt>Last seen</dt><dd>";
  append_time(out, host.last_seen, now);
  out += "</dd>\n<dt>Last changed</dt><dd>";
  append_time(out, host.last_changed, now);
  out += "</dd>\n<dt>First seen</dt><dd>";
  append_time(out, host.first_seen, now);
  out += "</dd>\n<dt>Reported from</dt><dd class=\"addr\">";
  append_html_escaped(out, host.source);
  out += "</dd>\n<dt>Credential</dt><dd>";
  if (host.credential.empty()) {
    out += "<span class=\"muted\">none (open mode)</span>";
  } else {
    append_html_escaped(out, host.credential);
  }
  out += "</dd>\n</dl>\n";
  append_history(out, history, now);
  append_page_end(out);
  return out;
}

}  // namespace lanbeam::server::web
