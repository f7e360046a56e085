#include "server/app/command_line.h"

#include <string_view>

#include "server/credentials/credentials.h"
#include "server/intake/report.h"
#include "util/version.h"

namespace lanbeam::server::app {

namespace {

constexpr std::string_view USAGE =
    "Usage: lanbeam-server [--config FILE] [COMMAND]\n"
    "\n"
    "Takes the reports of lanbeam clients and keeps an inventory of their\n"
    "hosts, shown on a dashboard. Without a command it serves.\n"
    "\n"
    "Commands:\n"
    "  add-client NAME --hosts HOST[,HOST...]   let NAME report these hosts; prints its Url line\n"
    "  add-client NAME --any-host               let NAME report any host\n"
    "  remove-client NAME                       withdraw a client's credentials\n"
    "  list-clients                             list the clients and administrators\n"
    "  add-admin NAME                           let NAME read the dashboard; prints its password\n"
    "  remove-admin NAME                        withdraw an administrator's credentials\n"
    "\n"
    "Options:\n"
    "  -c, --config FILE   the settings file (default /etc/lanbeam-server/lanbeam-server.ini)\n"
    "  -h, --help          print this help and exit\n"
    "  -V, --version       print the version and exit\n";

ServerArgsExit usage_error(std::string message) {
  return ServerArgsExit{"", "lanbeam-server: " + message + "\nTry 'lanbeam-server --help' for more.\n", 2};
}

}  // namespace

std::variant<ServerArgs, ServerArgsExit> read_server_command_line(const std::vector<std::string>& argv) {
  ServerArgs args;
  std::vector<std::string> words;
  for (std::size_t i = 1; i < argv.size(); ++i) {
    const std::string& arg = argv[i];
    if (arg == "-h" || arg == "--help") return ServerArgsExit{std::string(USAGE), "", 0};
    if (arg == "-V" || arg == "--version")
      return ServerArgsExit{"lanbeam-server " + std::string(VERSION) + "\n", "", 0};
    if (arg == "-c" || arg == "--config" || arg == "--hosts") {
      if (i + 1 == argv.size()) return usage_error(arg + " needs a value");
      const std::string& value = argv[++i];
      if (arg == "--hosts") {
        words.push_back("--hosts=" + value);
      } else {
        args.config = value;
      }
      continue;
    }
    if (arg.starts_with("--config=")) {
      args.config = arg.substr(9);
    } else if (arg.starts_with("--hosts=") || arg == "--any-host") {
      words.push_back(arg);
    } else if (arg.starts_with("-") && arg != "-") {
      return usage_error("unknown option " + arg);
    } else {
      words.push_back(arg);
    }
  }
  if (words.empty()) return args;
  const std::string command = words.front();
  std::vector<std::string> rest(words.begin() + 1, words.end());
  struct Known {
    std::string_view word;
    Command command;
    bool takes_name;
  };
  static constexpr Known COMMANDS[] = {
      {"serve", Command::Serve, false},
      {"add-client", Command::AddClient, true},
      {"remove-client", Command::RemoveClient, true},
      {"list-clients", Command::ListClients, false},
      {"add-admin", Command::AddAdmin, true},
      {"remove-admin", Command::RemoveAdmin, true},
  };
  const Known* known = nullptr;
  for (const auto& k : COMMANDS) {
    if (k.word == command) known = &k;
  }
  if (known == nullptr) return usage_error("unknown command " + command);
  args.command = known->command;
  bool hosts_given = false;
  bool named = false;
  for (const auto& word : rest) {
    if (args.command == Command::AddClient && word == "--any-host") {
      args.any_host = true;
    } else if (args.command == Command::AddClient && word.starts_with("--hosts=")) {
      hosts_given = true;
      std::string_view list = std::string_view(word).substr(8);
      while (true) {
        const auto comma = list.find(',');
        const std::string_view item = list.substr(0, comma);
        const auto host = intake::normalize_host(item);
        if (!host) return usage_error("\"" + std::string(item) + "\" is not a valid host name");
        args.hosts.push_back(*host);
        if (comma == std::string_view::npos) break;
        list.remove_prefix(comma + 1);
      }
    } else if (known->takes_name && !named && !word.starts_with("--")) {
      if (!credentials::is_credential_name(word)) {
        return usage_error("\"" + word + "\" is not a valid name (1 to 64 letters, digits, '.', '-', '_')");
      }
      args.name = word;
      named = true;
    } else {
      return usage_error("unexpected " + word + " after " + command);
    }
  }
  if (known->takes_name && !named) return usage_error(command + " needs a NAME");
  if (args.command == Command::AddClient && hosts_given == args.any_host) {
    return usage_error("add-client needs either --hosts HOST[,HOST...] or --any-host");
  }
  return args;
}

}  // namespace lanbeam::server::app
