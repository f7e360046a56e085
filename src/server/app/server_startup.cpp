#include "server/app/server_startup.h"

#include <string>
#include <variant>
#include <vector>

#include "logging/log_setup.h"
#include "platform/fd_output.h"
#include "server/app/command_line.h"
#include "server/app/credential_commands.h"
#include "server/app/dns_config.h"
#include "server/app/serve.h"
#include "server/app/server_config.h"

namespace lanbeam::server::app {

namespace {

int finish(const std::string& out, const std::string& err, int status) {
  if (!out.empty()) (void)platform::write_fd(platform::STDOUT_DESCRIPTOR, out);
  if (!err.empty()) (void)platform::write_fd(platform::STDERR_DESCRIPTOR, err);
  return status;
}

}  // namespace

int run_server(int argc, char** argv) {
  const std::vector<std::string> words(argv, argv + argc);
  auto parsed = read_server_command_line(words);
  if (auto* exit = std::get_if<ServerArgsExit>(&parsed)) return finish(exit->out, exit->err, exit->status);
  const ServerArgs& args = std::get<ServerArgs>(parsed);

  const std::string path = args.config.value_or(std::string(DEFAULT_SERVER_CONFIG_PATH));
  auto config = read_server_config(path, args.config.has_value());
  if (!config) return finish("", "lanbeam-server: " + config.error().message + "\n", 1);

  if (args.command != Command::Serve) {
    const CommandResult result = run_credential_command(args, *config);
    return finish(result.out, result.err, result.status);
  }
  auto dns = read_dns_config(path, args.config.has_value());
  if (!dns) return finish("", "lanbeam-server: " + dns.error().message + "\n", 1);
  if (auto logging = logging::log_init_console(); !logging) {
    return finish("", "lanbeam-server: cannot set up logging: " + logging.error().message + "\n", 1);
  }
  return serve(*config, *dns);
}

}  // namespace lanbeam::server::app
