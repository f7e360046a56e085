/*
 * Keeps the hosts, their history and the DNS outbox in PostgreSQL through one libpq connection.
 * Statements go through run(), which takes the connection from get(), passes the values apart from
 * the SQL and turns a failure into a StoreError; in_transaction() wraps several of them between
 * BEGIN and COMMIT or ROLLBACK. Opening a store connects and brings the schema up to date before
 * the store is handed out. Both commit() and record_seen() first call lock_for_writing(), which
 * makes writers queue and gives them the next counter value to stamp on the rows they touch;
 * hosts_changed_since() later finds rows by that stamp.
 */
#include "server/store/store_postgres.h"

#include <libpq-fe.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <map>
#include <utility>

#include "server/store/schema.h"
#include "url/password_mask.h"

namespace lanbeam::server::store {

namespace {

// Each step brings the schema from its index to the next version (schema.h).
constexpr std::array<const char*, SCHEMA_VERSION> MIGRATIONS = {
    R"(CREATE TABLE hosts(
         name TEXT PRIMARY KEY,
         version TEXT NOT NULL,
         first_seen BIGINT NOT NULL,
         last_seen BIGINT NOT NULL,
         last_changed BIGINT NOT NULL,
         source TEXT NOT NULL,
         credential TEXT NOT NULL);
       CREATE TABLE addresses(
         host TEXT NOT NULL REFERENCES hosts(name) ON DELETE CASCADE,
         kind INTEGER NOT NULL,
         address TEXT NOT NULL,
         PRIMARY KEY(host, kind, address));
       CREATE TABLE history(
         id BIGINT GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
         host TEXT NOT NULL,
         at BIGINT NOT NULL,
         kind INTEGER NOT NULL,
         detail TEXT NOT NULL);
       CREATE INDEX history_by_host ON history(host, at);
       CREATE INDEX history_by_time ON history(at);)",
    R"(ALTER TABLE hosts ADD COLUMN revision BIGINT NOT NULL DEFAULT 0,
                        ADD COLUMN touched BIGINT NOT NULL DEFAULT 0;
       UPDATE hosts SET revision = 1, touched = 1;
       CREATE INDEX hosts_by_touched ON hosts(touched);)",
    R"(CREATE TABLE outbox(
         id BIGINT GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
         host TEXT NOT NULL,
         inet TEXT NOT NULL,
         inet6 TEXT NOT NULL);
       CREATE INDEX outbox_by_host ON outbox(host, id);)",
};

// The connection's own time limit when the URL sets none: a server that
// does not answer makes the call unavailable instead of holding the writer.
constexpr const char* CONNECT_TIMEOUT = "5";

using Values = std::vector<std::string>;

// The password of `url` as the library reads it ("" when none).
std::string password_of(const std::string& url) {
  // Stays empty when the library cannot parse the URL, which scrubbed() takes as nothing to mask.
  std::string password;
  PQconninfoOption* options = PQconninfoParse(url.c_str(), nullptr);
  if (options == nullptr) return password;
  for (const PQconninfoOption* option = options; option->keyword != nullptr; ++option) {
    if (std::string_view(option->keyword) == "password" && option->val != nullptr) password = option->val;
  }
  // Frees the strings the options point to, so the password had to be copied into a string of its
  // own before this.
  PQconninfoFree(options);
  return password;
}

// A message of the library's, without its line end, and with the password
// masked should the message ever repeat it.
std::string scrubbed(std::string message, const std::string& url) {
  while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.pop_back();
  // An empty password must be kept out of the loop: searching for an empty text succeeds at every
  // position, so the loop would go on inserting masks without end.
  if (const std::string password = password_of(url); !password.empty()) {
    for (auto at = message.find(password); at != std::string::npos; at = message.find(password, at)) {
      message.replace(at, password.size(), url::PASSWORD_MASK);
      // Continues after the mask just written, so that a password which happens to be part of the
      // mask's own text is not found again and again.
      at += url::PASSWORD_MASK.size();
    }
  }
  return message;
}

// Failures a later attempt may not meet: a lost or refused connection, a
// server short of resources or shutting down, a transaction chosen to yield.
bool is_passing(const PGresult* result) {
  // The SQLSTATE is five characters, the first two naming its class. So 57P01 (the server is
  // shutting down) passes by its class, 40P01 (a deadlock) by its full code, while 23505 (a
  // duplicate key) matches nothing here and counts as lasting.
  const char* state = result != nullptr ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
  if (state == nullptr) return true;  // no answer from the server at all
  const std::string_view code(state);
  return code.starts_with("08") || code.starts_with("53") || code.starts_with("57") || code == "40001" ||
         code == "40P01" || code == "55P03";
}

// A result, cleared when it goes out of scope.
class Result {
 public:
  explicit Result(PGresult* result) : result_(result) {}
  ~Result() { PQclear(result_); }
  // The source is left with null, and PQclear does nothing on null, so a result handed out of
  // run() is freed once.
  Result(Result&& other) noexcept : result_(std::exchange(other.result_, nullptr)) {}
  Result& operator=(Result&&) = delete;

  bool ok() const {
    // The library reports a null result as a fatal error, so asking for its status before the null
    // test is harmless. A statement that returns no rows ends as COMMAND_OK, a SELECT as TUPLES_OK
    // even when it finds none.
    const auto status = PQresultStatus(result_);
    return result_ != nullptr && (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK);
  }
  // Still owned by this object: the pointer must not be cleared by the caller or kept longer than
  // the Result.
  const PGresult* raw() const { return result_; }
  int rows() const { return PQntuples(result_); }
  std::string text(int row, int column) const {
    return std::string(PQgetvalue(result_, row, column), static_cast<std::size_t>(PQgetlength(result_, row, column)));
  }
  std::int64_t integer(int row, int column) const {
    const char* value = PQgetvalue(result_, row, column);
    // Results come as text, so "42" is parsed into 42; a text that does not start with a number,
    // such as the empty one of a NULL, leaves the 0.
    std::int64_t number = 0;
    std::from_chars(value, value + PQgetlength(result_, row, column), number);
    return number;
  }

 private:
  PGresult* result_;
};

// Runs one statement with `values` for its $1, $2, ...: never pasted into
// its text.
std::expected<Result, StoreError> run(PostgresConnection& connection, std::string_view doing, const char* sql,
                                      const Values& values = {}) {
  // May open a new connection when the last one was dropped. Inside a transaction that would run
  // the statement outside it, so the bodies given to in_transaction() return at their first
  // failure instead of running another statement.
  auto conn = connection.get();
  if (!conn) return std::unexpected(conn.error());
  std::vector<const char*> texts;
  texts.reserve(values.size());
  // Only pointers into `values` are collected; they stay good because the call below waits for the
  // answer before returning.
  for (const auto& value : values) texts.push_back(value.c_str());
  // The null type list lets the server infer each parameter's type from the statement, which is
  // why numbers can be sent as text. The final 0 asks for text results, the form Result::integer()
  // parses.
  Result result(PQexecParams(*conn, sql, static_cast<int>(texts.size()), nullptr, texts.data(), nullptr, nullptr, 0));
  if (result.ok()) return result;
  std::string message(doing);
  message += ": ";
  // A result carries its own error text; without one, the connection's last message is all there
  // is.
  message +=
      scrubbed(result.raw() != nullptr ? PQresultErrorMessage(result.raw()) : PQerrorMessage(*conn), connection.url());
  // Has to come after the message was copied: a dead connection is freed here, and the text
  // PQerrorMessage() returns goes with it. The result is separate memory and can still be examined
  // below.
  const bool alive = connection.keep_if_alive();
  return std::unexpected(StoreError{!alive || is_passing(result.raw()), std::move(message)});
}

// Statements without values, several in one text: the schema's steps.
std::expected<void, StoreError> run_script(PostgresConnection& connection, std::string_view doing, const char* sql) {
  auto conn = connection.get();
  if (!conn) return std::unexpected(conn.error());
  // PQexec accepts several statements in one text, which PQexecParams does not. It stops at the
  // first that fails and returns the last result, so one check covers the whole script.
  Result result(PQexec(*conn, sql));
  if (result.ok()) return {};
  std::string message = std::string(doing) + ": " + scrubbed(PQerrorMessage(*conn), connection.url());
  const bool alive = connection.keep_if_alive();
  return std::unexpected(StoreError{!alive || is_passing(result.raw()), std::move(message)});
}

// Runs `body` in one transaction begun with `begin`, rolled back when it
// fails. A lost connection rolls back by itself, and is not made again here.
template <typename Body>
auto in_transaction(PostgresConnection& connection, const char* begin, Body&& body) -> decltype(body()) {
  if (auto begun = run(connection, "beginning a transaction", begin); !begun) return std::unexpected(begun.error());
  // The body reports failure through its returned value, and that alone decides between COMMIT and
  // ROLLBACK. Transactions do not nest, so a body must not call in_transaction() again.
  auto done = body();
  if (done) {
    if (auto committed = run(connection, "committing", "COMMIT"); !committed) {
      done = std::unexpected(committed.error());
    }
  }
  // After an error in a statement PostgreSQL refuses further work until the transaction ends, so
  // without this the connection would be useless to the next call. current() is used rather than
  // get() because a new connection would have nothing to roll back. The original error is what the
  // caller sees, whatever the ROLLBACK returns.
  if (!done && connection.current() != nullptr) PQclear(PQexec(connection.current(), "ROLLBACK"));
  return done;
}

std::string number(std::int64_t value) { return std::to_string(value); }

// Inside a writing transaction: waits for the other writers, then the write
// counter's next value (schema.h).
std::expected<Revision, StoreError> lock_for_writing(PostgresConnection& connection) {
  // Nothing unlocks this by hand: the lock belongs to the transaction and is released when that
  // commits or rolls back. Outside a transaction it would be gone as soon as this statement ended.
  if (auto locked = run(connection, "waiting for the other servers' writes", "SELECT pg_advisory_xact_lock($1, $2)",
                        {number(ADVISORY_LOCK_CLASS), number(WRITE_LOCK)});
      !locked) {
    return std::unexpected(locked.error());
  }
  // Read only after the lock is held, in a statement of its own: at PostgreSQL's default isolation
  // level it then sees what the previous writer committed during the wait. With 41 as the largest
  // `touched` the result is 42; with no hosts it is 1, so that 0 stays free to mean "before any
  // write".
  auto newest = run(connection, "reading the write counter", "SELECT coalesce(max(touched), 0) + 1 FROM hosts");
  if (!newest) return std::unexpected(newest.error());
  return newest->integer(0, 0);
}

std::expected<void, StoreError> bring_schema_up_to_date(PostgresConnection& connection) {
  // Only the masked form goes into the messages below.
  const std::string name = masked_postgres_url(connection.url());
  return in_transaction(connection, "BEGIN", [&]() -> std::expected<void, StoreError> {
    // One server at a time reads and updates the schema; nothing is written
    // before the database is known to be ours.
    if (auto locked = run(connection, "waiting for another server's schema update",
                          "SELECT pg_advisory_xact_lock($1, $2)", {number(ADVISORY_LOCK_CLASS), number(SCHEMA_LOCK)});
        !locked) {
      return std::unexpected(locked.error());
    }
    // Looks the table up in the catalogue instead of just selecting from it, since a failed SELECT
    // would abort the transaction. The count is 0 or 1.
    auto has_version = run(connection, "reading the schema version of " + name,
                           "SELECT count(*) FROM pg_catalog.pg_tables WHERE schemaname = current_schema() AND "
                           "tablename = 'schema_version'");
    if (!has_version) return std::unexpected(has_version.error());
    std::int64_t version = 0;
    if (has_version->integer(0, 0) != 0) {
      auto read = run(connection, "reading the schema version of " + name, "SELECT max(version) FROM schema_version");
      if (!read) return std::unexpected(read.error());
      version = read->integer(0, 0);
    } else {
      // No version table means either an empty database or somebody else's; a single table in the
      // current schema is enough to refuse it.
      auto tables = run(connection, "reading the tables of " + name,
                        "SELECT count(*) FROM pg_catalog.pg_tables WHERE schemaname = current_schema()");
      if (!tables) return std::unexpected(tables.error());
      if (tables->integer(0, 0) != 0)
        return std::unexpected(StoreError{false, name + " holds tables of another program"});
    }
    if (version > SCHEMA_VERSION) {
      return std::unexpected(StoreError{false, name + " has schema version " + std::to_string(version) +
                                                   ", newer than this server's " + std::to_string(SCHEMA_VERSION)});
    }
    // The usual case at start-up; the transaction then ends without a change and lets the schema
    // lock go.
    if (version == SCHEMA_VERSION) return {};
    // The version table is created first, with its single row, so that the UPDATE at the end has a
    // row to change.
    if (version == 0) {
      if (auto made = run_script(connection, "updating the schema of " + name,
                                 "CREATE TABLE schema_version(version INTEGER NOT NULL); "
                                 "INSERT INTO schema_version VALUES(0)");
          !made) {
        return made;
      }
    }
    // The version is also the index of the next step: a database at version 1 runs MIGRATIONS[1]
    // and MIGRATIONS[2], an empty one all three.
    for (auto step = version; step < SCHEMA_VERSION; ++step) {
      if (auto migrated =
              run_script(connection, "updating the schema of " + name, MIGRATIONS[static_cast<std::size_t>(step)]);
          !migrated) {
        return migrated;
      }
    }
    // Stamped in the same transaction as the steps. PostgreSQL rolls back table changes too, so a
    // failure at any point leaves the old tables with the old version, and the next start begins
    // again from there.
    auto stamped = run(connection, "updating the schema of " + name, "UPDATE schema_version SET version = $1",
                       {number(SCHEMA_VERSION)});
    if (!stamped) return std::unexpected(stamped.error());
    return {};
  });
}

}  // namespace

bool is_postgres_url(std::string_view database) {
  return database.starts_with("postgresql://") || database.starts_with("postgres://");
}

std::string masked_postgres_url(std::string_view url) {
  std::string masked = url::mask_url_password(url);
  // A password may also come as a parameter: "?host=/run&password=...".
  const auto query = masked.find('?');
  if (query == std::string::npos) return masked;
  // The search starts at the '?', so a match lies at least one character after it and masked[at -
  // 1] exists. In "?password=abc&port=5" the match is at 1, the value runs from 10 up to 13, and
  // only "abc" is replaced; a value with no '&' after it runs to the end of the text.
  for (auto at = masked.find("password=", query); at != std::string::npos; at = masked.find("password=", at + 1)) {
    const char before = masked[at - 1];
    if (before != '?' && before != '&') continue;
    const auto value = at + std::string_view("password=").size();
    const auto end = std::min(masked.find('&', value), masked.size());
    masked.replace(value, end - value, url::PASSWORD_MASK);
  }
  return masked;
}

PostgresConnection::~PostgresConnection() { PQfinish(conn_); }

std::expected<pg_conn*, StoreError> PostgresConnection::get() {
  // Returned without testing it. A connection that has died is noticed by the statement that fails
  // on it, whose keep_if_alive() drops it, so the call after that one reconnects.
  if (conn_ != nullptr) return conn_;
  // Settings of ours come first: the URL's own override them.
  const std::array<const char*, 5> keywords = {"connect_timeout", "application_name", "client_encoding", "dbname",
                                               nullptr};
  const std::array<const char*, 5> values = {CONNECT_TIMEOUT, "lanbeam-server", "UTF8", url_.c_str(), nullptr};
  // The last argument makes the library expand `dbname` as a whole connection URL instead of
  // taking it as a plain name. Both arrays are matched by position and end with a null.
  PGconn* conn = PQconnectdbParams(keywords.data(), values.data(), 1);
  if (conn == nullptr) return std::unexpected(StoreError{true, "connecting to the database: out of memory"});
  // Even a failed attempt returns an object that must be freed, and its message has to be copied
  // first. conn_ stays null, so the next call tries again.
  if (PQstatus(conn) != CONNECTION_OK) {
    std::string message = "connecting to " + masked_postgres_url(url_) + ": " + scrubbed(PQerrorMessage(conn), url_);
    PQfinish(conn);
    return std::unexpected(StoreError{true, std::move(message)});
  }
  conn_ = conn;
  return conn_;
}

bool PostgresConnection::keep_if_alive() {
  if (conn_ == nullptr) return false;
  // Looks at the state the library already knows, without asking the server. After a mere SQL
  // error it is still OK, and the connection is kept so that in_transaction() can roll back on it.
  if (PQstatus(conn_) == CONNECTION_OK) return true;
  PQfinish(conn_);
  conn_ = nullptr;
  return false;
}

std::expected<std::unique_ptr<PostgresStore>, StoreError> PostgresStore::open(const std::string& url) {
  // The constructor is private, so std::make_unique cannot reach it. When a step below fails, the
  // pointer destroys the store and closes its connection.
  std::unique_ptr<PostgresStore> store(new PostgresStore(url));
  if (auto connected = store->connection_.get(); !connected) return std::unexpected(connected.error());
  if (auto schema = bring_schema_up_to_date(store->connection_); !schema) return std::unexpected(schema.error());
  return store;
}

std::expected<HostsChanged, StoreError> PostgresStore::hosts_changed_since(Revision after) {
  // One snapshot: the hosts and their addresses as of one moment.
  return in_transaction(
      connection_, "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY", [&]() -> std::expected<HostsChanged, StoreError> {
        // Selects by `touched`, not `revision`, so hosts that were only seen again are included.
        // The "C" collation sorts by bytes, whatever the database's locale.
        auto rows = run(connection_, "reading the hosts",
                        "SELECT name, version, first_seen, last_seen, last_changed, source, credential, revision, "
                        "touched FROM hosts WHERE touched > $1 ORDER BY name COLLATE \"C\"",
                        {number(after)});
        if (!rows) return std::unexpected(rows.error());
        // Starts from `after`, so the result never goes back: after 41, rows touched at 42 and 44
        // give 44, and no rows give 41 again. The caller can pass the value to its next call.
        HostsChanged changed{{}, after};
        // Host name to position in changed.hosts, so that each address row below finds its record.
        std::map<std::string, std::size_t, std::less<>> index;
        changed.hosts.reserve(static_cast<std::size_t>(rows->rows()));
        for (int row = 0; row < rows->rows(); ++row) {
          HostRecord& record = changed.hosts.emplace_back();
          record.report.host = rows->text(row, 0);
          record.report.version = rows->text(row, 1);
          record.first_seen = rows->integer(row, 2);
          record.last_seen = rows->integer(row, 3);
          record.last_changed = rows->integer(row, 4);
          record.source = rows->text(row, 5);
          record.credential = rows->text(row, 6);
          record.revision = rows->integer(row, 7);
          changed.revision = std::max(changed.revision, rows->integer(row, 8));
          index.emplace(record.report.host, changed.hosts.size() - 1);
        }
        auto addresses = run(connection_, "reading the addresses",
                             "SELECT a.host, a.kind, a.address FROM addresses a JOIN hosts h ON h.name = a.host "
                             "WHERE h.touched > $1 ORDER BY a.host, a.kind, a.address COLLATE \"C\"",
                             {number(after)});
        if (!addresses) return std::unexpected(addresses.error());
        for (int row = 0; row < addresses->rows(); ++row) {
          const auto found = index.find(addresses->text(row, 0));
          const auto kind = addresses->integer(row, 1);
          // `kind` selects a member through ADDRESS_LISTS, so a number outside its range must be
          // skipped before it is used as an index.
          if (found == index.end() || kind < 0 || kind >= static_cast<std::int64_t>(ADDRESS_LISTS.size())) continue;
          (changed.hosts[found->second].report.*ADDRESS_LISTS[static_cast<std::size_t>(kind)])
              .push_back(addresses->text(row, 2));
        }
        return changed;
      });
}

std::expected<Revision, StoreError> PostgresStore::commit(const std::vector<Change>& changes) {
  return in_transaction(connection_, "BEGIN", [&]() -> std::expected<Revision, StoreError> {
    // Taken before any host is read, so no other writer can change a host between the check and
    // the commit. All the changes of this call share the one revision; an empty list still takes
    // the lock but writes nothing.
    const auto revision = lock_for_writing(connection_);
    if (!revision) return revision;
    for (const auto& change : changes) {
      const HostRecord& r = change.record;
      // The host's row stays locked until the commit: its events were
      // computed against the revision it still holds, or they are refused.
      auto stored =
          run(connection_, "reading a host", "SELECT revision FROM hosts WHERE name = $1 FOR UPDATE", {r.report.host});
      if (!stored) return std::unexpected(stored.error());
      // A host without a row counts as revision 0, which is what a change for a new host is based
      // on. If another server stored that host first, the row's revision is not 0 and the change
      // is refused.
      const Revision found = stored->rows() != 0 ? stored->integer(0, 0) : 0;
      // The second test lets a host appear twice in one commit. Say it is stored at 40 and this
      // commit has 42: the first change, based on 40, writes 42; the next, also based on 40, finds
      // 42, which is this commit's own. A 41 found there would be another server's and ends
      // everything with a conflict.
      if (found != change.based_on && found != *revision) {
        return std::unexpected(StoreError{true, r.report.host + " was changed by another server", true});
      }
      // `first_seen` is missing from the UPDATE part on purpose: a known host keeps its stored
      // one. The row must exist before its addresses, which refer to it by foreign key.
      if (auto host = run(connection_, "storing a host",
                          "INSERT INTO hosts(name, version, first_seen, last_seen, last_changed, source, credential, "
                          "revision, touched) VALUES($1, $2, $3, $4, $5, $6, $7, $8, $8) ON CONFLICT(name) DO UPDATE "
                          "SET version = $2, last_seen = $4, last_changed = $5, source = $6, credential = $7, "
                          "revision = $8, touched = $8",
                          {r.report.host, r.report.version, number(r.first_seen), number(r.last_seen),
                           number(r.last_changed), r.source, r.credential, number(*revision)});
          !host) {
        return std::unexpected(host.error());
      }
      // The stored addresses are replaced as a whole, so those gone from the report disappear.
      // Readers do not see the gap, because it is committed together with the new rows.
      if (auto forget = run(connection_, "storing a host", "DELETE FROM addresses WHERE host = $1", {r.report.host});
          !forget) {
        return std::unexpected(forget.error());
      }
      for (std::size_t kind = 0; kind < ADDRESS_LISTS.size(); ++kind) {
        // An address listed twice under one kind breaks the table's primary key and fails the
        // whole commit.
        for (const auto& text : r.report.*ADDRESS_LISTS[kind]) {
          if (auto address = run(connection_, "storing an address",
                                 "INSERT INTO addresses(host, kind, address) VALUES($1, $2, $3)",
                                 {r.report.host, number(static_cast<std::int64_t>(kind)), text});
              !address) {
            return std::unexpected(address.error());
          }
        }
      }
      for (const auto& e : change.events) {
        // The kind is stored as its number, FirstSeen as 0 up to VersionChanged as 3, so
        // reordering EventKind would change the meaning of rows already written.
        if (auto event = run(connection_, "storing the history",
                             "INSERT INTO history(host, at, kind, detail) VALUES($1, $2, $3, $4)",
                             {e.host, number(e.at), number(static_cast<std::int64_t>(e.kind)), e.detail});
            !event) {
          return std::unexpected(event.error());
        }
      }
      // Written after the write lock, so the entries' ids grow in the order
      // their commits become visible: the publisher never takes a newer entry
      // before an older one of the same host.
      if (change.publish) {
        // A host left without IP addresses still gets an entry, with two empty texts that outbox()
        // reads back as empty lists.
        if (auto entry = run(connection_, "storing a change to publish",
                             "INSERT INTO outbox(host, inet, inet6) VALUES($1, $2, $3)",
                             {r.report.host, outbox_text(r.report.inet), outbox_text(r.report.inet6)});
            !entry) {
          return std::unexpected(entry.error());
        }
      }
    }
    return *revision;
  });
}

std::expected<void, StoreError> PostgresStore::record_seen(const std::vector<Seen>& seen) {
  return in_transaction(connection_, "BEGIN", [&]() -> std::expected<void, StoreError> {
    const auto revision = lock_for_writing(connection_);
    if (!revision) return std::unexpected(revision.error());
    for (const auto& r : seen) {
      // `revision` is left alone, so a commit based on the host's last change is still accepted,
      // while the new `touched` lets other servers pick up the time. The last condition keeps time
      // from running backwards: with 100 stored, a late 90 changes neither time nor source. A host
      // that is not stored matches no row, which is no error.
      if (auto update = run(connection_, "storing when hosts were seen",
                            "UPDATE hosts SET last_seen = $2, source = $3, touched = $4 WHERE name = $1 AND "
                            "last_seen < $2",
                            {r.host, number(r.last_seen), r.source, number(*revision)});
          !update) {
        return std::unexpected(update.error());
      }
    }
    return {};
  });
}

std::expected<std::vector<Event>, StoreError> PostgresStore::history(const std::string& host, std::size_t limit) {
  // Newest first; events of the same second are ordered by id, the later written one first.
  auto rows = run(connection_, "reading the history",
                  "SELECT at, kind, detail FROM history WHERE host = $1 ORDER BY at DESC, id DESC LIMIT $2",
                  {host, number(static_cast<std::int64_t>(limit))});
  if (!rows) return std::unexpected(rows.error());
  std::vector<Event> events;
  events.reserve(static_cast<std::size_t>(rows->rows()));
  for (int row = 0; row < rows->rows(); ++row) {
    events.push_back(
        Event{host, rows->integer(row, 0), static_cast<EventKind>(rows->integer(row, 1)), rows->text(row, 2)});
  }
  return events;
}

std::expected<void, StoreError> PostgresStore::prune(Seconds before) {
  // Strictly older: with `before` 1000, an event at 999 goes and one at 1000 stays. A single
  // statement is a transaction by itself, and the write lock is not needed because history has no
  // part in the counter.
  auto dropped = run(connection_, "dropping old history", "DELETE FROM history WHERE at < $1", {number(before)});
  if (!dropped) return std::unexpected(dropped.error());
  return {};
}

std::expected<std::vector<OutboxEntry>, StoreError> PostgresStore::outbox(std::size_t limit) {
  // Reading removes nothing: entries come back on each call until outbox_done() drops them.
  auto rows =
      run(connection_, "reading the changes to publish",
          "SELECT id, host, inet, inet6 FROM outbox ORDER BY id LIMIT $1", {number(static_cast<std::int64_t>(limit))});
  if (!rows) return std::unexpected(rows.error());
  std::vector<OutboxEntry> entries;
  entries.reserve(static_cast<std::size_t>(rows->rows()));
  for (int row = 0; row < rows->rows(); ++row) {
    entries.push_back(OutboxEntry{rows->integer(row, 0), rows->text(row, 1), outbox_addresses(rows->text(row, 2)),
                                  outbox_addresses(rows->text(row, 3))});
  }
  return entries;
}

std::expected<void, StoreError> PostgresStore::outbox_done(const std::string& host, std::int64_t through) {
  // Bounded by id so that newer changes survive: if the host has entries 5 and 8 and 5 was
  // published, `through` 5 leaves 8 waiting. Finding nothing to drop is a success.
  auto dropped = run(connection_, "dropping published changes", "DELETE FROM outbox WHERE host = $1 AND id <= $2",
                     {host, number(through)});
  if (!dropped) return std::unexpected(dropped.error());
  return {};
}

std::expected<void, StoreError> PostgresStore::outbox_done(const std::vector<Published>& published) {
  return in_transaction(connection_, "BEGIN", [&]() -> std::expected<void, StoreError> {
    for (const auto& p : published) {
      // The single-host overload runs one plain statement on the same connection, so it takes part
      // in this transaction; it must not begin one of its own. The first failure rolls back the
      // drops made before it.
      if (auto dropped = outbox_done(p.host, p.through); !dropped) return dropped;
    }
    return {};
  });
}

}  // namespace lanbeam::server::store
