#include "server/inventory/inventory.h"

#include <algorithm>
#include <array>
#include <utility>

#include "logging/log.h"
#include "server/inventory/free_memory.h"
#include "util/thread_name.h"

namespace lanbeam::server::inventory {

namespace {

constexpr std::array<std::pair<std::vector<std::string> intake::Report::*, std::string_view>, 3> ADDRESS_KINDS = {{
    {&intake::Report::inet, "inet"},
    {&intake::Report::inet6, "inet6"},
    {&intake::Report::ether, "ether"},
}};

// History is pruned this often.
constexpr Seconds PRUNE_EVERY = 3600;

// Commits of one batch that met another server's change; a batch that
// conflicts every time is answered as unavailable, and its clients retry.
constexpr int COMMIT_ATTEMPTS = 3;

// The line the log gets for a committed change: "pc1: inet 10.0.0.2 appeared, inet 10.0.0.1 disappeared".
std::string change_text(const std::vector<store::Event>& events) {
  std::string text;
  for (const auto& event : events) {
    if (!text.empty()) text += ", ";
    switch (event.kind) {
      case store::EventKind::FirstSeen:
        text += "first seen";
        break;
      case store::EventKind::AddressAppeared:
        text += event.detail + " appeared";
        break;
      case store::EventKind::AddressDisappeared:
        text += event.detail + " disappeared";
        break;
      case store::EventKind::VersionChanged:
        text += "version " + event.detail;
        break;
    }
  }
  return text;
}

}  // namespace

std::vector<store::Event> events_between(const store::HostRecord* before, const store::HostRecord& after) {
  const std::string& host = after.report.host;
  const Seconds at = after.last_changed;
  std::vector<store::Event> events;
  if (before == nullptr) events.push_back({host, at, store::EventKind::FirstSeen, ""});
  for (const auto& [list, kind] : ADDRESS_KINDS) {
    static const std::vector<std::string> none;
    const auto& old_list = before != nullptr ? before->report.*list : none;
    const auto& new_list = after.report.*list;
    // Both lists are sorted without repeats.
    std::vector<std::string> gone, came;
    std::set_difference(old_list.begin(), old_list.end(), new_list.begin(), new_list.end(), std::back_inserter(gone));
    std::set_difference(new_list.begin(), new_list.end(), old_list.begin(), old_list.end(), std::back_inserter(came));
    for (const auto& address : gone) {
      events.push_back({host, at, store::EventKind::AddressDisappeared, std::string(kind) + " " + address});
    }
    for (const auto& address : came) {
      events.push_back({host, at, store::EventKind::AddressAppeared, std::string(kind) + " " + address});
    }
  }
  if (before != nullptr && before->report.version != after.report.version) {
    events.push_back(
        {host, at, store::EventKind::VersionChanged, before->report.version + " -> " + after.report.version});
  }
  return events;
}

Inventory::Inventory(std::unique_ptr<store::Store> store, Clock now, InventoryOptions options, CommitObserver observer)
    : store_(std::move(store)), now_(std::move(now)), options_(options), observer_(std::move(observer)) {}

std::expected<std::unique_ptr<Inventory>, store::StoreError> Inventory::open(std::unique_ptr<store::Store> store,
                                                                             Clock now, InventoryOptions options,
                                                                             CommitObserver observer) {
  auto hosts = store->hosts_changed_since(0);
  if (!hosts) return std::unexpected(hosts.error());
  std::unique_ptr<Inventory> inventory(new Inventory(std::move(store), std::move(now), options, std::move(observer)));
  for (auto& record : hosts->hosts) {
    Entry entry = entry_of(record);
    entry.stored_seen = record.last_seen;
    inventory->hosts_.emplace(std::move(record.report.host), std::move(entry));
    // Freed as it is packed, so that the next entries reuse its memory
    // instead of adding theirs beside all of the store's records.
    record = {};
  }
  inventory->read_up_to_ = hosts->revision;
  hosts->hosts = {};
  give_back_freed_memory();
  inventory->writer_ = std::thread([raw = inventory.get()] { raw->write_loop(); });
  return inventory;
}

Inventory::~Inventory() { stop(); }

Inventory::Entry Inventory::entry_of(const store::HostRecord& record) {
  return Entry{PackedReport(record.report), record.first_seen, record.last_seen, record.last_changed, 0, record.source,
               record.credential,           record.revision};
}

store::HostRecord Inventory::record_of(const std::string& name, const Entry& entry) {
  return store::HostRecord{
      entry.report.unpack(name), entry.first_seen, entry.last_seen, entry.last_changed, entry.source,
      entry.credential,          entry.revision};
}

void Inventory::report(Sighting sighting, Done done) {
  const Seconds at = now_();
  Outcome outcome = Outcome::Unavailable;
  {
    std::lock_guard lock(mutex_);
    const auto found = hosts_.find(sighting.report.host);
    if (stopping_) {
      // Shutting down: the client tries again later.
    } else if (found != hosts_.end() && found->second.report.same_as(sighting.report)) {
      Entry& entry = found->second;
      entry.last_seen = std::max(entry.last_seen, at);
      entry.source = std::move(sighting.source);
      outcome = Outcome::Unchanged;
    } else if (waiting_.size() < options_.max_waiting) {
      waiting_.push_back(Waiting{std::move(sighting), at, std::move(done)});
      wake_.notify_one();
      return;
    }
  }
  done(outcome);
}

std::vector<store::HostRecord> Inventory::hosts() const {
  std::lock_guard lock(mutex_);
  std::vector<store::HostRecord> records;
  records.reserve(hosts_.size());
  for (const auto& [name, entry] : hosts_) records.push_back(record_of(name, entry));
  return records;
}

std::optional<store::HostRecord> Inventory::host(std::string_view name) const {
  std::lock_guard lock(mutex_);
  const auto found = hosts_.find(name);
  if (found == hosts_.end()) return std::nullopt;
  return record_of(found->first, found->second);
}

HostCounts Inventory::count_hosts(Seconds now, Seconds stale_after) const {
  std::lock_guard lock(mutex_);
  HostCounts counts{hosts_.size(), 0};
  for (const auto& [name, entry] : hosts_) {
    if (now - entry.last_seen > stale_after) ++counts.stale;
  }
  return counts;
}

std::expected<std::vector<store::Event>, store::StoreError> Inventory::history(const std::string& host,
                                                                               std::size_t limit) {
  std::lock_guard lock(store_mutex_);
  return store_->history(host, limit);
}

void Inventory::stop() {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    stopping_ = true;
  }
  wake_.notify_one();
  if (writer_.joinable()) writer_.join();
}

void Inventory::write_loop() {
  set_current_thread_name("writer");
  auto next_flush = std::chrono::steady_clock::now() + options_.seen_flush_interval;
  const bool shared = options_.refresh_interval.count() > 0;
  auto next_refresh = std::chrono::steady_clock::now() + options_.refresh_interval;
  Seconds next_prune = 0;
  for (;;) {
    std::vector<Waiting> batch;
    bool stopping = false;
    {
      std::unique_lock lock(mutex_);
      wake_.wait_until(lock, shared ? std::min(next_flush, next_refresh) : next_flush,
                       [&] { return stopping_ || !waiting_.empty(); });
      // Everything that arrived while the last commit ran goes into this one.
      batch.assign(std::make_move_iterator(waiting_.begin()), std::make_move_iterator(waiting_.end()));
      waiting_.clear();
      stopping = stopping_;
    }
    if (shared && std::chrono::steady_clock::now() >= next_refresh) {
      refresh();
      next_refresh = std::chrono::steady_clock::now() + options_.refresh_interval;
    }
    if (!batch.empty()) commit_batch(batch);
    const auto steady_now = std::chrono::steady_clock::now();
    if (stopping || steady_now >= next_flush) {
      flush_seen();
      // Once a minute is rare enough that the walk over the allocator's
      // arenas costs nothing a report would notice.
      give_back_freed_memory();
      next_flush = steady_now + options_.seen_flush_interval;
    }
    if (const Seconds now = now_(); now >= next_prune) {
      prune();
      next_prune = now + PRUNE_EVERY;
    }
    if (stopping) {
      std::lock_guard lock(mutex_);
      if (waiting_.empty()) return;
    }
  }
}

void Inventory::commit_batch(std::vector<Waiting>& batch) {
  for (int attempt = 1; !commit_once(batch, attempt == COMMIT_ATTEMPTS); ++attempt) {
    // Another server changed one of these hosts: its row is read, and the
    // events are computed again against it.
    if (!refresh()) attempt = COMMIT_ATTEMPTS - 1;  // the next attempt is the last
  }
}

bool Inventory::commit_once(std::vector<Waiting>& batch, bool last_attempt) {
  // Each report is compared with the state before it: the committed one, or
  // an earlier report of the same host in this batch.
  std::map<std::string, store::HostRecord, std::less<>> latest;
  std::vector<store::Change> changes;
  std::vector<Outcome> outcomes;
  outcomes.reserve(batch.size());
  std::size_t new_hosts = 0;
  {
    std::lock_guard lock(mutex_);
    for (const auto& waiting : batch) {
      const std::string& name = waiting.sighting.report.host;
      const store::HostRecord* before = nullptr;
      std::optional<store::HostRecord> committed;
      if (const auto pending = latest.find(name); pending != latest.end()) {
        before = &pending->second;
      } else if (const auto known = hosts_.find(name); known != hosts_.end()) {
        committed = record_of(known->first, known->second);
        before = &*committed;
      }
      if (before != nullptr && before->report == waiting.sighting.report) {
        outcomes.push_back(Outcome::Unchanged);
        continue;
      }
      if (before == nullptr && hosts_.size() + new_hosts >= options_.max_hosts) {
        LB_WARN("not taking the new host {}: the inventory holds its maximum of {} hosts", name, options_.max_hosts);
        outcomes.push_back(Outcome::Unavailable);
        continue;
      }
      if (before == nullptr) ++new_hosts;
      store::HostRecord after;
      after.report = waiting.sighting.report;
      after.first_seen = before != nullptr ? before->first_seen : waiting.at;
      after.last_seen = waiting.at;
      after.last_changed = waiting.at;
      after.source = waiting.sighting.source;
      after.credential = waiting.sighting.credential;
      after.revision = before != nullptr ? before->revision : 0;
      auto events = events_between(before, after);
      latest.insert_or_assign(name, after);
      const store::Revision based_on = after.revision;
      changes.push_back(store::Change{
          .record = std::move(after), .events = std::move(events), .based_on = based_on, .publish = options_.publish});
      outcomes.push_back(Outcome::Changed);
    }
  }
  if (!changes.empty()) {
    const auto started = std::chrono::steady_clock::now();
    std::expected<store::Revision, store::StoreError> committed;
    {
      std::lock_guard lock(store_mutex_);
      committed = store_->commit(changes);
    }
    if (observer_) observer_(std::chrono::steady_clock::now() - started);
    if (!committed && committed.error().conflict && !last_attempt) {
      LB_DEBUG("{}: reading the hosts again", committed.error().message);
      return false;
    }
    store_healthy_ = committed.has_value();
    if (!committed) {
      LB_WARN("could not store {} changed report(s): {}", changes.size(), committed.error().message);
      for (auto& waiting : batch) waiting.done(Outcome::Unavailable);
      return true;
    }
    {
      std::lock_guard lock(mutex_);
      for (auto& change : changes) {
        const Seconds seen = change.record.last_seen;
        auto& entry = hosts_[change.record.report.host];
        // An unchanged report may have been seen since this one arrived.
        const Seconds newest = std::max(entry.last_seen, seen);
        const Seconds stored = std::max(entry.stored_seen, seen);
        entry = entry_of(change.record);
        entry.last_seen = newest;
        entry.stored_seen = stored;
        entry.revision = *committed;
      }
    }
    for (const auto& change : changes) {
      LB_INFO("{} from {}: {}", change.record.report.host, change.record.source, change_text(change.events));
    }
  }
  for (std::size_t i = 0; i < batch.size(); ++i) batch[i].done(outcomes[i]);
  return true;
}

bool Inventory::refresh() {
  std::expected<store::HostsChanged, store::StoreError> changed;
  {
    std::lock_guard lock(store_mutex_);
    changed = store_->hosts_changed_since(read_up_to_);
  }
  // Asked every second: an outage is logged when it starts and when it ends.
  if (!changed) {
    if (!refresh_failing_) LB_WARN("could not read the hosts other servers changed: {}", changed.error().message);
    refresh_failing_ = true;
    return false;
  }
  if (refresh_failing_) LB_INFO("reading the hosts other servers changed again");
  refresh_failing_ = false;
  read_up_to_ = std::max(read_up_to_, changed->revision);
  std::lock_guard lock(mutex_);
  for (auto& record : changed->hosts) take_stored(std::move(record));
  return true;
}

// A stored row replaces a host's record when its report is newer than the
// one in memory; otherwise only a later sighting is taken from it.
void Inventory::take_stored(store::HostRecord record) {
  auto [found, added] = hosts_.try_emplace(record.report.host);
  Entry& entry = found->second;
  entry.stored_seen = std::max(entry.stored_seen, record.last_seen);
  if (added || record.revision > entry.revision) {
    const Seconds seen = std::max(entry.last_seen, record.last_seen);
    const Seconds stored = entry.stored_seen;
    entry = entry_of(record);
    entry.last_seen = seen;
    entry.stored_seen = stored;
  } else if (record.last_seen > entry.last_seen) {
    entry.last_seen = record.last_seen;
    entry.source = std::move(record.source);
  }
}

void Inventory::flush_seen() {
  // Only the name, the time and the source: the rest of a record (its
  // addresses, version, credential) is what the store holds already.
  std::vector<store::Seen> seen;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [name, entry] : hosts_) {
      if (entry.last_seen > entry.stored_seen) seen.push_back({name, entry.last_seen, entry.source});
    }
  }
  if (seen.empty()) return;
  std::expected<void, store::StoreError> stored;
  {
    std::lock_guard lock(store_mutex_);
    stored = store_->record_seen(seen);
  }
  store_healthy_ = stored.has_value();
  if (!stored) {
    LB_WARN("could not store when {} host(s) were last seen: {}", seen.size(), stored.error().message);
    return;
  }
  std::lock_guard lock(mutex_);
  for (const auto& written : seen) {
    const auto found = hosts_.find(written.host);
    if (found != hosts_.end()) found->second.stored_seen = std::max(found->second.stored_seen, written.last_seen);
  }
}

void Inventory::prune() {
  std::expected<void, store::StoreError> pruned;
  {
    std::lock_guard lock(store_mutex_);
    pruned = store_->prune(now_() - options_.history_kept);
  }
  if (!pruned) LB_WARN("could not drop old history: {}", pruned.error().message);
}

}  // namespace lanbeam::server::inventory
