#include "support/server_process.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <optional>

#include "support/wait_until.h"
#include "util/ascii.h"
#include "util/base64.h"

namespace lanbeam::test {

using namespace std::chrono_literals;

namespace {

// The port in "ADDRESS:PORT/" after `marker` at or after `from`.
std::optional<std::uint16_t> port_after(const std::string& text, std::size_t from, std::string_view marker) {
  if (from == std::string::npos) return std::nullopt;
  const auto start = text.find(marker, from);
  if (start == std::string::npos) return std::nullopt;
  const auto slash = text.find('/', start + marker.size());
  const auto colon = text.rfind(':', slash);
  if (slash == std::string::npos || colon == std::string::npos || colon < start || slash - colon < 2)
    return std::nullopt;
  unsigned port = 0;
  for (std::size_t i = colon + 1; i < slash; ++i) {
    if (!is_ascii_digit(text[i]) || port > 65535) return std::nullopt;
    port = port * 10 + static_cast<unsigned>(text[i] - '0');
  }
  if (port == 0 || port > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(port);
}

}  // namespace

std::string lanbeam_server_binary() { return LANBEAM_SERVER_BINARY; }

std::string HttpAnswer::field(std::string_view name) const {
  std::size_t at = head.find("\r\n");
  while (at != std::string::npos && at + 2 < head.size()) {
    const std::size_t start = at + 2;
    const std::size_t end = head.find("\r\n", start);
    const std::string line = head.substr(start, end == std::string::npos ? std::string::npos : end - start);
    const auto colon = line.find(':');
    if (colon != std::string::npos && ascii_lower(line.substr(0, colon)) == ascii_lower(std::string(name))) {
      const auto value = line.find_first_not_of(' ', colon + 1);
      return value == std::string::npos ? std::string() : line.substr(value);
    }
    at = end;
  }
  return {};
}

namespace {

// A connected socket to 127.0.0.1:`port` bound to `source` first; -1 when
// either fails.
int connect_from(std::uint16_t port, const std::string& source) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in from{};
  from.sin_family = AF_INET;
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::inet_pton(AF_INET, source.c_str(), &from.sin_addr) != 1 ||
      ::bind(fd, reinterpret_cast<const sockaddr*>(&from), sizeof from) != 0 ||
      ::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

HeldConnection::HeldConnection(std::uint16_t port, const std::string& source) : fd_(connect_from(port, source)) {}

HeldConnection::~HeldConnection() {
  if (fd_ >= 0) ::close(fd_);
}

bool HeldConnection::send(std::string_view bytes) {
  return fd_ >= 0 && ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
}

bool HeldConnection::closed_by_server(std::chrono::milliseconds wait) {
  if (fd_ < 0) return false;
  const auto deadline = std::chrono::steady_clock::now() + wait;
  char buffer[4096];
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(std::max<std::int64_t>(left.count(), 0))) <= 0) return false;
    const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
    if (n <= 0) return true;
  }
}

std::string http_exchange(std::uint16_t port, const std::string& request, std::chrono::milliseconds timeout,
                          const std::string& source) {
  const int fd = connect_from(port, source);
  if (fd < 0) return {};
  std::string received;
  {
    std::size_t sent = 0;
    while (sent < request.size()) {
      const ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += static_cast<std::size_t>(n);
    }
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    char buffer[65536];
    for (;;) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
      const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      received.append(buffer, static_cast<std::size_t>(n));
    }
  }
  ::close(fd);
  return received;
}

HttpAnswer parse_http_answer(const std::string& bytes) {
  HttpAnswer answer;
  const auto end = bytes.find("\r\n\r\n");
  answer.head = bytes.substr(0, end);
  if (end != std::string::npos) answer.body = bytes.substr(end + 4);
  if (answer.head.starts_with("HTTP/1.") && answer.head.size() >= 12)
    answer.status = std::stoi(answer.head.substr(9, 3));
  return answer;
}

HttpAnswer http_get(std::uint16_t port, const std::string& target, const std::string& fields) {
  return parse_http_answer(
      http_exchange(port, "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" + fields + "\r\n"));
}

std::string basic_field(const std::string& name, const std::string& secret) {
  return "Authorization: Basic " + base64_encode(name + ":" + secret) + "\r\n";
}

ServerProcess::ServerProcess(Settings settings, std::string netns) : netns_(std::move(netns)) {
  std::string ini = "[Server]\n";
  for (const auto& [key, value] : settings) ini += key + " = " + value + "\n";
  // The test's own settings come first: the first value of a key counts.
  for (const auto& [key, value] : Settings{{"Listen", "127.0.0.1:0"},
                                           {"Dashboard", "127.0.0.1:0"},
                                           {"Database", database_path()},
                                           {"Credentials", dir_.path() + "/credentials"}}) {
    ini += key + " = " + value + "\n";
  }
  dir_.write_file("lanbeam-server.ini", ini);
}

ServerProcess::~ServerProcess() = default;

void ServerProcess::add_settings(const std::string& text) {
  dir_.write_file("lanbeam-server.ini", read_file(config_path()) + text);
}

bool ServerProcess::start(std::chrono::milliseconds timeout) {
  std::vector<std::string> argv;
  if (!netns_.empty()) argv = {"ip", "netns", "exec", netns_};
  argv.push_back(lanbeam_server_binary());
  argv.push_back("--config");
  argv.push_back(config_path());
  auto env = minimal_env();
  env.push_back("LANBEAM_LOG=" + log_level_);
  env.push_back("NO_COLOR=1");
  child_ = std::make_unique<Child>(ProcessOptions{argv, env, std::nullopt});
  // Up, or gone (a setting or the database refused): no need to wait longer.
  const bool up = wait_until(
      [&] { return child_->err().find("taking reports on") != std::string::npos || child_->wait_exit(0ms); }, timeout);
  if (!up || child_->err().find("taking reports on") == std::string::npos) return false;
  // "taking reports on 127.0.0.1:PORT/update, dashboard on 127.0.0.1:PORT/"
  const std::string err = child_->err();
  const auto line = err.find("taking reports on ");
  const auto intake = port_after(err, line, " on ");
  const auto dashboard = port_after(err, err.find(", dashboard on ", line), " on ");
  if (!intake || !dashboard) return false;
  intake_port_ = *intake;
  dashboard_port_ = *dashboard;
  return true;
}

ProcessResult ServerProcess::command(const std::vector<std::string>& args) const {
  std::vector<std::string> argv = {lanbeam_server_binary(), "--config", config_path()};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_process(ProcessOptions{argv, minimal_env(), std::nullopt});
}

std::string ServerProcess::add_client(const std::string& name, const std::string& hosts) {
  std::vector<std::string> args = {"add-client", name};
  if (hosts.empty()) {
    args.push_back("--any-host");
  } else {
    args.insert(args.end(), {"--hosts", hosts});
  }
  const auto result = command(args);
  // "Url = http://NAME:SECRET@..."
  const std::string prefix = "Url = http://" + name + ":";
  const auto at = result.out.find(prefix);
  if (result.status != 0 || at == std::string::npos) return {};
  const auto start = at + prefix.size();
  const auto end = result.out.find('@', start);
  return end == std::string::npos ? std::string() : result.out.substr(start, end - start);
}

}  // namespace lanbeam::test
