#include "support/knot_server.h"

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <sstream>

#include "support/wait_until.h"

namespace lanbeam::test {

using namespace std::chrono_literals;

namespace {

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

bool bound(int type, std::uint16_t port) {
  const int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  const bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return ok;
}

ProcessResult kdig(const std::vector<std::string>& prefix, const std::vector<std::string>& args) {
  std::vector<std::string> argv = prefix;
  argv.push_back("/usr/bin/kdig");
  argv.insert(argv.end(), args.begin(), args.end());
  return run_process({.argv = argv, .env = minimal_env(), .cwd = {}}, 10s);
}

}  // namespace

std::uint16_t free_loopback_port() {
  for (int attempt = 0; attempt < 50; ++attempt) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    ::close(fd);
    const std::uint16_t port = ntohs(address.sin_port);
    if (port != 0 && bound(SOCK_DGRAM, port)) return port;
  }
  return 0;
}

std::vector<std::string> kdig_short(const std::string& server, std::uint16_t port, const std::string& name,
                                    const std::string& type, const std::vector<std::string>& prefix) {
  const auto result =
      kdig(prefix, {"@" + server, "-p", std::to_string(port), "+tcp", "+short", "+time=2", "+retry=0", name, type});
  auto lines = lines_of(result.out);
  std::sort(lines.begin(), lines.end());
  return lines;
}

std::string kdig_status(const std::string& server, std::uint16_t port, const std::string& name, const std::string& type,
                        const std::vector<std::string>& prefix) {
  const auto result =
      kdig(prefix, {"@" + server, "-p", std::to_string(port), "+tcp", "+time=2", "+retry=0", name, type});
  const auto at = result.out.find("status: ");
  if (at == std::string::npos) return "";
  const auto end = result.out.find_first_of(",;\n", at);
  return result.out.substr(at + 8, end - at - 8);
}

KnotServer::KnotServer(std::vector<KnotZone> zones, std::string key_name, std::string key_secret, std::string netns)
    : port_(free_loopback_port()),
      zones_(std::move(zones)),
      key_name_(std::move(key_name)),
      key_secret_(std::move(key_secret)) {
  if (!netns.empty()) prefix_ = {"ip", "netns", "exec", netns};
  for (const auto& zone : zones_) {
    std::string text = "$ORIGIN " + zone.name + "\n$TTL 3600\n@ IN SOA ns." + zone.name + " hostmaster." + zone.name +
                       " 1 3600 900 604800 60\n@ IN NS ns." + zone.name + "\nns IN A 127.0.0.1\n";
    for (const auto& record : zone.records) text += record + "\n";
    dir_.write_file(zone.name + "zone", text);
  }
}

void KnotServer::write_config() const {
  std::string config = "server:\n    rundir: \"" + dir_.path() + "\"\n    listen: 127.0.0.1@" + std::to_string(port_) +
                       "\n    tcp-idle-timeout: 60\nlog:\n  - target: stderr\n    any: info\n" +
                       "database:\n    storage: \"" + dir_.path() + "\"\n" + "key:\n  - id: " + key_name_ +
                       "\n    algorithm: hmac-sha256\n    secret: " + key_secret_ + "\n" +
                       "acl:\n  - id: update\n    key: " + key_name_ + "\n    action: update\n" +
                       "template:\n  - id: default\n    storage: \"" + dir_.path() +
                       "\"\n    file: \"%s.zone\"\n    zonefile-sync: -1\n    semantic-checks: off\nzone:\n";
  for (const auto& zone : zones_) {
    config += "  - domain: " + zone.name + "\n";
    if (zone.updatable) config += "    acl: update\n";
  }
  dir_.write_file("knot.conf", config);
}

void KnotServer::set_key_secret(std::string secret) { key_secret_ = std::move(secret); }

KnotServer::~KnotServer() { stop(); }

bool KnotServer::start(std::chrono::milliseconds timeout) {
  if (port_ == 0) return false;
  write_config();
  std::vector<std::string> argv = prefix_;
  argv.insert(argv.end(), {"/usr/sbin/knotd", "-c", dir_.path() + "/knot.conf"});
  child_ = std::make_unique<Child>(ProcessOptions{.argv = argv, .env = minimal_env(), .cwd = {}});
  // Up once every zone answers its SOA.
  return wait_until(
             [&] {
               if (child_->wait_exit(0ms)) return true;
               return std::all_of(zones_.begin(), zones_.end(),
                                  [&](const KnotZone& zone) { return !lookup(zone.name, "SOA").empty(); });
             },
             timeout, 50ms) &&
         !child_->wait_exit(0ms);
}

void KnotServer::stop() {
  if (!child_) return;
  child_->signal(SIGTERM);
  if (!child_->wait_exit(10s)) child_->kill();
}

std::string KnotServer::err() const { return child_ ? child_->err() : std::string(); }

std::vector<std::string> KnotServer::lookup(const std::string& name, const std::string& type) const {
  return kdig_short("127.0.0.1", port_, name, type, prefix_);
}

std::string KnotServer::status(const std::string& name, const std::string& type) const {
  return kdig_status("127.0.0.1", port_, name, type, prefix_);
}

}  // namespace lanbeam::test
