#pragma once
// Debian's knotd, really started for a test: its configuration, zone files
// and TSIG key in a folder of the test's own, listening on a free loopback
// port, the zone open to dynamic updates signed with that key; started and
// stopped with bounded waits. kdig asks it what a name holds.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "support/process.h"
#include "support/temp_dir.h"

namespace lanbeam::test {

struct KnotZone {
  std::string name;                  // "lan.example."
  std::vector<std::string> records;  // zone-file lines beside the SOA and NS, "www 3600 IN A 192.0.2.80"
  bool updatable = true;             // whether the test key may update it
};

class KnotServer {
 public:
  // The key the zones accept updates from: its name and Base64 secret;
  // `netns` runs knotd (and kdig) inside that network namespace.
  KnotServer(std::vector<KnotZone> zones, std::string key_name, std::string key_secret, std::string netns = "");
  ~KnotServer();

  // Starts knotd and waits until it answers for every zone; false (with
  // its output in err()) when it did not. The port stays the same across
  // stop() and start(), and so do the zones' contents.
  bool start(std::chrono::milliseconds timeout = std::chrono::seconds(20));
  void stop();
  std::string err() const;
  // The key's secret from the next start() on: a key the zone's clients
  // no longer share.
  void set_key_secret(std::string secret);

  std::string address() const { return "127.0.0.1:" + std::to_string(port_); }
  std::uint16_t port() const { return port_; }
  const std::string& folder() const { return dir_.path(); }

  // The records of `type` at `name` as kdig prints them short, sorted;
  // empty when there are none (or the name does not exist).
  std::vector<std::string> lookup(const std::string& name, const std::string& type) const;
  // The answer code kdig shows for `name` ("NOERROR", "NXDOMAIN", ...).
  std::string status(const std::string& name, const std::string& type) const;

 private:
  TempDir dir_;
  std::uint16_t port_ = 0;
  std::vector<KnotZone> zones_;
  std::string key_name_, key_secret_;
  std::vector<std::string> prefix_;  // runs a command in the namespace
  std::unique_ptr<Child> child_;

  void write_config() const;
};

// A free TCP and UDP port on 127.0.0.1 at the time of asking.
std::uint16_t free_loopback_port();

// A DNS answer's short form for `name` and `type` from kdig over TCP, sorted;
// `prefix` runs kdig in a network namespace.
std::vector<std::string> kdig_short(const std::string& server, std::uint16_t port, const std::string& name,
                                    const std::string& type, const std::vector<std::string>& prefix = {});
// The answer code kdig shows ("NOERROR", "NXDOMAIN", ...; "" without an answer).
std::string kdig_status(const std::string& server, std::uint16_t port, const std::string& name, const std::string& type,
                        const std::vector<std::string>& prefix = {});

}  // namespace lanbeam::test
