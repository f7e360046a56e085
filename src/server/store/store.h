#pragma once
// What the server keeps: each host's latest report and when it was seen, and
// the history of what changed. One interface over the engines (SQLite, the
// embedded default; PostgreSQL when several servers share one database), so
// that the same tests run against each.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "server/intake/report.h"

namespace lanbeam::server::store {

// Seconds since the Unix epoch, UTC.
using Seconds = std::int64_t;
// A value of the store's write counter (schema.h); 0 before the first write.
using Revision = std::int64_t;

struct HostRecord {
  intake::Report report;
  Seconds first_seen = 0, last_seen = 0, last_changed = 0;
  std::string source;      // the address the last report came from
  std::string credential;  // the credential it was made with ("" in open mode)
  Revision revision = 0;   // when its report last changed; 0 for a host not stored
};

enum class EventKind : std::uint8_t { FirstSeen, AddressAppeared, AddressDisappeared, VersionChanged };

struct Event {
  std::string host;
  Seconds at = 0;
  EventKind kind = EventKind::FirstSeen;
  std::string detail;  // "inet 192.0.2.1", "11.0.0 -> 11.1.0", ...
};

// A report that differs from the host's stored one, with the events it makes.
// With `publish`, the same transaction also writes the host's addresses to
// the DNS outbox, so that a change the server acknowledged is never lost on
// its way to the DNS server.
struct Change {
  HostRecord record;
  std::vector<Event> events;
  // The stored revision the events were computed against (0: a new host).
  // Another server on the same database may have changed the host since.
  Revision based_on = 0;
  bool publish = false;
};

// The hosts written after a revision, and the newest revision among them.
struct HostsChanged {
  std::vector<HostRecord> hosts;  // sorted by name
  Revision revision = 0;
};

// One change waiting to be published in DNS: the host's addresses as they
// were committed. `id` grows with every entry written, in the order the
// entries' commits became visible.
struct OutboxEntry {
  std::int64_t id = 0;
  std::string host;
  std::vector<std::string> inet, inet6;
};

// A host's outbox entries up to and including `through`, published.
struct Published {
  std::string host;
  std::int64_t through = 0;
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
// (corrupt, a newer schema) and start-up stops. `conflict`: a commit found a
// host changed since its `based_on` (by another server), and wrote nothing;
// read the changes and compute the events again.
struct StoreError {
  bool unavailable = false;
  std::string message;
  bool conflict = false;
};

class Store {
 public:
  virtual ~Store() = default;
  // The hosts whose rows were written after `after`: every host for 0.
  virtual std::expected<HostsChanged, StoreError> hosts_changed_since(Revision after) = 0;
  // Every known host.
  std::expected<std::vector<HostRecord>, StoreError> load_hosts() {
    auto all = hosts_changed_since(0);
    if (!all) return std::unexpected(std::move(all.error()));
    return std::move(all->hosts);
  }
  // The changes, committed together in one transaction, durable when this
  // returns: only then may their reports be answered. Each host's stored
  // revision must still be its change's `based_on` (or this commit's own, for
  // a host changed twice in it); otherwise nothing is written (a conflict).
  // The revision the changed hosts now carry.
  virtual std::expected<Revision, StoreError> commit(const std::vector<Change>& changes) = 0;
  // The last-seen times and sources of hosts whose reports changed nothing.
  virtual std::expected<void, StoreError> record_seen(const std::vector<Seen>& seen) = 0;
  virtual std::expected<std::vector<Event>, StoreError> history(const std::string& host, std::size_t limit) = 0;
  // Drops history older than `before`.
  virtual std::expected<void, StoreError> prune(Seconds before) = 0;
  // The oldest outbox entries, at most `limit`, in the order they were written.
  virtual std::expected<std::vector<OutboxEntry>, StoreError> outbox(std::size_t limit) = 0;
  // Drops the host's outbox entries up to and including `through`: published.
  virtual std::expected<void, StoreError> outbox_done(const std::string& host, std::int64_t through) = 0;
  // The same for many hosts at once: the engines drop them in one
  // transaction, one sync for an exchange's answers instead of one each,
  // which would also hold the commits of reports off the database. All or
  // none are dropped. This default drops them one by one.
  virtual std::expected<void, StoreError> outbox_done(const std::vector<Published>& published) {
    for (const auto& p : published) {
      if (auto dropped = outbox_done(p.host, p.through); !dropped) return dropped;
    }
    return {};
  }
};

}  // namespace lanbeam::server::store
