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
  return CycleOutcome{report_empty, send_update(*base_url_, host_, client_, version_, std::move(report))};
}

}  // namespace lanbeam::app
