#pragma once
// add-client, remove-client, list-clients, add-admin, remove-admin: the
// credentials file changed in one replacement each, the new secret printed
// once and stored nowhere.

#include <string>

#include "server/app/command_line.h"
#include "server/app/server_config.h"

namespace lanbeam::server::app {

struct CommandResult {
  std::string out, err;
  int status = 0;
};

// Runs a command other than Serve.
CommandResult run_credential_command(const ServerArgs& args, const ServerConfig& config);

// The Url line a client's lanbeam.ini needs: `base` ("http://host:8080/update")
// with the name and secret as its user information.
std::string client_url_line(std::string_view base, std::string_view name, std::string_view secret);

// The base of that line when PublicUrl is not set: this machine's name, the
// intake's port and path.
std::string default_public_url(const ServerConfig& config, std::string_view machine_name);

}  // namespace lanbeam::server::app
