#pragma once
// Idle connections kept for reuse, per server.

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "http/deadline.h"
#include "http/socket.h"

namespace lanbeam::http {

// Every limit is at least 1.
struct PoolLimits {
  std::size_t max_idle = 10;
  std::size_t max_idle_per_server = 3;
  std::chrono::milliseconds max_idle_time{15'000};
};

class ConnectionPool {
 public:
  ConnectionPool(const Clock& clock, PoolLimits limits = {});

  // The most recently parked connection for `server` that is still usable,
  // or null. Expired and unusable ones are closed on the way.
  std::unique_ptr<Stream> take(const std::string& server);

  // Parks a connection whose last response is complete; the oldest ones
  // (of this server first, then of all) are closed to stay within the limits.
  void put(const std::string& server, std::unique_ptr<Stream> stream);

  // Closes now every idle connection that would pass its idle limit within
  // `pause` from now.
  void drop_expiring_within(std::chrono::milliseconds pause);

  std::size_t idle_count() const { return idle_.size(); }

 private:
  struct Idle {
    std::string server;
    std::unique_ptr<Stream> stream;
    SteadyTime since;
  };
  const Clock* clock_;
  PoolLimits limits_;
  std::vector<Idle> idle_;  // oldest first
};

}  // namespace lanbeam::http
