#pragma once
// The store in a PostgreSQL database (the tables of schema.h), for several
// servers that share it. One connection, made again on the call after it was
// lost; every statement with its values passed apart from its text; the
// schema's version in a table of its own, with the steps that bring an older
// database up to date, taken by one server at a time. A database that holds
// another program's tables, or is from a newer server, is refused untouched.
// Writes to the hosts are serialised by a transaction-scoped advisory lock,
// so that the write counter grows in the order writes become visible.

#include <memory>
#include <string>
#include <string_view>

#include "server/store/store.h"

struct pg_conn;

namespace lanbeam::server::store {

// The advisory locks the servers on one database take: (class, key) pairs,
// the class this program's own.
inline constexpr int ADVISORY_LOCK_CLASS = 0x6c616e62;
enum AdvisoryLock : int { SCHEMA_LOCK = 1, WRITE_LOCK = 2, LEADER_LOCK = 3 };

// Whether a Database setting names a PostgreSQL database (postgresql://…
// or postgres://…) rather than an SQLite file.
bool is_postgres_url(std::string_view database);

// `url` as a log line or error may show it: its password masked.
std::string masked_postgres_url(std::string_view url);

// One connection to the database at `url`, made when missing.
class PostgresConnection {
 public:
  explicit PostgresConnection(std::string url) : url_(std::move(url)) {}
  ~PostgresConnection();
  PostgresConnection(const PostgresConnection&) = delete;
  PostgresConnection& operator=(const PostgresConnection&) = delete;

  // The connection, made now when there is none (unavailable when it cannot be).
  std::expected<pg_conn*, StoreError> get();
  // The connection if there is one; nothing is made.
  pg_conn* current() const { return conn_; }
  // Whether the connection still works after a failure; when not, it is
  // dropped, and the next get() makes a new one.
  bool keep_if_alive();
  const std::string& url() const { return url_; }

 private:
  std::string url_;
  pg_conn* conn_ = nullptr;
};

class PostgresStore final : public Store {
 public:
  // Connects to `url` and brings the schema up to date.
  static std::expected<std::unique_ptr<PostgresStore>, StoreError> open(const std::string& url);
  PostgresStore(const PostgresStore&) = delete;
  PostgresStore& operator=(const PostgresStore&) = delete;

  std::expected<HostsChanged, StoreError> hosts_changed_since(Revision after) override;
  std::expected<Revision, StoreError> commit(const std::vector<Change>& changes) override;
  std::expected<void, StoreError> record_seen(const std::vector<Seen>& seen) override;
  std::expected<std::vector<Event>, StoreError> history(const std::string& host, std::size_t limit) override;
  std::expected<void, StoreError> prune(Seconds before) override;
  std::expected<std::vector<OutboxEntry>, StoreError> outbox(std::size_t limit) override;
  std::expected<void, StoreError> outbox_done(const std::string& host, std::int64_t through) override;
  std::expected<void, StoreError> outbox_done(const std::vector<Published>& published) override;

 private:
  explicit PostgresStore(const std::string& url) : connection_(url) {}
  PostgresConnection connection_;
};

}  // namespace lanbeam::server::store
