// Any bytes as an update request's query: a report or a refusal, never a
// crash; an accepted report, written again as a query, reads back as itself,
// and a refusal's text is one printable line.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "server/intake/report.h"
#include "url/form_urlencode.h"

namespace intake = lanbeam::server::intake;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view query(reinterpret_cast<const char*>(data), size);
  const auto report = intake::parse_report(query);
  if (!report) {
    for (const char c : intake::describe(report.error())) {
      if (c == '\n' || c == '\r' || static_cast<unsigned char>(c) < 0x20) std::abort();
    }
    return 0;
  }
  std::string again = "host=" + lanbeam::url::form_urlencode(report->host);
  again += "&version=" + lanbeam::url::form_urlencode(report->version);
  for (const auto& v : report->inet) again += "&inet=" + lanbeam::url::form_urlencode(v);
  for (const auto& v : report->inet6) again += "&inet6=" + lanbeam::url::form_urlencode(v);
  for (const auto& v : report->ether) again += "&ether=" + lanbeam::url::form_urlencode(v);
  if (intake::parse_report(again) != report) std::abort();
  return 0;
}
