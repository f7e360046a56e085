#pragma once
// The built lanbeam-server, really started: its settings, database and
// credentials in a folder of the test's own, both listeners on loopback
// ports it picks itself, and plain HTTP requests to it with bounded waits.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/process.h"
#include "support/temp_dir.h"

namespace lanbeam::test {

std::string lanbeam_server_binary();

// One answer, read to the end of the connection.
struct HttpAnswer {
  int status = 0;  // 0 when no status line came
  std::string head;
  std::string body;
  std::string field(std::string_view name) const;  // "" when absent; the name in any letter case
};

// Sends `request` (whole bytes) to 127.0.0.1:`port` from the loopback
// address `source` and reads until the server closes, at most `timeout`.
std::string http_exchange(std::uint16_t port, const std::string& request,
                          std::chrono::milliseconds timeout = std::chrono::seconds(10),
                          const std::string& source = "127.0.0.1");

// A connection to 127.0.0.1:`port` from the loopback address `source`, open
// until it is destroyed: for connections a test holds idle or feeds slowly.
class HeldConnection {
 public:
  explicit HeldConnection(std::uint16_t port, const std::string& source = "127.0.0.1");
  ~HeldConnection();
  HeldConnection(HeldConnection&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  HeldConnection& operator=(HeldConnection&&) = delete;
  HeldConnection(const HeldConnection&) = delete;
  HeldConnection& operator=(const HeldConnection&) = delete;

  bool connected() const { return fd_ >= 0; }
  bool send(std::string_view bytes);
  // Whether the server has closed it (its end of the stream, or a reset),
  // waiting at most `wait`; whatever the server sent before is skipped.
  bool closed_by_server(std::chrono::milliseconds wait);

 private:
  int fd_ = -1;
};
// One GET with "Connection: close" and any further `fields` ("Name: value\r\n"...).
HttpAnswer http_get(std::uint16_t port, const std::string& target, const std::string& fields = "");
HttpAnswer parse_http_answer(const std::string& bytes);
// "Authorization: Basic ...\r\n" for `name` and `secret`.
std::string basic_field(const std::string& name, const std::string& secret);

class ServerProcess {
 public:
  using Settings = std::vector<std::pair<std::string, std::string>>;
  // `settings` go into [Server] after the defaults the test needs (listeners
  // on 127.0.0.1 port 0, the database and credentials in the folder);
  // `netns` runs the server inside that network namespace.
  explicit ServerProcess(Settings settings = {}, std::string netns = "");
  ~ServerProcess();

  // Adds `text` (whole lines, "[Section]\nKey = value\n") to the settings
  // file, for the sections beside [Server]; before start().
  void add_settings(const std::string& text);

  // Starts it and waits for its listening line; false (with its output in
  // err()) when it did not come up.
  bool start(std::chrono::milliseconds timeout = std::chrono::seconds(20));
  // LANBEAM_LOG for the next start (debug unless set).
  void set_log_level(std::string level) { log_level_ = std::move(level); }
  std::uint16_t intake_port() const { return intake_port_; }
  std::uint16_t dashboard_port() const { return dashboard_port_; }
  Child& child() { return *child_; }
  std::string err() const { return child_ ? child_->err() : std::string(); }

  const std::string& folder() const { return dir_.path(); }
  std::string config_path() const { return dir_.path() + "/lanbeam-server.ini"; }
  std::string database_path() const { return dir_.path() + "/lanbeam.db"; }

  // `lanbeam-server --config ... ARGS`, run to its end.
  ProcessResult command(const std::vector<std::string>& args) const;
  // add-client NAME --hosts HOSTS (or --any-host when empty): the secret.
  std::string add_client(const std::string& name, const std::string& hosts = "");

 private:
  TempDir dir_;
  std::string netns_;
  std::string log_level_ = "debug";
  std::unique_ptr<Child> child_;
  std::uint16_t intake_port_ = 0, dashboard_port_ = 0;
};

}  // namespace lanbeam::test
