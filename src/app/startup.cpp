#include "app/startup.h"

#include <cstdio>
#include <optional>

#include "app/error_report.h"
#include "app/send_update.h"
#include "app/update_loop.h"
#include "config/args.h"
#include "config/config.h"
#include "config/ini_config.h"
#include "discovery/address_report.h"
#include "http/http_client.h"
#include "logging/log.h"
#include "logging/log_setup.h"
#include "platform/sleep.h"
#include "util/debug_text.h"
#include "util/fatal.h"
#include "util/version.h"

namespace lanbeam::app {

std::expected<void, Error> run(int argc, char** argv) {
  const config::Args args = config::parse_command_line(argc, argv);

  if (auto logging = logging::log_init(); !logging) {
    fatal_stop("logging init should never fail: " + logging.error().message);
  }

  LB_INFO("******************************");
  LB_INFO("starting lanbeam v{}", VERSION);
  LB_DEBUG("args: {}", config::debug_text(args));

  auto config_path = config::locate_config_file(args);
  if (!config_path) return std::unexpected(std::move(config_path.error()));
  LB_DEBUG("cfg_fn: {}", debug_quote(*config_path));
  config::IniConfig ini = config::IniConfig::from_file(*config_path);
  LB_DEBUG("cfg_ini: {}", config::debug_text(ini));

  auto config = config::from_ini_and_args(std::move(ini), args);
  if (!config) return std::unexpected(std::move(config.error()));
  LB_DEBUG("cfg: {}", config::debug_text(*config));

  http::HttpClient client = http::build_client();

  // Parsed once, in the first cycle: a bad base URL ends the process there,
  // after the addresses were collected and before anything is sent.
  std::optional<url::Url> base_url;
  const CycleSteps steps{
      [&] {
        discovery::AddressReport report = discovery::collect_address_report();
        CycleOutcome cycle;
        cycle.report_empty = report.empty();
        if (!base_url) {
          auto parsed = parse_base_url(config->url);
          if (!parsed) {
            cycle.kind = CycleOutcome::Kind::UrlError;
            cycle.url_error = std::move(parsed.error());
            return cycle;
          }
          base_url = std::move(*parsed);
        }
        auto sent = send_update(*base_url, config->host, client, VERSION, std::move(report));
        if (!sent) {
          cycle.kind = CycleOutcome::Kind::Failure;
        } else {
          cycle.kind = CycleOutcome::Kind::Success;
          cycle.held = std::make_shared<http::Response>(std::move(*sent));
        }
        return cycle;
      },
      platform::sleep_seconds,
      // Idle connections would otherwise stay open through the pause.
      [&](std::uint64_t seconds) { client.release_idle_before(seconds); },
  };
  return std::unexpected(run_update_loop(steps, config->interval));
}

int finish(const std::expected<void, Error>& result) {
  if (result) return 0;
  const std::string report = error_report(result.error());
  std::fwrite(report.data(), 1, report.size(), stderr);
  std::fflush(stderr);
  return 1;
}

}  // namespace lanbeam::app
