#pragma once
// Which of the servers on one store leads: the one that does what must be
// done once (publishing to DNS). The lease goes with the process that holds
// it, however it ends, so that another server can take it within seconds.

#include <expected>
#include <memory>
#include <string>

#include "server/store/store.h"

namespace lanbeam::server::store {

class LeaderLease {
 public:
  virtual ~LeaderLease() = default;
  // Takes the lease when no other server holds it, or checks that this one
  // still does: whether this server leads now. Asked again and again (every
  // second or so); an error means it does not lead until a later call says so.
  virtual std::expected<bool, StoreError> try_take() = 0;
  // What the last try_take found.
  virtual bool held() const = 0;
};

// The one server on an SQLite file always leads.
class SoleLease final : public LeaderLease {
 public:
  std::expected<bool, StoreError> try_take() override { return true; }
  bool held() const override { return true; }
};

// A session advisory lock on a connection of the lease's own: the database
// drops it when the connection ends, which a killed process's does at once.
std::unique_ptr<LeaderLease> postgres_leader_lease(std::string url);

}  // namespace lanbeam::server::store
