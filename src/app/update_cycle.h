#pragma once
// One update cycle: the address report collected, then sent to the base URL.

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app/send_update.h"
#include "discovery/address_report.h"
#include "http/http_client.h"
#include "url/url.h"
#include "util/error.h"

namespace lanbeam::app {

// What one cycle produced: whether the report was empty, and the update's
// final response (held, with any connection it keeps, until the pause after
// the cycle is over) or why the request failed.
struct CycleOutcome {
  bool report_empty = false;
  UpdateOutcome sent;
};

// Where a cycle reads the address report from.
using ReportSource = std::function<discovery::AddressReport()>;

class UpdateCycle {
 public:
  UpdateCycle(std::string_view base_url, std::string_view host, std::string_view version, http::HttpClient& client,
              ReportSource collect = discovery::collect_address_report);

  // Collects the report and sends it. The base URL is parsed once, in the
  // first cycle: a bad one is that cycle's error, after the addresses were
  // collected and before anything is sent.
  std::expected<CycleOutcome, Error> run();

 private:
  std::string base_url_text_;
  std::optional<url::Url> base_url_;
  // The last cycle's report and the URL made of it: a long-running client
  // mostly reports the same addresses again, and the same report makes the
  // same URL, so it is built again only when the report changed.
  discovery::AddressReport last_report_;
  std::optional<url::Url> update_url_;
  std::string host_;
  std::string version_;
  http::HttpClient& client_;
  ReportSource collect_;
};

}  // namespace lanbeam::app
