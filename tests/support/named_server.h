#pragma once
// Debian's BIND 9 named, really started for a test: in the foreground, its
// configuration, zone and TSIG key in a folder of the test's own, on a free
// loopback port, the zone open to updates signed with the key; kdig asks it
// what a name holds.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "support/process.h"
#include "support/temp_dir.h"

namespace lanbeam::test {

class NamedServer {
 public:
  // One zone, `zone` ("lan.example."), updatable with the key; `netns` runs
  // named (and kdig) inside that network namespace.
  NamedServer(std::string zone, std::string key_name, std::string key_secret, std::string netns = "");
  ~NamedServer();

  // Starts named and waits until it answers for the zone; false (with its
  // output in err()) when it did not.
  bool start(std::chrono::milliseconds timeout = std::chrono::seconds(30));
  void stop();
  std::string err() const;

  std::string address() const { return "127.0.0.1:" + std::to_string(port_); }
  std::vector<std::string> lookup(const std::string& name, const std::string& type) const;
  std::string status(const std::string& name, const std::string& type) const;

 private:
  TempDir dir_;
  std::uint16_t port_ = 0;
  std::string zone_;
  std::vector<std::string> prefix_;
  std::unique_ptr<Child> child_;
};

}  // namespace lanbeam::test
