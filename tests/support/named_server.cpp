#include "support/named_server.h"

#include <signal.h>

#include "support/knot_server.h"
#include "support/wait_until.h"

namespace lanbeam::test {

using namespace std::chrono_literals;

NamedServer::NamedServer(std::string zone, std::string key_name, std::string key_secret, std::string netns)
    : port_(free_loopback_port()), zone_(std::move(zone)) {
  if (!netns.empty()) prefix_ = {"ip", "netns", "exec", netns};
  const std::string& d = dir_.path();
  dir_.write_file("zone.db", "$ORIGIN " + zone_ + "\n$TTL 3600\n@ IN SOA ns." + zone_ + " hostmaster." + zone_ +
                                 " 1 3600 900 604800 60\n@ IN NS ns." + zone_ + "\nns IN A 127.0.0.1\n");
  dir_.write_file("named.conf", "options {\n  directory \"" + d + "\";\n  pid-file \"" + d +
                                    "/named.pid\";\n  session-keyfile \"" + d + "/session.key\";\n" +
                                    "  managed-keys-directory \"" + d + "\";\n  listen-on port " +
                                    std::to_string(port_) +
                                    " { 127.0.0.1; };\n  listen-on-v6 { none; };\n  recursion no;\n"
                                    "  dnssec-validation no;\n};\ncontrols { };\n" +
                                    "key \"" + key_name + "\" { algorithm hmac-sha256; secret \"" + key_secret +
                                    "\"; };\nzone \"" + zone_ + "\" {\n  type primary;\n  file \"" + d +
                                    "/zone.db\";\n  update-policy { grant " + key_name + " zonesub ANY; };\n};\n");
}

NamedServer::~NamedServer() { stop(); }

bool NamedServer::start(std::chrono::milliseconds timeout) {
  if (port_ == 0) return false;
  std::vector<std::string> argv = prefix_;
  argv.insert(argv.end(), {"/usr/sbin/named", "-g", "-n", "1", "-c", dir_.path() + "/named.conf"});
  child_ = std::make_unique<Child>(ProcessOptions{.argv = argv, .env = minimal_env(), .cwd = {}});
  return wait_until([&] { return child_->wait_exit(0ms) || !lookup(zone_, "SOA").empty(); }, timeout, 50ms) &&
         !child_->wait_exit(0ms);
}

void NamedServer::stop() {
  if (!child_) return;
  child_->signal(SIGTERM);
  if (!child_->wait_exit(10s)) child_->kill();
}

std::string NamedServer::err() const { return child_ ? child_->err() : std::string(); }

std::vector<std::string> NamedServer::lookup(const std::string& name, const std::string& type) const {
  return kdig_short("127.0.0.1", port_, name, type, prefix_);
}

std::string NamedServer::status(const std::string& name, const std::string& type) const {
  return kdig_status("127.0.0.1", port_, name, type, prefix_);
}

}  // namespace lanbeam::test
