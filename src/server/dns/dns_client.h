#pragma once
// The connection to the DNS server: signed messages sent over one TCP
// connection to "host:port" (or "[v6]:port"; port 53 when none is given),
// written back to back without waiting for each answer (pipelining) and
// matched to their answers by ID, so that a burst of changes costs one
// round trip rather than one each. The connection stays open for the next
// exchange and is opened again when it broke.

#include <chrono>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "server/dns/dns_error.h"
#include "server/dns/update_message.h"

namespace lanbeam::server::dns {

class DnsClient {
 public:
  // `timeout` bounds each exchange: connecting, writing and every answer.
  DnsClient(std::string server, std::chrono::milliseconds timeout);
  ~DnsClient();
  DnsClient(const DnsClient&) = delete;
  DnsClient& operator=(const DnsClient&) = delete;

  // Sends `messages` (their IDs distinct) and waits for their answers: for
  // each message in order, the answer's wire form (not yet checked; see
  // read_answer), or why none came.
  std::vector<std::expected<std::string, DnsError>> exchange(std::span<const SignedMessage> messages);

 private:
  std::expected<void, DnsError> connect_by(std::chrono::steady_clock::time_point deadline);
  void close();

  std::string server_;
  std::chrono::milliseconds timeout_;
  int fd_ = -1;
};

}  // namespace lanbeam::server::dns
