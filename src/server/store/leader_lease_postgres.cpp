#include <libpq-fe.h>

#include <string_view>

#include "server/store/leader_lease.h"
#include "server/store/store_postgres.h"

namespace lanbeam::server::store {

namespace {

class PostgresLease final : public LeaderLease {
 public:
  explicit PostgresLease(std::string url) : connection_(std::move(url)) {}

  std::expected<bool, StoreError> try_take() override {
    const bool had = held_;
    held_ = false;
    auto conn = connection_.get();
    if (!conn) return std::unexpected(conn.error());
    // The lock lives as long as the connection: a working connection that
    // took it still holds it.
    const std::string lock_class = std::to_string(ADVISORY_LOCK_CLASS), key = std::to_string(LEADER_LOCK);
    const char* values[] = {lock_class.c_str(), key.c_str()};
    PGresult* result =
        had ? PQexec(*conn, "SELECT true")
            : PQexecParams(*conn, "SELECT pg_try_advisory_lock($1, $2)", 2, nullptr, values, nullptr, nullptr, 0);
    const bool answered = PQresultStatus(result) == PGRES_TUPLES_OK && PQntuples(result) == 1;
    held_ = answered && std::string_view(PQgetvalue(result, 0, 0)) == "t";
    std::string message = answered ? "" : PQerrorMessage(*conn);
    PQclear(result);
    if (!answered) {
      // A lost connection took the lock with it; the next call connects again.
      connection_.keep_if_alive();
      while (!message.empty() && message.back() == '\n') message.pop_back();
      return std::unexpected(StoreError{true, "checking the leader lease: " + message});
    }
    return held_;
  }
  bool held() const override { return held_; }

 private:
  PostgresConnection connection_;
  bool held_ = false;
};

}  // namespace

std::unique_ptr<LeaderLease> postgres_leader_lease(std::string url) {
  return std::make_unique<PostgresLease>(std::move(url));
}

}  // namespace lanbeam::server::store
