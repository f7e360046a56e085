#include "app/update_cycle.h"

#include <utility>

namespace lanbeam::app {

UpdateCycle::UpdateCycle(std::string_view base_url, std::string_view host, std::string_view version,
                         http::HttpClient& client, ReportSource collect)
    : base_url_text_(base_url), host_(host), version_(version), client_(client), collect_(std::move(collect)) {}

std::expected<CycleOutcome, Error> UpdateCycle::run() {
  discovery::AddressReport report = collect_();
  const bool report_empty = report.empty();
  if (!base_url_) {
    auto parsed = parse_base_url(base_url_text_);
    if (!parsed) return std::unexpected(std::move(parsed.error()));
    base_url_ = std::move(*parsed);
  }
  if (!update_url_ || report != last_report_) {
    update_url_ = update_url(*base_url_, host_, version_, report);
    last_report_ = std::move(report);
  }
  return CycleOutcome{report_empty, send_update_to(*update_url_, client_)};
}

}  // namespace lanbeam::app
