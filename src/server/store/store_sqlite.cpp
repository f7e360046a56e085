#include "server/store/store_sqlite.h"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

#include "server/store/schema.h"

namespace lanbeam::server::store {

namespace {

// Each step brings the schema from its index to the next version (schema.h).
constexpr std::array<std::string_view, SCHEMA_VERSION> MIGRATIONS = {
    R"(CREATE TABLE hosts(
         name TEXT PRIMARY KEY,
         version TEXT NOT NULL,
         first_seen INTEGER NOT NULL,
         last_seen INTEGER NOT NULL,
         last_changed INTEGER NOT NULL,
         source TEXT NOT NULL,
         credential TEXT NOT NULL);
       CREATE TABLE addresses(
         host TEXT NOT NULL REFERENCES hosts(name) ON DELETE CASCADE,
         kind INTEGER NOT NULL,
         address TEXT NOT NULL,
         PRIMARY KEY(host, kind, address)) WITHOUT ROWID;
       CREATE TABLE history(
         id INTEGER PRIMARY KEY,
         host TEXT NOT NULL,
         at INTEGER NOT NULL,
         kind INTEGER NOT NULL,
         detail TEXT NOT NULL);
       CREATE INDEX history_by_host ON history(host, at);
       CREATE INDEX history_by_time ON history(at);)",
    R"(ALTER TABLE hosts ADD COLUMN revision INTEGER NOT NULL DEFAULT 0;
       ALTER TABLE hosts ADD COLUMN touched INTEGER NOT NULL DEFAULT 0;
       UPDATE hosts SET revision = 1, touched = 1;
       CREATE INDEX hosts_by_touched ON hosts(touched);)",
    R"(CREATE TABLE outbox(
         id INTEGER PRIMARY KEY AUTOINCREMENT,
         host TEXT NOT NULL,
         inet TEXT NOT NULL,
         inet6 TEXT NOT NULL);
       CREATE INDEX outbox_by_host ON outbox(host, id);)",
};

// Failures a later attempt may not meet: the disk is full, another process
// holds a lock, the file system refused a write.
bool is_passing(int code) {
  switch (code & 0xff) {
    case SQLITE_FULL:
    case SQLITE_IOERR:
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
    case SQLITE_CANTOPEN:
    case SQLITE_READONLY:
    case SQLITE_NOMEM:
    case SQLITE_PROTOCOL:
      return true;
    default:
      return false;
  }
}

StoreError error_of(sqlite3* db, int code, std::string_view doing) {
  std::string message(doing);
  message += ": ";
  message += db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(code);
  return StoreError{is_passing(code), std::move(message)};
}

// A prepared statement, finalized when it goes out of scope.
class Statement {
 public:
  Statement(sqlite3* db, std::string_view sql) {
    code_ = sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &stmt_, nullptr);
  }
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  bool ok() const { return code_ == SQLITE_OK; }
  int code() const { return code_; }
  Statement& bind(int index, std::string_view text) {
    if (ok()) code_ = sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    return *this;
  }
  Statement& bind(int index, std::int64_t value) {
    if (ok()) code_ = sqlite3_bind_int64(stmt_, index, value);
    return *this;
  }
  // One step: true while a row is ready, false when done or failed (see code()).
  bool step() {
    if (!ok()) return false;
    const int code = sqlite3_step(stmt_);
    if (code == SQLITE_ROW) return true;
    if (code != SQLITE_DONE) code_ = code;
    return false;
  }
  // Runs the statement to its end and makes it ready for new values.
  bool run() {
    while (step()) {
    }
    if (ok()) {
      sqlite3_reset(stmt_);
      sqlite3_clear_bindings(stmt_);
    }
    return ok();
  }
  std::string text(int column) const {
    const auto* bytes = sqlite3_column_text(stmt_, column);
    return bytes == nullptr ? std::string()
                            : std::string(reinterpret_cast<const char*>(bytes),
                                          static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)));
  }
  std::int64_t integer(int column) const { return sqlite3_column_int64(stmt_, column); }

 private:
  sqlite3_stmt* stmt_ = nullptr;
  int code_;
};

std::expected<void, StoreError> execute(sqlite3* db, const char* sql, std::string_view doing) {
  const int code = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
  if (code != SQLITE_OK) return std::unexpected(error_of(db, code, doing));
  return {};
}

std::expected<std::int64_t, StoreError> single_integer(sqlite3* db, const char* sql, std::string_view doing) {
  Statement statement(db, sql);
  if (!statement.step()) return std::unexpected(error_of(db, statement.code(), doing));
  return statement.integer(0);
}

// Runs `body` in one transaction, rolled back when it fails. A writing one
// takes the file's write lock at once, so that nothing changes between what
// it reads and what it writes.
template <typename Body>
auto in_transaction(sqlite3* db, Body&& body, const char* begin = "BEGIN IMMEDIATE") -> decltype(body()) {
  if (auto begun = execute(db, begin, "beginning a transaction"); !begun) return std::unexpected(begun.error());
  auto done = body();
  if (done) {
    if (auto committed = execute(db, "COMMIT", "committing"); !committed) done = std::unexpected(committed.error());
  }
  if (!done) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
  return done;
}

// The write counter's next value (schema.h), inside a writing transaction.
std::expected<Revision, StoreError> next_revision(sqlite3* db) {
  auto newest = single_integer(db, "SELECT coalesce(max(touched), 0) FROM hosts", "reading the write counter");
  if (!newest) return std::unexpected(newest.error());
  return *newest + 1;
}

std::expected<void, StoreError> bring_schema_up_to_date(sqlite3* db, const std::string& path) {
  // Reading the schema is the first read of the file: a file that is not a
  // database fails here, before anything is written.
  auto version = single_integer(db, "PRAGMA user_version", "reading the schema version of " + path);
  if (!version) return std::unexpected(StoreError{false, version.error().message});
  if (*version > SCHEMA_VERSION) {
    return std::unexpected(StoreError{false, path + " has schema version " + std::to_string(*version) +
                                                 ", newer than this server's " + std::to_string(SCHEMA_VERSION)});
  }
  if (*version == 0) {
    auto tables = single_integer(db, "SELECT count(*) FROM sqlite_schema", "reading the tables of " + path);
    if (!tables) return std::unexpected(tables.error());
    if (*tables != 0) {
      return std::unexpected(StoreError{false, path + " holds tables of another program"});
    }
  }
  for (auto step = *version; step < SCHEMA_VERSION; ++step) {
    auto migrated = in_transaction(db, [&]() -> std::expected<void, StoreError> {
      const std::string sql = std::string(MIGRATIONS[static_cast<std::size_t>(step)]) +
                              "; PRAGMA user_version = " + std::to_string(step + 1);
      return execute(db, sql.c_str(), "updating the schema of " + path);
    });
    if (!migrated) return migrated;
  }
  return {};
}

}  // namespace

std::expected<std::unique_ptr<SqliteStore>, StoreError> SqliteStore::open(const std::string& path) {
  sqlite3* db = nullptr;
  const int code = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  std::unique_ptr<SqliteStore> store(new SqliteStore(db));
  if (code != SQLITE_OK) return std::unexpected(error_of(db, code, "opening " + path));
  sqlite3_busy_timeout(db, 5000);
  if (auto schema = bring_schema_up_to_date(db, path); !schema) return std::unexpected(schema.error());
  // A commit is on the disk when it returns: a report is answered only then.
  for (const char* pragma : {"PRAGMA journal_mode = WAL", "PRAGMA synchronous = FULL", "PRAGMA foreign_keys = ON"}) {
    if (auto set = execute(db, pragma, "setting up " + path); !set) return std::unexpected(set.error());
  }
  return store;
}

SqliteStore::~SqliteStore() { sqlite3_close_v2(db_); }

std::expected<HostsChanged, StoreError> SqliteStore::hosts_changed_since(Revision after) {
  // One read transaction: the hosts and their addresses as of one moment.
  // Straight into the vector that is returned, sorted by name, without a map
  // beside it: with many hosts a second copy of them all is most of the
  // memory the server ever takes.
  return in_transaction(
      db_,
      [&]() -> std::expected<HostsChanged, StoreError> {
        HostsChanged changed{{}, after};
        Statement count(db_, "SELECT count(*) FROM hosts WHERE touched > ?1");
        count.bind(1, after);
        if (!count.step()) return std::unexpected(error_of(db_, count.code(), "counting the hosts"));
        std::vector<HostRecord>& records = changed.hosts;
        records.reserve(static_cast<std::size_t>(count.integer(0)));
        Statement rows(db_,
                       "SELECT name, version, first_seen, last_seen, last_changed, source, credential, revision, "
                       "touched FROM hosts WHERE touched > ?1");
        rows.bind(1, after);
        while (rows.step()) {
          HostRecord& record = records.emplace_back();
          record.report.host = rows.text(0);
          record.report.version = rows.text(1);
          record.first_seen = rows.integer(2);
          record.last_seen = rows.integer(3);
          record.last_changed = rows.integer(4);
          record.source = rows.text(5);
          record.credential = rows.text(6);
          record.revision = rows.integer(7);
          changed.revision = std::max(changed.revision, rows.integer(8));
        }
        if (!rows.ok()) return std::unexpected(error_of(db_, rows.code(), "reading the hosts"));
        std::sort(records.begin(), records.end(),
                  [](const HostRecord& a, const HostRecord& b) { return a.report.host < b.report.host; });
        Statement addresses(db_,
                            "SELECT a.host, a.kind, a.address FROM addresses a JOIN hosts h ON h.name = a.host "
                            "WHERE h.touched > ?1 ORDER BY a.host, a.kind, a.address");
        addresses.bind(1, after);
        while (addresses.step()) {
          const std::string host = addresses.text(0);
          const auto found =
              std::lower_bound(records.begin(), records.end(), host,
                               [](const HostRecord& r, const std::string& name) { return r.report.host < name; });
          const auto kind = addresses.integer(1);
          if (found == records.end() || found->report.host != host || kind < 0 ||
              kind >= static_cast<std::int64_t>(ADDRESS_LISTS.size())) {
            continue;
          }
          (found->report.*ADDRESS_LISTS[static_cast<std::size_t>(kind)]).push_back(addresses.text(2));
        }
        if (!addresses.ok()) return std::unexpected(error_of(db_, addresses.code(), "reading the addresses"));
        return changed;
      },
      "BEGIN");
}

std::expected<Revision, StoreError> SqliteStore::commit(const std::vector<Change>& changes) {
  return in_transaction(db_, [&]() -> std::expected<Revision, StoreError> {
    const auto revision = next_revision(db_);
    if (!revision) return revision;
    Statement stored(db_, "SELECT revision FROM hosts WHERE name = ?1");
    Statement host(db_,
                   "INSERT INTO hosts(name, version, first_seen, last_seen, last_changed, source, credential, "
                   "revision, touched) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?8) ON CONFLICT(name) DO UPDATE SET "
                   "version = ?2, last_seen = ?4, last_changed = ?5, source = ?6, credential = ?7, revision = ?8, "
                   "touched = ?8");
    Statement forget(db_, "DELETE FROM addresses WHERE host = ?1");
    Statement address(db_, "INSERT INTO addresses(host, kind, address) VALUES(?1, ?2, ?3)");
    Statement event(db_, "INSERT INTO history(host, at, kind, detail) VALUES(?1, ?2, ?3, ?4)");
    Statement publish(db_, "INSERT INTO outbox(host, inet, inet6) VALUES(?1, ?2, ?3)");
    for (const auto& change : changes) {
      const HostRecord& r = change.record;
      stored.bind(1, r.report.host);
      const Revision found = stored.step() ? stored.integer(0) : 0;
      if (!stored.run()) return std::unexpected(error_of(db_, stored.code(), "reading a host"));
      if (found != change.based_on && found != *revision) {
        return std::unexpected(StoreError{true, r.report.host + " was changed by another server", true});
      }
      host.bind(1, r.report.host).bind(2, r.report.version).bind(3, r.first_seen).bind(4, r.last_seen);
      host.bind(5, r.last_changed).bind(6, r.source).bind(7, r.credential).bind(8, *revision);
      if (!host.run()) return std::unexpected(error_of(db_, host.code(), "storing a host"));
      if (!forget.bind(1, r.report.host).run()) return std::unexpected(error_of(db_, forget.code(), "storing a host"));
      for (std::size_t kind = 0; kind < ADDRESS_LISTS.size(); ++kind) {
        for (const auto& text : r.report.*ADDRESS_LISTS[kind]) {
          address.bind(1, r.report.host).bind(2, static_cast<std::int64_t>(kind)).bind(3, text);
          if (!address.run()) return std::unexpected(error_of(db_, address.code(), "storing an address"));
        }
      }
      for (const auto& e : change.events) {
        event.bind(1, e.host).bind(2, e.at).bind(3, static_cast<std::int64_t>(e.kind)).bind(4, e.detail);
        if (!event.run()) return std::unexpected(error_of(db_, event.code(), "storing the history"));
      }
      if (change.publish && !publish.bind(1, r.report.host)
                                 .bind(2, outbox_text(r.report.inet))
                                 .bind(3, outbox_text(r.report.inet6))
                                 .run()) {
        return std::unexpected(error_of(db_, publish.code(), "storing a change to publish"));
      }
    }
    return *revision;
  });
}

std::expected<void, StoreError> SqliteStore::record_seen(const std::vector<Seen>& seen) {
  return in_transaction(db_, [&]() -> std::expected<void, StoreError> {
    const auto revision = next_revision(db_);
    if (!revision) return std::unexpected(revision.error());
    Statement update(db_,
                     "UPDATE hosts SET last_seen = ?2, source = ?3, touched = ?4 WHERE name = ?1 AND last_seen < ?2");
    for (const auto& r : seen) {
      if (!update.bind(1, r.host).bind(2, r.last_seen).bind(3, r.source).bind(4, *revision).run()) {
        return std::unexpected(error_of(db_, update.code(), "storing when hosts were seen"));
      }
    }
    return {};
  });
}

std::expected<std::vector<Event>, StoreError> SqliteStore::history(const std::string& host, std::size_t limit) {
  Statement rows(db_, "SELECT at, kind, detail FROM history WHERE host = ?1 ORDER BY at DESC, id DESC LIMIT ?2");
  rows.bind(1, host).bind(2, static_cast<std::int64_t>(limit));
  std::vector<Event> events;
  while (rows.step()) {
    events.push_back(Event{host, rows.integer(0), static_cast<EventKind>(rows.integer(1)), rows.text(2)});
  }
  if (!rows.ok()) return std::unexpected(error_of(db_, rows.code(), "reading the history"));
  return events;
}

std::expected<void, StoreError> SqliteStore::prune(Seconds before) {
  Statement drop(db_, "DELETE FROM history WHERE at < ?1");
  if (!drop.bind(1, before).run()) return std::unexpected(error_of(db_, drop.code(), "dropping old history"));
  return {};
}

std::expected<std::vector<OutboxEntry>, StoreError> SqliteStore::outbox(std::size_t limit) {
  Statement rows(db_, "SELECT id, host, inet, inet6 FROM outbox ORDER BY id LIMIT ?1");
  rows.bind(1, static_cast<std::int64_t>(limit));
  std::vector<OutboxEntry> entries;
  while (rows.step())
    entries.push_back(
        OutboxEntry{rows.integer(0), rows.text(1), outbox_addresses(rows.text(2)), outbox_addresses(rows.text(3))});
  if (!rows.ok()) return std::unexpected(error_of(db_, rows.code(), "reading the changes to publish"));
  return entries;
}

std::expected<void, StoreError> SqliteStore::outbox_done(const std::string& host, std::int64_t through) {
  Statement drop(db_, "DELETE FROM outbox WHERE host = ?1 AND id <= ?2");
  if (!drop.bind(1, host).bind(2, through).run()) {
    return std::unexpected(error_of(db_, drop.code(), "dropping published changes"));
  }
  return {};
}

std::expected<void, StoreError> SqliteStore::outbox_done(const std::vector<Published>& published) {
  return in_transaction(db_, [&]() -> std::expected<void, StoreError> {
    Statement drop(db_, "DELETE FROM outbox WHERE host = ?1 AND id <= ?2");
    for (const auto& p : published) {
      if (!drop.bind(1, p.host).bind(2, p.through).run()) {
        return std::unexpected(error_of(db_, drop.code(), "dropping published changes"));
      }
    }
    return {};
  });
}

}  // namespace lanbeam::server::store
