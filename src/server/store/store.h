#pragma once
// What the server keeps: each host's latest report and when it was seen, and
// the history of what changed. One interface over the engines (SQLite, the
// embedded default; PostgreSQL when several servers share one database), so
// that the same tests run against each.
//
// Draft: the SQLite engine and the writer thread that batches changes into
// one transaction each are the next step.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "server/intake/report.h"

namespace lanbeam::server::store {

// Seconds since the Unix epoch, UTC.
using Seconds = std::int64_t;

struct HostRecord {
  intake::Report report;
  Seconds first_seen = 0, last_seen = 0, last_changed = 0;
  std::string source;      // the address the last report came from
  std::string credential;  // the credential it was made with ("" in open mode)
};

enum class EventKind : std::uint8_t { FirstSeen, AddressAppeared, AddressDisappeared, VersionChanged };

struct Event {
  std::string host;
  Seconds at = 0;
  EventKind kind = EventKind::FirstSeen;
  std::string detail;  // "inet 192.0.2.1", "11.0.0 -> 11.1.0", ...
};

// A report that differs from the host's stored one, with the events it makes.
struct Change {
  HostRecord record;
  std::vector<Event> events;
};

// When a host whose reports changed nothing was last seen, and from where:
// all that the periodic write of last-seen times needs of its record.
struct Seen {
  std::string host;
  Seconds last_seen = 0;
  std::string source;
};

// Why the store could not do what was asked. `unavailable` means the engine
// may recover by itself (a full disk, a lost connection): the server answers
// 503 and the client retries; otherwise the database itself is unfit
// (corrupt, a newer schema) and start-up stops.
struct StoreError {
  bool unavailable = false;
  std::string message;
};

class Store {
 public:
  virtual ~Store() = default;
  // Every known host, read once at start-up into memory.
  virtual std::expected<std::vector<HostRecord>, StoreError> load_hosts() = 0;
  // The changes, committed together in one transaction, durable when this
  // returns: only then may their reports be answered.
  virtual std::expected<void, StoreError> commit(const std::vector<Change>& changes) = 0;
  // The last-seen times and sources of hosts whose reports changed nothing.
  virtual std::expected<void, StoreError> record_seen(const std::vector<Seen>& seen) = 0;
  virtual std::expected<std::vector<Event>, StoreError> history(const std::string& host, std::size_t limit) = 0;
  // Drops history older than `before`.
  virtual std::expected<void, StoreError> prune(Seconds before) = 0;
};

}  // namespace lanbeam::server::store
