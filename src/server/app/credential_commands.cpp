#include "server/app/credential_commands.h"

#include <algorithm>

#include "platform/host_name.h"
#include "server/credentials/credentials.h"
#include "server/credentials/credentials_file.h"

namespace lanbeam::server::app {

namespace {

using credentials::Credential;
using credentials::Role;

CommandResult failure(std::string message) { return CommandResult{"", "lanbeam-server: " + message + "\n", 1}; }

std::string_view role_word(Role role) { return role == Role::Admin ? "administrator" : "client"; }

}  // namespace

std::string client_url_line(std::string_view base, std::string_view name, std::string_view secret) {
  const auto scheme_end = base.find("://");
  const std::size_t at = scheme_end == std::string_view::npos ? 0 : scheme_end + 3;
  return "Url = " + std::string(base.substr(0, at)) + std::string(name) + ":" + std::string(secret) + "@" +
         std::string(base.substr(at));
}

std::string default_public_url(const ServerConfig& config, std::string_view machine_name) {
  const auto colon = config.listen.rfind(':');
  const std::string port = colon == std::string::npos ? "8080" : config.listen.substr(colon + 1);
  return "http://" + std::string(machine_name) + ":" + port + config.path;
}

CommandResult run_credential_command(const ServerArgs& args, const ServerConfig& config) {
  const std::string& path = config.credentials;
  auto text = credentials::read_credentials_file(path);
  if (!text) return failure(text.error().message);
  auto parsed = credentials::parse_credentials(text->value_or(""));
  if (!parsed) {
    return failure(path + " line " + std::to_string(parsed.error().line) + ": " + parsed.error().reason);
  }
  std::vector<Credential>& list = *parsed;

  if (args.command == Command::ListClients) {
    std::string out;
    for (const auto& c : list) {
      std::string hosts = c.role == Role::Admin ? "-" : c.any_host ? "any host" : "";
      for (const auto& host : c.hosts) hosts += (hosts.empty() ? "" : ",") + host;
      out += std::string(c.role == Role::Admin ? "admin " : "client") + "  " + c.name + "  " + hosts + "\n";
    }
    if (list.empty()) out = "no credentials in " + path + "\n";
    return CommandResult{out, "", 0};
  }

  const Role role =
      args.command == Command::AddAdmin || args.command == Command::RemoveAdmin ? Role::Admin : Role::Client;
  const auto found = std::find_if(list.begin(), list.end(), [&](const Credential& c) { return c.name == args.name; });
  if (args.command == Command::RemoveClient || args.command == Command::RemoveAdmin) {
    if (found == list.end() || found->role != role) {
      return failure("no " + std::string(role_word(role)) + " named " + args.name + " in " + path);
    }
    list.erase(found);
    if (auto written = credentials::write_credentials_file(path, credentials::write_credentials(list)); !written) {
      return failure(written.error().message);
    }
    return CommandResult{"removed " + std::string(role_word(role)) + " " + args.name + "\n", "", 0};
  }

  if (found != list.end()) {
    return failure("a " + std::string(role_word(found->role)) + " named " + args.name +
                   " exists already; remove it first to give it a new secret");
  }
  const std::string secret = credentials::new_secret();
  list.push_back(credentials::make_credential(role, args.name, args.hosts, args.any_host, secret));
  if (auto written = credentials::write_credentials_file(path, credentials::write_credentials(list)); !written) {
    return failure(written.error().message);
  }
  if (role == Role::Admin) {
    return CommandResult{"Administrator " + args.name +
                             " may read the dashboard and API with this password (shown only now):\n" + secret + "\n",
                         "", 0};
  }
  std::string base = config.public_url.value_or("");
  if (base.empty()) {
    const auto machine = platform::query_host_name();
    base = default_public_url(config, machine ? *machine : "localhost");
  }
  std::string what = args.any_host ? "any host" : "";
  for (const auto& host : args.hosts) what += (what.empty() ? "" : ", ") + host;
  return CommandResult{"Client " + args.name + " may report " + what +
                           ". Put this line in the [General] section of its lanbeam.ini\n"
                           "(it holds the secret, which is shown only now):\n" +
                           client_url_line(base, args.name, secret) + "\n",
                       "", 0};
}

}  // namespace lanbeam::server::app
