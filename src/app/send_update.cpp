#include "app/send_update.h"

#include "logging/log.h"

namespace lanbeam::app {

std::expected<url::Url, Error> parse_base_url(std::string_view text) {
  auto url = url::parse_url(text);
  if (!url) return std::unexpected(Error{std::move(url.error().message)});
  return std::move(*url);
}

url::Url update_url(const url::Url& base, std::string_view host, std::string_view version,
                    const discovery::AddressReport& report) {
  url::Url url = base;
  // Room for every pair, each byte encoded at worst as three, so the query
  // grows once.
  std::size_t query_size = 32 + 3 * (host.size() + version.size());
  for (const auto& pair : report) query_size += 2 + 3 * (pair.key.size() + pair.value.size());
  url.reserve_more(query_size);
  url.append_query_pair("host", host);
  url.append_query_pair("version", version);
  for (const auto& pair : report) url.append_query_pair(pair.key, pair.value);
  return url;
}

UpdateOutcome send_update_to(const url::Url& url, http::HttpClient& client) {
  UpdateOutcome outcome = client.get(url);
  if (outcome) {
    // Written as one text, the response's debug text appended in place
    // rather than formatted into the message: this record is made every
    // cycle. The room holds a usual answer's text; a longer one grows it once.
    if (logging::enabled(logging::Level::Debug)) {
      std::string message;
      message.reserve(256);
      message += "DNS update response: Ok(";
      http::debug_text_to(message, *outcome);
      message += ')';
      LB_DEBUG("{}", message);
    }
  } else {
    LB_DEBUG("DNS update response: Err({})", http::debug_text(outcome.error()));
    LB_ERROR("Failed to update DNS: {}", http::to_string(outcome.error()));
  }
  return outcome;
}

UpdateOutcome send_update(const url::Url& base, std::string_view host, http::HttpClient& client,
                          std::string_view version, discovery::AddressReport report) {
  return send_update_to(update_url(base, host, version, report), client);
}

}  // namespace lanbeam::app
