#pragma once
// lanbeam-server's command line: which settings file, and what to do: serve
// (the default), or manage the credentials.

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace lanbeam::server::app {

enum class Command : std::uint8_t { Serve, AddClient, RemoveClient, ListClients, AddAdmin, RemoveAdmin };

struct ServerArgs {
  std::optional<std::string> config;
  Command command = Command::Serve;
  std::string name;                // the credential's, for the commands that take one
  std::vector<std::string> hosts;  // add-client --hosts
  bool any_host = false;           // add-client --any-host
};

// Help, version or a malformed command line: the text and the exit status.
struct ServerArgsExit {
  std::string out, err;
  int status = 0;
};

std::variant<ServerArgs, ServerArgsExit> read_server_command_line(const std::vector<std::string>& argv);

}  // namespace lanbeam::server::app
