#pragma once
// The connector of client tests: real TCP connections or scripted peers,
// with a record of what went over each.

#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

#include "http/http_client.h"
#include "support/scripted_stream.h"

namespace lanbeam::test {

class RecordingConnector : public http::Connector {
 public:
  struct Connection {
    int writes = 0;                  // write_all calls
    std::size_t bytes_read = 0;      // bytes handed to the client
    http::Stream* stream = nullptr;  // the connection underneath; null once the client closed it
  };

  // Real TCP connections.
  RecordingConnector() = default;
  // Every connection a ScriptedStream that follows `peer`.
  explicit RecordingConnector(PeerScript peer) : peer_(std::move(peer)) {}

  std::expected<std::unique_ptr<http::Stream>, http::HttpError> connect(const http::SocketAddress& address,
                                                                        const http::Deadline& deadline) override;
  // Every connection made, oldest first.
  const std::vector<std::shared_ptr<Connection>>& connections() const { return connections_; }

 private:
  std::optional<PeerScript> peer_;
  http::TcpConnector tcp_;
  std::vector<std::shared_ptr<Connection>> connections_;
};

}  // namespace lanbeam::test
