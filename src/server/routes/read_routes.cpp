#include "server/routes/read_routes.h"

#include <algorithm>

#include "server/intake/report.h"
#include "server/web/dashboard.h"
#include "server/web/host_page.h"
#include "server/web/hosts_json.h"
#include "server/web/page.h"

namespace lanbeam::server::routes {

namespace {

constexpr std::string_view HOST_PAGE = "/hosts/";
constexpr std::string_view HOSTS_API = "/api/v1/hosts";

http::Response document(int status, std::string_view type, std::string body) {
  http::Response response;
  response.status = status;
  response.content_type = std::string(type);
  response.body = std::move(body);
  return response;
}

http::Response html(int status, std::string body) {
  http::Response response = document(status, "text/html; charset=utf-8", std::move(body));
  // The pages show what clients sent: no script may run, nothing is
  // fetched from elsewhere, no other site may frame them.
  response.headers.emplace_back("Content-Security-Policy",
                                "default-src 'none'; style-src 'unsafe-inline'; form-action 'self'; "
                                "frame-ancestors 'none'");
  response.headers.emplace_back("X-Content-Type-Options", "nosniff");
  response.headers.emplace_back("Referrer-Policy", "no-referrer");
  return response;
}

http::Response json(int status, std::string body) {
  http::Response response = document(status, "application/json", std::move(body));
  response.headers.emplace_back("X-Content-Type-Options", "nosniff");
  return response;
}

std::string_view after(std::string_view path, std::string_view prefix) { return path.substr(prefix.size()); }

}  // namespace

http::Response health(const inventory::Inventory& inventory) {
  if (inventory.store_healthy()) return document(200, "text/plain; charset=utf-8", "ok\n");
  return document(503, "text/plain; charset=utf-8", "the store failed its last write\n");
}

bool ReadRoutes::serves(std::string_view path) {
  return path == "/" || path == "/metrics" || path == "/healthz" || path == HOSTS_API ||
         (path.starts_with(HOST_PAGE) && path.size() > HOST_PAGE.size()) ||
         (path.starts_with(std::string(HOSTS_API) + "/") && path.size() > HOSTS_API.size() + 1);
}

void ReadRoutes::handle(const http::Request& request, http::Reply reply) {
  const std::string_view path = request.path;
  if (request.method != "GET" && request.method != "HEAD") {
    http::Response response = document(405, "text/plain; charset=utf-8", "only GET is answered here\n");
    response.headers.emplace_back("Allow", "GET, HEAD");
    return reply.send(std::move(response));
  }
  if (path == "/healthz") return reply.send(health(*s_.inventory));
  if (s_.admins != nullptr) {
    const auto started = std::chrono::steady_clock::now();
    const std::string reader =
        s_.proxies != nullptr ? s_.proxies->client_address(request.peer, request.forwarded_for) : request.peer;
    if (const auto wait = s_.failures->blocked(reader, started)) {
      http::Response response = document(429, "text/plain; charset=utf-8", "too many failed attempts\n");
      response.headers.emplace_back("Retry-After", std::to_string(wait->count()));
      return reply.send(std::move(response));
    }
    const auto checked = s_.admins->check(request.authorization, credentials::Role::Admin);
    if (checked.verdict != access::Verdict::Allowed) {
      if (checked.verdict == access::Verdict::Refused) s_.failures->record_failure(reader, started);
      http::Response response =
          document(401, "text/plain; charset=utf-8", "an administrator's credentials are needed\n");
      response.headers.emplace_back("WWW-Authenticate", "Basic realm=\"lanbeam-server dashboard\", charset=\"UTF-8\"");
      return reply.send(std::move(response));
    }
  }
  const store::Seconds now = s_.now();
  std::optional<web::DnsStates> dns_states;
  if (s_.dns && path != "/metrics") dns_states = s_.dns();
  const web::DnsStates* dns = dns_states ? &*dns_states : nullptr;
  if (path == "/") {
    return reply.send(html(200, web::render_dashboard(s_.inventory->hosts(), web::parse_dashboard_query(request.query),
                                                      web::DashboardOptions{now, s_.stale_after, dns})));
  }
  if (path == "/metrics") {
    const auto counts = s_.inventory->count_hosts(now, s_.stale_after);
    return reply.send(document(200, metrics::PROMETHEUS_CONTENT_TYPE,
                               s_.metrics->render_prometheus(static_cast<std::int64_t>(counts.known),
                                                             static_cast<std::int64_t>(counts.stale))));
  }
  if (path == HOSTS_API)
    return reply.send(json(200, web::render_hosts_json(s_.inventory->hosts(), now, s_.stale_after, dns)));

  const bool api = path.starts_with(HOSTS_API);
  const std::string_view segment = api ? after(path, std::string(HOSTS_API) + "/") : after(path, HOST_PAGE);
  const auto name = intake::normalize_host(segment);
  const auto host = name ? s_.inventory->host(*name) : std::nullopt;
  if (!host) {
    if (api) return reply.send(json(404, web::render_json_error("no such host")));
    return reply.send(html(404, web::render_not_found_page(segment)));
  }
  auto history = s_.inventory->history(*name, HISTORY_SHOWN);
  if (!history) {
    if (api) return reply.send(json(503, web::render_json_error("the history cannot be read now")));
    return reply.send(document(503, "text/plain; charset=utf-8", "the history cannot be read now\n"));
  }
  if (api) return reply.send(json(200, web::render_host_json(*host, *history, now, s_.stale_after, dns)));
  return reply.send(html(200, web::render_host_page(*host, *history, now, web::HostPageOptions{s_.stale_after})));
}

}  // namespace lanbeam::server::routes
