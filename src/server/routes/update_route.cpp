#include "server/routes/update_route.h"

#include <memory>

#include "logging/log.h"
#include "server/intake/report.h"
#include "util/debug_text.h"

namespace lanbeam::server::routes {

namespace {

using Clock = std::chrono::steady_clock;

http::Response text(int status, std::string body) {
  http::Response response;
  response.status = status;
  response.body = std::move(body);
  return response;
}

http::Response unauthorized() {
  http::Response response = text(401, "unauthorized\n");
  response.headers.emplace_back("WWW-Authenticate", "Basic realm=\"lanbeam-server\", charset=\"UTF-8\"");
  return response;
}

}  // namespace

void UpdateRoute::handle(const http::Request& request, http::Reply reply) {
  const auto started = Clock::now();
  auto answer = [&](metrics::Outcome outcome, http::Response response) {
    reply.send(std::move(response));
    if (s_.observe) s_.observe(outcome, Clock::now() - started);
  };
  const std::string source =
      s_.proxies != nullptr ? s_.proxies->client_address(request.peer, request.forwarded_for) : request.peer;
  std::string credential_name;
  std::optional<credentials::Credential> credential;
  if (s_.authenticator != nullptr) {
    if (const auto wait = s_.failures->blocked(source, started)) {
      http::Response response = text(429, "too many failed attempts; try again later\n");
      response.headers.emplace_back("Retry-After", std::to_string(wait->count()));
      LB_DEBUG("report from {} refused: too many failed attempts", source);
      return answer(metrics::Outcome::Throttled, std::move(response));
    }
    auto checked = s_.authenticator->check(request.authorization, credentials::Role::Client);
    if (checked.verdict == access::Verdict::Missing) {
      LB_WARN("report from {} refused: no credentials", source);
      return answer(metrics::Outcome::Unauthorized, unauthorized());
    }
    if (checked.verdict == access::Verdict::Refused) {
      s_.failures->record_failure(source, started);
      // The name is the client's claim, not a secret; quoted, it cannot
      // forge a log line.
      const auto basic = credentials::parse_basic_authorization(request.authorization);
      LB_WARN("report from {} refused: wrong credentials for {}", source,
              debug_quote(basic ? basic->name : std::string()));
      return answer(metrics::Outcome::Unauthorized, unauthorized());
    }
    credential = std::move(checked.credential);
    credential_name = credential->name;
  }
  auto report = intake::parse_report(request.query);
  if (!report) {
    const std::string why = intake::describe(report.error());
    LB_WARN("report from {} refused: {}", source, why);
    return answer(metrics::Outcome::Malformed, text(400, why + "\n"));
  }
  if (credential && !access::may_report(*credential, report->host)) {
    LB_WARN("report from {} refused: client {} may not report {}", source, credential_name, report->host);
    return answer(metrics::Outcome::Forbidden, text(403, "this client may not report host " + report->host + "\n"));
  }
  const std::string host = report->host;
  // The answer may come from the writer's thread once the change is
  // committed; the reply travels with it.
  auto pending = std::make_shared<http::Reply>(std::move(reply));
  s_.inventory->report(inventory::Sighting{std::move(*report), source, std::move(credential_name)},
                       [pending, host, source, started, observe = s_.observe](inventory::Outcome outcome) {
                         metrics::Outcome result = metrics::Outcome::Unavailable;
                         http::Response response =
                             text(503, "the inventory cannot store reports now; try again later\n");
                         if (outcome == inventory::Outcome::Changed) {
                           result = metrics::Outcome::Changed;
                           response = text(200, "ok");
                         } else if (outcome == inventory::Outcome::Unchanged) {
                           result = metrics::Outcome::Unchanged;
                           response = text(200, "nochg");
                         } else {
                           response.headers.emplace_back("Retry-After", "60");
                         }
                         pending->send(std::move(response));
                         LB_DEBUG("report from {} for {}: {}", source, host, metrics::outcome_name(result));
                         if (observe) observe(result, Clock::now() - started);
                       });
}

}  // namespace lanbeam::server::routes
