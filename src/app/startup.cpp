#include "app/startup.h"

#include <expected>
#include <utility>
#include <variant>

#include "app/error_report.h"
#include "app/update_cycle.h"
#include "app/update_loop.h"
#include "config/args.h"
#include "config/config.h"
#include "config/ini_config.h"
#include "discovery/address_report.h"
#include "discovery/interfaces.h"
#include "http/http_client.h"
#include "logging/log.h"
#include "logging/log_setup.h"
#include "platform/fd_output.h"
#include "platform/resident_pages.h"
#include "platform/sleep.h"
#include "util/debug_text.h"
#include "util/error.h"
#include "util/fatal.h"
#include "util/version.h"

namespace lanbeam::app {
namespace {

// Everything after the command line; returns only with the error that ends
// the process.
std::expected<void, Error> run_with(const config::Args& args) {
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
  // Held for the life of the loop: each cycle lists the interfaces through
  // the same route socket instead of opening and closing one, and builds the
  // report again only when they changed.
  discovery::InterfaceLister interfaces;
  discovery::AddressReporter reporter;
  UpdateCycle cycle(config->url, config->host, VERSION, client, [&] { return reporter.report(interfaces.list()); });
  const CycleSteps steps{
      [&] { return cycle.run(); },
      platform::sleep_seconds,
      [&, first = true](std::uint64_t seconds) mutable {
        // Idle connections would otherwise stay open through the pause.
        client.release_idle_before(seconds);
        // Start-up's pages are touched no more once the first cycle is done.
        if (first) platform::release_image_pages();
        first = false;
      },
  };
  return std::unexpected(run_update_loop(steps, config->interval));
}

}  // namespace

int run(int argc, char** argv) {
  const auto command_line = config::parse_command_line(argc, argv);
  if (const auto* exit = std::get_if<config::CommandLineExit>(&command_line)) {
    (void)platform::write_fd(platform::STDOUT_DESCRIPTOR, exit->out);
    (void)platform::write_fd(platform::STDERR_DESCRIPTOR, exit->err);
    return exit->status;
  }
  const auto result = run_with(std::get<config::Args>(command_line));
  if (result) return 0;
  (void)platform::write_fd(platform::STDERR_DESCRIPTOR, error_report(result.error()));
  return 1;
}

}  // namespace lanbeam::app
