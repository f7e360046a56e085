#pragma once
// A connection whose peer follows a script: the client's reads and its idle
// check without a server.

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "http/http_error.h"
#include "http/socket.h"

namespace lanbeam::test {

// What the peer does: sends `sends`, then either ends the stream, fails
// every further read with `then_fails`, or sends `then_repeats` over and
// over without end. What the client writes is accepted and dropped.
struct PeerScript {
  std::string name{};  // tells one stream from another in a test
  std::string sends{};
  std::string then_repeats{};
  std::optional<http::HttpError> then_fails{};
  bool idle_usable = true;
};

class ScriptedStream : public http::Stream {
 public:
  explicit ScriptedStream(PeerScript script) : script_(std::move(script)) {}

  std::expected<void, http::HttpError> write_all(std::string_view, const http::Deadline&) override { return {}; }
  // Fills as much of `buffer` as the script has: the rest of `sends`, then
  // as many repeats as fit.
  std::expected<std::size_t, http::HttpError> read_some(char* buffer, std::size_t size, const http::Deadline&) override;
  bool idle_usable() override { return script_.idle_usable; }

  const std::string& name() const { return script_.name; }

 private:
  PeerScript script_;
  std::size_t sent_ = 0;
};

}  // namespace lanbeam::test
