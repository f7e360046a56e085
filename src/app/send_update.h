#pragma once
// The update request: the base URL with the host, the version and the
// address report as query parameters, sent as one GET.

#include <expected>
#include <string_view>

#include "discovery/address_report.h"
#include "http/http_client.h"
#include "util/error.h"

namespace lanbeam::app {

// The request's outcome: the final response, or why the request failed.
using UpdateOutcome = std::expected<http::Response, http::HttpError>;

// Parses the base URL; the error carries the parser's message.
std::expected<url::Url, Error> parse_base_url(std::string_view text);

// `base` with "host", "version" and every report pair appended to its query.
url::Url update_url(const url::Url& base, std::string_view host, std::string_view version,
                    const discovery::AddressReport& report);

// Sends one GET to `url` and logs the outcome ("DNS update response: ..." at
// Debug, and "Failed to update DNS: ..." at Error for a failure).
UpdateOutcome send_update_to(const url::Url& url, http::HttpClient& client);

// Both of the above: the update URL built and sent.
UpdateOutcome send_update(const url::Url& base, std::string_view host, http::HttpClient& client,
                          std::string_view version, discovery::AddressReport report);

}  // namespace lanbeam::app
