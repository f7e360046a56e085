#include "server/web/hosts_json.h"

#include <algorithm>

#include "server/web/escape.h"
#include "server/web/time_text.h"

namespace lanbeam::server::web {
namespace {

void append_strings(std::string& out, const std::vector<std::string>& values) {
  out += '[';
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i != 0) out += ',';
    append_json_string(out, values[i]);
  }
  out += ']';
}

// The members of one host object, without its closing brace, so that the
// single-host document can add its history.
void append_host_members(std::string& out, const store::HostRecord& host, store::Seconds now,
                         store::Seconds stale_after, const DnsStates* dns) {
  out += "{\"name\":";
  append_json_string(out, host.report.host);
  out += ",\"version\":";
  append_json_string(out, host.report.version);
  out += ",\"inet\":";
  append_strings(out, host.report.inet);
  out += ",\"inet6\":";
  append_strings(out, host.report.inet6);
  out += ",\"ether\":";
  append_strings(out, host.report.ether);
  out += ",\"first_seen\":\"" + utc_iso8601(host.first_seen);
  out += "\",\"last_seen\":\"" + utc_iso8601(host.last_seen);
  out += "\",\"last_changed\":\"" + utc_iso8601(host.last_changed);
  out += "\",\"source\":";
  append_json_string(out, host.source);
  out += ",\"credential\":";
  if (host.credential.empty()) {
    out += "null";
  } else {
    append_json_string(out, host.credential);
  }
  out += is_stale(host, now, stale_after) ? ",\"stale\":true" : ",\"stale\":false";
  if (dns == nullptr) return;
  const HostDns state = dns_of(*dns, host.report.host);
  out += ",\"dns\":{\"name\":";
  if (state.name.empty()) {
    out += "null";
  } else {
    append_json_string(out, state.name);
  }
  out += ",\"state\":";
  append_json_string(out, state.state);
  out += ",\"error\":";
  if (state.error.empty()) {
    out += "null";
  } else {
    append_json_string(out, state.error);
  }
  out += '}';
}

}  // namespace

std::string_view event_json_name(store::EventKind kind) {
  switch (kind) {
    case store::EventKind::FirstSeen:
      return "first_seen";
    case store::EventKind::AddressAppeared:
      return "address_appeared";
    case store::EventKind::AddressDisappeared:
      return "address_disappeared";
    case store::EventKind::VersionChanged:
      return "version_changed";
  }
  return "unknown";
}

std::string render_hosts_json(const std::vector<store::HostRecord>& hosts, store::Seconds now,
                              store::Seconds stale_after, const DnsStates* dns) {
  std::vector<const store::HostRecord*> by_name;
  for (const store::HostRecord& h : hosts) by_name.push_back(&h);
  std::sort(by_name.begin(), by_name.end(),
            [](const store::HostRecord* a, const store::HostRecord* b) { return a->report.host < b->report.host; });
  std::string out = "{\"hosts\":[";
  for (std::size_t i = 0; i < by_name.size(); ++i) {
    if (i != 0) out += ',';
    append_host_members(out, *by_name[i], now, stale_after, dns);
    out += '}';
  }
  out += "]}\n";
  return out;
}

std::string render_host_json(const store::HostRecord& host, const std::vector<store::Event>& history,
                             store::Seconds now, store::Seconds stale_after, const DnsStates* dns) {
  const std::vector<const store::Event*> events = newest_first(history);
  std::string out;
  append_host_members(out, host, now, stale_after, dns);
  out += ",\"history\":[";
  for (std::size_t i = 0; i < events.size(); ++i) {
    if (i != 0) out += ',';
    out += "{\"at\":\"" + utc_iso8601(events[i]->at) + "\",\"event\":\"";
    out += event_json_name(events[i]->kind);
    out += "\",\"detail\":";
    append_json_string(out, events[i]->detail);
    out += '}';
  }
  out += "]}\n";
  return out;
}

std::string render_json_error(std::string_view message) {
  std::string out = "{\"error\":";
  append_json_string(out, message);
  out += "}\n";
  return out;
}

}  // namespace lanbeam::server::web
