#pragma once
// The store in one SQLite file (the tables of schema.h): write-ahead log,
// every commit synced, the schema's version in the file's user_version with the steps that bring an
// older file up to date. A file that is not such a database, or is from a
// newer server, is refused and left exactly as it was.

#include <memory>
#include <string>

#include "server/store/store.h"

struct sqlite3;

namespace lanbeam::server::store {

class SqliteStore final : public Store {
 public:
  // Opens `path`, creating it when missing, and brings its schema up to date.
  static std::expected<std::unique_ptr<SqliteStore>, StoreError> open(const std::string& path);
  ~SqliteStore() override;
  SqliteStore(const SqliteStore&) = delete;
  SqliteStore& operator=(const SqliteStore&) = delete;

  std::expected<HostsChanged, StoreError> hosts_changed_since(Revision after) override;
  std::expected<Revision, StoreError> commit(const std::vector<Change>& changes) override;
  std::expected<void, StoreError> record_seen(const std::vector<Seen>& seen) override;
  std::expected<std::vector<Event>, StoreError> history(const std::string& host, std::size_t limit) override;
  std::expected<void, StoreError> prune(Seconds before) override;
  std::expected<std::vector<OutboxEntry>, StoreError> outbox(std::size_t limit) override;
  std::expected<void, StoreError> outbox_done(const std::string& host, std::int64_t through) override;
  std::expected<void, StoreError> outbox_done(const std::vector<Published>& published) override;

 private:
  explicit SqliteStore(sqlite3* db) : db_(db) {}
  sqlite3* db_;
};

}  // namespace lanbeam::server::store
