#include "server/app/serve.h"

#include <chrono>
#include <memory>

#include "logging/log.h"
#include "server/access/authenticator.h"
#include "server/access/failure_window.h"
#include "server/app/stop_signals.h"
#include "server/dns/publisher.h"
#include "server/http/http_server.h"
#include "server/inventory/inventory.h"
#include "server/metrics/server_metrics.h"
#include "server/routes/read_routes.h"
#include "server/routes/update_route.h"
#include "server/store/leader_lease.h"
#include "server/store/store_postgres.h"
#include "server/store/store_sqlite.h"
#include "util/version.h"

namespace lanbeam::server::app {

namespace {

// Failed authentications from one source before it is told to wait, and
// for how long.
constexpr std::size_t FAILURES_ALLOWED = 10;
constexpr std::chrono::seconds FAILURE_WINDOW{60};

store::Seconds wall_clock_now() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

http::Response plain(int status, std::string body) {
  http::Response response;
  response.status = status;
  response.body = std::move(body);
  return response;
}

// What the dashboard shows of the publisher's work; nothing without one.
std::function<web::DnsStates()> dns_states_of(const dns::Publisher* publisher) {
  if (publisher == nullptr) return {};
  return [publisher] {
    web::DnsStates states;
    for (const auto& [host, status] : publisher->statuses()) {
      states.emplace(host, web::HostDns{status.name, std::string(dns::state_text(status.state)), status.last_error});
    }
    return states;
  };
}

// "0.0.0.0:0" with the port the listener took.
std::string with_port(std::string_view address, std::uint16_t port) {
  return std::string(address.substr(0, address.rfind(':') + 1)) + std::to_string(port);
}

// The publisher's view of the inventory: names and sightings for its stale
// check, one whole record when a removed host comes back.
dns::HostSource host_source(const inventory::Inventory& inventory) {
  return {[&inventory] {
            std::vector<dns::HostSeen> seen;
            inventory.each_last_seen([&](const std::string& host, store::Seconds at) { seen.push_back({host, at}); });
            return seen;
          },
          [&inventory](const std::string& host) { return inventory.host(host); }};
}

// The engine the Database setting names: a postgresql:// (or postgres://)
// URL, or else the path of an SQLite file.
std::expected<std::unique_ptr<store::Store>, store::StoreError> open_store(const std::string& database) {
  if (store::is_postgres_url(database)) {
    auto shared = store::PostgresStore::open(database);
    if (!shared) return std::unexpected(shared.error());
    return std::unique_ptr<store::Store>(std::move(*shared));
  }
  auto file = store::SqliteStore::open(database);
  if (!file) return std::unexpected(file.error());
  return std::unique_ptr<store::Store>(std::move(*file));
}

}  // namespace

int serve(const ServerConfig& config, const std::optional<DnsConfig>& dns_config) {
  // Before the first thread starts, so that every thread inherits it.
  block_stop_signals();
  LB_INFO("starting lanbeam-server v{}", VERSION);
  for (const std::string& warning : config.warnings) LB_WARN("{}", warning);
  if (dns_config) {
    for (const std::string& warning : dns_config->warnings) LB_WARN("{}", warning);
  }
  std::optional<dns::TsigKey> dns_key;
  if (dns_config) {
    auto key = dns::read_tsig_key_file(dns_config->key_file);
    if (!key) {
      LB_ERROR("cannot use the DNS key: {}", key.error().message);
      return 1;
    }
    dns_key = std::move(*key);
  }
  // The database as the log may name it: never a URL's password.
  const bool shared = store::is_postgres_url(config.database);
  const std::string database = shared ? store::masked_postgres_url(config.database) : config.database;
  auto store = open_store(config.database);
  if (!store) {
    LB_ERROR("cannot use the database: {}", store.error().message);
    return 1;
  }
  metrics::ServerMetrics metrics;
  inventory::InventoryOptions options;
  options.history_kept = config.history_days * 86400;
  options.max_hosts = config.max_hosts;
  // Other servers may write to a shared database: their changes are read
  // every second.
  if (shared) options.refresh_interval = std::chrono::seconds(1);
  options.publish = dns_config.has_value();
  auto inventory = inventory::Inventory::open(
      std::move(*store), wall_clock_now, options,
      [&metrics](std::chrono::duration<double> took) { metrics.commit_duration.observe(took.count()); });
  if (!inventory) {
    LB_ERROR("cannot read the database: {}", inventory.error().message);
    return 1;
  }
  LB_INFO("{} known host(s) in {}", (*inventory)->count_hosts(wall_clock_now(), config.stale_after).known, database);
  std::unique_ptr<dns::Publisher> publisher;
  if (dns_config) {
    // The publisher's own connection to the database, beside the writer's.
    auto own = open_store(config.database);
    if (!own) {
      LB_ERROR("cannot use the database: {}", own.error().message);
      return 1;
    }
    dns::PublisherOptions publishing;
    publishing.server = dns_config->server;
    publishing.zone = dns_config->zone;
    publishing.key = *dns_key;
    publishing.ttl = dns_config->ttl;
    publishing.publish = dns_config->publish;
    publishing.remove_after = dns_config->remove_after;
    publishing.reconcile_every = std::chrono::seconds(dns_config->reconcile_interval);
    if (shared) publishing.takeover_wait = publishing.timeout + std::chrono::seconds(1);
    // Servers sharing a database publish one at a time: the one holding the
    // lease. The one server on its own file always holds it.
    std::shared_ptr<store::LeaderLease> lease;
    if (shared) {
      lease = store::postgres_leader_lease(config.database);
    } else {
      lease = std::make_shared<store::SoleLease>();
    }
    publisher = dns::Publisher::start(std::move(*own), std::move(publishing), host_source(**inventory), wall_clock_now,
                                      [lease] {
                                        auto leads = lease->try_take();
                                        if (!leads) LB_DEBUG("DNS: {}", leads.error().message);
                                        return leads && *leads;
                                      });
    LB_INFO("publishing hosts as <host>.{} through {} (key {})", dns_config->zone, dns_config->server, dns_key->name);
  }

  access::Authenticator authenticator(config.credentials);
  access::FailureWindow failures(FAILURES_ALLOWED, FAILURE_WINDOW);
  if (config.auth && authenticator.count(credentials::Role::Client) == 0) {
    LB_WARN("no client may report yet: add one with lanbeam-server add-client NAME --hosts HOST");
  }
  if (!config.auth) LB_WARN("Auth = none: anyone who reaches {} may report any host", config.listen);
  const bool dashboard_open = is_loopback_listener(config.dashboard);
  if (!dashboard_open && authenticator.count(credentials::Role::Admin) == 0) {
    LB_WARN("the dashboard on {} needs an administrator: add one with lanbeam-server add-admin NAME", config.dashboard);
  }

  routes::UpdateRoute update(routes::UpdateRouteSettings{
      .authenticator = config.auth ? &authenticator : nullptr,
      .failures = &failures,
      .proxies = &config.trusted_proxies,
      .inventory = inventory->get(),
      .observe =
          [&metrics](metrics::Outcome outcome, std::chrono::duration<double> took) {
            metrics.reports(outcome).add();
            metrics.request_duration.observe(took.count());
          },
  });
  routes::ReadRoutes reads(routes::ReadRouteSettings{
      .admins = dashboard_open ? nullptr : &authenticator,
      .failures = &failures,
      .proxies = &config.trusted_proxies,
      .inventory = inventory->get(),
      .metrics = &metrics,
      .stale_after = config.stale_after,
      .now = wall_clock_now,
      .dns = dns_states_of(publisher.get()),
  });
  // The same address twice is one listener for both; two port-0 addresses
  // are two listeners, each on a port of its own.
  const bool one_listener = config.listen == config.dashboard && !config.listen.ends_with(":0");
  inventory::Inventory& hosts = **inventory;
  auto intake_handler = [&](const http::Request& request, http::Reply reply) {
    if (request.path == config.path) {
      if (request.method != "GET") {
        http::Response response = plain(405, "reports are sent with GET\n");
        response.headers.emplace_back("Allow", "GET");
        return reply.send(std::move(response));
      }
      return update.handle(request, std::move(reply));
    }
    if (one_listener && routes::ReadRoutes::serves(request.path)) return reads.handle(request, std::move(reply));
    if (request.path == "/healthz") return reply.send(routes::health(hosts));
    reply.send(plain(404, "not found\n"));
  };
  auto dashboard_handler = [&](const http::Request& request, http::Reply reply) {
    if (routes::ReadRoutes::serves(request.path)) return reads.handle(request, std::move(reply));
    reply.send(plain(404, "not found\n"));
  };

  http::Limits limits;
  limits.connections = config.max_connections;
  limits.connections_per_peer = config.max_connections_per_address;
  limits.idle_timeout = std::chrono::seconds(config.idle_timeout);
  auto intake = http::HttpServer::start(config.listen, limits, intake_handler);
  if (!intake) {
    LB_ERROR("{}", intake.error().message);
    return 1;
  }
  std::unique_ptr<http::HttpServer> dashboard;
  if (!one_listener) {
    auto started = http::HttpServer::start(config.dashboard, http::Limits{}, dashboard_handler);
    if (!started) {
      LB_ERROR("{}", started.error().message);
      (*intake)->stop();
      return 1;
    }
    dashboard = std::move(*started);
  }
  // The ports as bound: a configured port 0 takes a free one.
  const std::uint16_t dashboard_port = dashboard ? dashboard->port() : (*intake)->port();
  LB_INFO("taking reports on {}{}, dashboard on {}/{}", with_port(config.listen, (*intake)->port()), config.path,
          with_port(config.dashboard, dashboard_port), dashboard_open ? "" : " (administrators only)");

  const int signal = wait_for_stop_signal();
  LB_INFO("stopping (signal {})", signal);
  (*intake)->stop();
  if (dashboard) dashboard->stop();
  hosts.stop();
  if (publisher) publisher->stop();
  LB_INFO("stopped");
  return 0;
}

}  // namespace lanbeam::server::app
