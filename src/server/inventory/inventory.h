#pragma once
// The hosts as the server knows them: every host's last committed report in
// memory, so that a report that changes nothing is answered at once without
// touching the disk, and one writer thread that commits the reports that do
// change something. Reports that arrive while a commit runs wait for the next
// one and share its transaction, so a burst of changes costs one sync of the
// disk instead of one each. A report is answered only once its change is
// committed, or as unavailable when it could not be.
//
// Several servers may share one store (PostgreSQL): each reads the rows the
// others wrote every `refresh_interval`, and a commit computed against a
// host that another server changed meanwhile is refused by the store as a
// conflict, read again and computed again, so that the history holds every
// change once.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "server/intake/report.h"
#include "server/inventory/packed_report.h"
#include "server/store/store.h"

namespace lanbeam::server::inventory {

using store::Seconds;

enum class Outcome : std::uint8_t {
  Changed,      // committed
  Unchanged,    // the same as the host's last report
  Unavailable,  // not committed: the store failed, or too many wait for it
};

// One report as it arrived.
struct Sighting {
  intake::Report report;
  std::string source;      // the client's address
  std::string credential;  // the credential's name, "" in open mode
};

struct InventoryOptions {
  // How often last-seen times of unchanged reports reach the store.
  std::chrono::seconds seen_flush_interval{60};
  // History older than this is dropped (checked at start and every hour).
  Seconds history_kept = 90 * 86400;
  // Reports waiting for a commit beyond this are answered as unavailable.
  std::size_t max_waiting = 10000;
  // Hosts kept at most; a report of a new host beyond this is unavailable,
  // so that a client allowed to report any name cannot fill the memory.
  std::size_t max_hosts = 100000;
  // How often the rows other servers wrote are read into memory; zero when
  // this server is the store's only writer.
  std::chrono::milliseconds refresh_interval{0};
  // Whether each committed change also goes to the DNS outbox.
  bool publish = false;
};

// How many hosts the inventory holds, and how many of them are stale: not
// seen for longer than the stale time (the rule the pages show).
struct HostCounts {
  std::size_t known = 0;
  std::size_t stale = 0;
  bool operator==(const HostCounts&) const = default;
};

// What the writer measured, for the metrics.
using CommitObserver = std::function<void(std::chrono::duration<double> took)>;

class Inventory {
 public:
  using Clock = std::function<Seconds()>;
  using Done = std::function<void(Outcome)>;

  // Reads every host from `store` and starts the writer.
  static std::expected<std::unique_ptr<Inventory>, store::StoreError> open(std::unique_ptr<store::Store> store,
                                                                           Clock now, InventoryOptions options,
                                                                           CommitObserver observer = {});
  ~Inventory();
  Inventory(const Inventory&) = delete;
  Inventory& operator=(const Inventory&) = delete;

  // Takes one report. `done` runs once: on this thread for a report that
  // changes nothing (or finds the queue full), on the writer's after the
  // commit otherwise.
  void report(Sighting sighting, Done done);

  // Every host, sorted by name; one host.
  std::vector<store::HostRecord> hosts() const;
  std::optional<store::HostRecord> host(std::string_view name) const;
  // The counts at `now`, read under the lock without copying a record, so
  // that a metrics scrape of a large inventory neither allocates per host
  // nor holds up the reports for long.
  HostCounts count_hosts(Seconds now, Seconds stale_after) const;
  // The host's history, newest first.
  std::expected<std::vector<store::Event>, store::StoreError> history(const std::string& host, std::size_t limit);

  // Whether the store took the writer's last write (a commit or the
  // last-seen times); false from a failure until the next success.
  bool store_healthy() const { return store_healthy_.load(std::memory_order_relaxed); }

  // Answers what waits, writes the last-seen times and stops the writer.
  void stop();

 private:
  struct Waiting {
    Sighting sighting;
    Seconds at;
    Done done;
  };
  // A host's record as memory holds it; its name is the map's key.
  struct Entry {
    PackedReport report;
    Seconds first_seen = 0, last_seen = 0, last_changed = 0;
    Seconds stored_seen = 0;  // the last-seen time the store holds
    std::string source, credential;
    store::Revision revision = 0;  // the stored report's, see HostRecord
  };
  static Entry entry_of(const store::HostRecord& record);
  static store::HostRecord record_of(const std::string& name, const Entry& entry);

  Inventory(std::unique_ptr<store::Store> store, Clock now, InventoryOptions options, CommitObserver observer);
  void write_loop();
  void commit_batch(std::vector<Waiting>& batch);
  // One commit of the batch, its reports answered; false (none answered)
  // when it met another server's change and may be tried again.
  bool commit_once(std::vector<Waiting>& batch, bool last_attempt);
  void flush_seen();
  void prune();
  // Reads what other servers wrote since the last look; false when it failed.
  bool refresh();
  void take_stored(store::HostRecord record);

  std::unique_ptr<store::Store> store_;
  std::mutex store_mutex_;  // the writer and history readers share the store
  Clock now_;
  InventoryOptions options_;
  CommitObserver observer_;

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::map<std::string, Entry, std::less<>> hosts_;
  store::Revision read_up_to_ = 0;  // the writer's: the newest revision read
  bool refresh_failing_ = false;    // the writer's: the last refresh failed
  std::deque<Waiting> waiting_;
  bool stopping_ = false;
  std::atomic<bool> store_healthy_{true};
  std::thread writer_;
};

// The events that lead from `before` (nothing for a new host) to `after`.
std::vector<store::Event> events_between(const store::HostRecord* before, const store::HostRecord& after);

}  // namespace lanbeam::server::inventory
