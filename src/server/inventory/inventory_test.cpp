/*
 * Drives the inventory through its public calls against a real SQLite file in a temporary
 * directory and checks three views of the result: the answer to each report, the hosts held in
 * memory, and the rows left in the file. A store wrapper between the two can refuse writes or park
 * the writer thread inside a commit, which makes batching and failure repeatable. Time comes from
 * a clock the tests set by hand, so stored times are exact numbers. Opening a second inventory on
 * the same path stands for a restart or for another server, and what the file holds is read back
 * only after the inventory that wrote it has stopped.
 */
#include "server/inventory/inventory.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>

#include "server/store/store_sqlite.h"
#include "support/latch.h"
#include "support/temp_dir.h"
#include "support/wait_until.h"

namespace lanbeam::server::inventory {

// GoogleTest finds this by argument-dependent lookup, so it has to sit in the namespace of
// HostCounts; inside the unnamed namespace below it would not be found and a failed comparison
// would not print the two counts.
void PrintTo(const HostCounts& counts, std::ostream* out) {
  *out << "{known " << counts.known << ", stale " << counts.stale << "}";
}

namespace {

using namespace std::chrono_literals;
using store::EventKind;

// Sets only the host, version and IPv4 addresses. The version has a default so that two calls with
// the same host and addresses make equal reports, and a test that passes another version changes
// exactly that.
intake::Report report(std::string host, std::vector<std::string> inet, std::string version = "11.0.0") {
  intake::Report r;
  r.host = std::move(host);
  r.version = std::move(version);
  r.inet = std::move(inet);
  return r;
}

// The SQLite store, with a switch that makes its commits fail as a full disk
// would, and a gate that can hold the writer inside a commit.
class GuardedStore final : public store::Store {
 public:
  explicit GuardedStore(std::unique_ptr<store::Store> real) : real_(std::move(real)) {}
  // Atomic because the test thread flips it while the writer thread reads it. It refuses commits
  // and last-seen writes only; reads, pruning and outbox calls still reach the real store.
  std::atomic<bool> failing{false};
  // Counts attempts, not successes: it goes up before the commit can be held, refused by the
  // switch or refused by the real store.
  std::atomic<int> commits{0};
  // Not owned, and null for no gate. It must be set before the store is handed to an inventory,
  // whose writer thread reads it without a lock, and the latch must outlive the held commit.
  test::Latch* hold_first_commit = nullptr;
  std::promise<void> first_commit_entered;

  std::expected<store::HostsChanged, store::StoreError> hosts_changed_since(store::Revision after) override {
    return real_->hosts_changed_since(after);
  }
  std::expected<store::Revision, store::StoreError> commit(const std::vector<store::Change>& changes) override {
    // The increment stands first in the condition so that it happens with or without a latch. Only
    // the call that saw 0 goes in, which also keeps the promise from being set twice, as a second
    // set_value would throw.
    if (commits++ == 0 && hold_first_commit != nullptr) {
      first_commit_entered.set_value();
      EXPECT_TRUE(hold_first_commit->wait(10s));
    }
    if (failing) return std::unexpected(store::StoreError{true, "database or disk is full"});
    return real_->commit(changes);
  }
  std::expected<void, store::StoreError> record_seen(const std::vector<store::Seen>& seen) override {
    if (failing) return std::unexpected(store::StoreError{true, "database or disk is full"});
    return real_->record_seen(seen);
  }
  std::expected<std::vector<store::Event>, store::StoreError> history(const std::string& host,
                                                                      std::size_t limit) override {
    return real_->history(host, limit);
  }
  std::expected<void, store::StoreError> prune(Seconds before) override { return real_->prune(before); }
  std::expected<std::vector<store::OutboxEntry>, store::StoreError> outbox(std::size_t limit) override {
    return real_->outbox(limit);
  }
  std::expected<void, store::StoreError> outbox_done(const std::string& host, std::int64_t through) override {
    return real_->outbox_done(host, through);
  }

 private:
  std::unique_ptr<store::Store> real_;
};

class InventoryTest : public ::testing::Test {
 protected:
  std::string path() const { return dir_.path() + "/lanbeam.db"; }

  // Each call opens the same database file, so a second call sees what the first one committed.
  std::unique_ptr<Inventory> open(InventoryOptions options = {}) {
    auto sqlite = store::SqliteStore::open(path());
    // The streamed part is evaluated only when the expectation fails, so error() is not called on
    // a result that holds a value.
    EXPECT_TRUE(sqlite) << sqlite.error().message;
    auto guarded = std::make_unique<GuardedStore>(std::move(*sqlite));
    // Taken before ownership moves into the inventory. It refers to the store of the latest open()
    // and may be used only while that inventory lives.
    guarded_ = guarded.get();
    // The clock reads the fixture's atomic, since the inventory may ask for the time on its writer
    // thread as well as on the test's. Capturing `this` needs the inventory to be gone before the
    // fixture, which holds for the locals of a test body.
    auto inventory = Inventory::open(
        std::move(guarded), [this] { return now_.load(); }, options);
    EXPECT_TRUE(inventory);
    return std::move(*inventory);
  }

  // Reports and waits for the answer.
  static Outcome send(Inventory& inventory, intake::Report r, std::string source = "192.0.2.7") {
    // The callback may run on this thread, for an unchanged or refused report, or on the writer's
    // after a commit; the future covers both. The promise is captured by reference, so this frame
    // must stay until the answer has come.
    std::promise<Outcome> answer;
    auto future = answer.get_future();
    inventory.report(Sighting{std::move(r), std::move(source), "office"},
                     [&answer](Outcome outcome) { answer.set_value(outcome); });
    EXPECT_EQ(future.wait_for(10s), std::future_status::ready);
    return future.get();
  }

  // Reads the file through a connection of its own, so it shows what was written and not what an
  // inventory has in memory. Call it after the inventory has stopped, because last-seen times may
  // be unwritten until then.
  std::vector<store::HostRecord> stored_hosts() {
    auto sqlite = store::SqliteStore::open(path());
    EXPECT_TRUE(sqlite);
    auto hosts = (*sqlite)->load_hosts();
    EXPECT_TRUE(hosts);
    return *hosts;
  }

  test::TempDir dir_;
  std::atomic<Seconds> now_{1000};
  GuardedStore* guarded_ = nullptr;
};

TEST_F(InventoryTest, CommitsChangesAndAnswersTheSameReportWithoutWriting) {
  auto inventory = open();
  EXPECT_EQ(send(*inventory, report("pc1", {"10.0.0.1"})), Outcome::Changed);
  now_ = 1060;
  // Only the time and the sender's address differ from the first report. Neither is part of the
  // comparison, so the answer is Unchanged and the commit count below stays at 1.
  EXPECT_EQ(send(*inventory, report("pc1", {"10.0.0.1"}), "192.0.2.8"), Outcome::Unchanged);
  EXPECT_EQ(guarded_->commits, 1);
  now_ = 1120;
  EXPECT_EQ(send(*inventory, report("pc1", {"10.0.0.2"}, "11.1.0")), Outcome::Changed);
  EXPECT_EQ(guarded_->commits, 2);

  const auto seen = inventory->host("pc1");
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->first_seen, 1000);
  EXPECT_EQ(seen->last_changed, 1120);
  const auto history = inventory->history("pc1", 10);
  ASSERT_TRUE(history);
  std::vector<std::pair<EventKind, std::string>> events;
  // The times are left out on purpose: the three newest events come from one commit at 1120, so
  // this also checks that history keeps the order of events within a commit, reversed.
  for (const auto& e : *history) events.emplace_back(e.kind, e.detail);
  // Newest first.
  EXPECT_EQ(events, (std::vector<std::pair<EventKind, std::string>>{
                        {EventKind::VersionChanged, "11.0.0 -> 11.1.0"},
                        {EventKind::AddressAppeared, "inet 10.0.0.2"},
                        {EventKind::AddressDisappeared, "inet 10.0.0.1"},
                        {EventKind::AddressAppeared, "inet 10.0.0.1"},
                        {EventKind::FirstSeen, ""},
                    }));
}

TEST_F(InventoryTest, ChangesReachTheOutboxOnlyWhenPublishing) {
  for (const bool publish : {false, true}) {
    auto inventory = open(InventoryOptions{.publish = publish});
    // Both passes write to one file, so each uses its own host: an entry for pc1 in the outbox
    // could only come from the pass that does not publish.
    const std::string host = publish ? "pc2" : "pc1";
    EXPECT_EQ(send(*inventory, report(host, {"10.0.0.1"})), Outcome::Changed);
    EXPECT_EQ(send(*inventory, report(host, {"10.0.0.1"})), Outcome::Unchanged);
    EXPECT_EQ(send(*inventory, report(host, {"10.0.0.2"})), Outcome::Changed);
    inventory->stop();
  }
  auto sqlite = store::SqliteStore::open(path());
  ASSERT_TRUE(sqlite);
  const auto entries = (*sqlite)->outbox(10);
  ASSERT_TRUE(entries);
  std::vector<std::pair<std::string, std::vector<std::string>>> seen;
  // Three reports of pc2 give two entries: the unchanged one adds none, and the second change does
  // not replace the first.
  for (const auto& entry : *entries) seen.emplace_back(entry.host, entry.inet);
  EXPECT_EQ(seen, (std::vector<std::pair<std::string, std::vector<std::string>>>{{"pc2", {"10.0.0.1"}},
                                                                                 {"pc2", {"10.0.0.2"}}}));
}

TEST_F(InventoryTest, ReportsThatArriveDuringACommitShareTheNextOne) {
  test::Latch hold;
  InventoryOptions options;
  // Built by hand and not with open(), because the latch has to be in place before the writer
  // thread starts.
  auto sqlite = store::SqliteStore::open(path());
  ASSERT_TRUE(sqlite);
  auto guarded = std::make_unique<GuardedStore>(std::move(*sqlite));
  guarded->hold_first_commit = &hold;
  auto entered = guarded->first_commit_entered.get_future();
  GuardedStore* store = guarded.get();
  auto inventory = Inventory::open(
      std::move(guarded), [this] { return now_.load(); }, options);
  ASSERT_TRUE(inventory);

  std::atomic<int> changed{0}, unchanged{0};
  // Runs on the writer thread too, hence the atomic counters. Whatever is not Changed lands in
  // `unchanged`, Unavailable included.
  auto count = [&](Outcome outcome) { ++(outcome == Outcome::Changed ? changed : unchanged); };
  (*inventory)->report(Sighting{report("first", {"10.0.0.1"}), "192.0.2.7", ""}, count);
  // Waits until the writer is inside the first commit. Without this, some of the reports below
  // could join the first batch and the commit count would vary from run to run.
  ASSERT_EQ(entered.wait_for(10s), std::future_status::ready);
  for (int i = 0; i < 50; ++i) {
    (*inventory)->report(Sighting{report("pc" + std::to_string(i), {"10.0.1.1"}), "192.0.2.7", ""}, count);
  }
  // The same host twice in one batch: the second compares with the first.
  (*inventory)->report(Sighting{report("pc0", {"10.0.1.1"}), "192.0.2.7", ""}, count);
  EXPECT_EQ(changed + unchanged, 0);  // nothing is answered before its commit
  hold.release();
  (*inventory)->stop();
  // 51 is "first" plus pc0 to pc49; the one unchanged answer is the repeated pc0. Two commits
  // carry them all: one for "first", one for everything that queued behind it.
  EXPECT_EQ(changed, 51);
  EXPECT_EQ(unchanged, 1);
  EXPECT_EQ(store->commits, 2);
  EXPECT_EQ(stored_hosts().size(), 51u);
}

TEST_F(InventoryTest, AFailedCommitIsAnsweredUnavailableAndTheReportCountsAsNewNextTime) {
  auto inventory = open();
  guarded_->failing = true;
  EXPECT_EQ(send(*inventory, report("pc1", {"10.0.0.1"})), Outcome::Unavailable);
  // Memory must not take a record before its commit succeeds. If it did, the retry below would
  // compare equal and be answered Unchanged, and the host would never reach the store.
  EXPECT_FALSE(inventory->host("pc1"));
  EXPECT_FALSE(inventory->store_healthy());
  guarded_->failing = false;
  EXPECT_EQ(send(*inventory, report("pc1", {"10.0.0.1"})), Outcome::Changed);
  EXPECT_TRUE(inventory->store_healthy());
  inventory->stop();
  ASSERT_EQ(stored_hosts().size(), 1u);
}

TEST_F(InventoryTest, LastSeenTimesOfUnchangedReportsReachTheStore) {
  {
    auto inventory = open();
    EXPECT_EQ(send(*inventory, report("pc1", {"10.0.0.1"})), Outcome::Changed);
    now_ = 1500;
    // This updates the time and the source in memory without a commit; the default flush interval
    // is 60 seconds, so it is the stop at the end of the block that brings them to the file.
    EXPECT_EQ(send(*inventory, report("pc1", {"10.0.0.1"}), "192.0.2.99"), Outcome::Unchanged);
  }  // stopping writes them
  const auto hosts = stored_hosts();
  ASSERT_EQ(hosts.size(), 1u);
  EXPECT_EQ(hosts[0].last_seen, 1500);
  EXPECT_EQ(hosts[0].last_changed, 1000);
  EXPECT_EQ(hosts[0].source, "192.0.2.99");

  // And a restarted server knows the host: the same report changes nothing.
  auto inventory = open();
  EXPECT_EQ(send(*inventory, report("pc1", {"10.0.0.1"})), Outcome::Unchanged);
}

TEST_F(InventoryTest, LastSeenTimesReachTheStoreHostByHost) {
  // Each host's own time and source, whatever its reports did since its last
  // change: a flush that mixed up hosts, or wrote a record's older time over
  // a newer commit, shows here after the restart.
  struct Step {
    Seconds at;
    std::string host, source, inet;
    Outcome outcome;
  };
  // Times ascend, as the clock is set from them. The hosts cover four courses: never seen again,
  // seen again, seen again and then changed, changed and then seen again. For "moved", a late
  // flush of the 1200 sighting would overwrite the commit of 1400.
  const std::vector<Step> steps = {
      {1000, "quiet", "192.0.2.1", "10.0.0.1", Outcome::Changed},
      {1000, "again", "192.0.2.2", "10.0.0.2", Outcome::Changed},
      {1000, "moved", "192.0.2.3", "10.0.0.3", Outcome::Changed},
      {1100, "late", "192.0.2.4", "10.0.0.4", Outcome::Changed},
      {1200, "moved", "192.0.2.30", "10.0.0.3", Outcome::Unchanged},
      {1300, "late", "192.0.2.40", "10.0.0.44", Outcome::Changed},
      {1400, "moved", "192.0.2.31", "10.0.0.33", Outcome::Changed},
      {1500, "again", "192.0.2.20", "10.0.0.2", Outcome::Unchanged},
      {1600, "late", "192.0.2.41", "10.0.0.44", Outcome::Unchanged},
  };
  struct Expected {
    std::string host;
    Seconds last_seen, last_changed;
    std::string source;
  };
  // In order of name, because the rows read back are compared by index.
  const std::vector<Expected> expected = {
      {"again", 1500, 1000, "192.0.2.20"},
      {"late", 1600, 1300, "192.0.2.41"},
      {"moved", 1400, 1400, "192.0.2.31"},
      {"quiet", 1000, 1000, "192.0.2.1"},
  };
  {
    auto inventory = open();
    for (const auto& step : steps) {
      now_ = step.at;
      EXPECT_EQ(send(*inventory, report(step.host, {step.inet}), step.source), step.outcome)
          << step.host << " " << step.at;
    }
  }  // stopping writes the last-seen times
  const auto stored = stored_hosts();
  ASSERT_EQ(stored.size(), expected.size());
  auto inventory = open();
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const auto& want = expected[i];
    SCOPED_TRACE(want.host);
    EXPECT_EQ(stored[i].report.host, want.host);
    EXPECT_EQ(stored[i].last_seen, want.last_seen);
    EXPECT_EQ(stored[i].last_changed, want.last_changed);
    EXPECT_EQ(stored[i].source, want.source);
    const auto known = inventory->host(want.host);
    ASSERT_TRUE(known);
    EXPECT_EQ(known->last_seen, want.last_seen);
    EXPECT_EQ(known->source, want.source);
  }
}

TEST_F(InventoryTest, CountsKnownAndStaleHosts) {
  auto inventory = open();
  EXPECT_EQ(inventory->count_hosts(1000, 600), (HostCounts{0, 0}));
  now_ = 1000;
  send(*inventory, report("pc1", {"10.0.0.1"}));
  send(*inventory, report("pc2", {"10.0.0.2"}));
  now_ = 1400;
  send(*inventory, report("pc3", {"10.0.0.3"}));
  now_ = 1601;
  send(*inventory, report("pc2", {"10.0.0.2"}));  // unchanged: seen again, fresh again
  // The refused pc4 must leave no trace: `known` stays 3 in each case below.
  guarded_->failing = true;
  send(*inventory, report("pc4", {"10.0.0.4"}));  // never committed: not known
  guarded_->failing = false;

  // Stale once not seen for longer than the stale time: pc1 and pc2 were
  // seen at 1000, pc2 again at 1601, pc3 at 1400.
  const struct {
    Seconds now, stale_after;
    HostCounts counts;
  } cases[] = {
      {1600, 600, {3, 0}},     // pc1 exactly 600 s ago: not yet stale
      {1601, 600, {3, 1}},     // pc1
      {2001, 600, {3, 2}},     // pc1, pc3
      {2202, 600, {3, 3}},     // and pc2
      {2202, 100000, {3, 0}},  // a longer stale time
  };
  // A host is stale when now minus last seen exceeds the limit: at 1601, pc1 is 601 s old and
  // counts, while at 1600 it is 600 s old and does not. In that first case pc2 was last seen at
  // 1601, after the time asked about, and has to count as fresh.
  for (const auto& c : cases) {
    EXPECT_EQ(inventory->count_hosts(c.now, c.stale_after), c.counts) << c.now << " " << c.stale_after;
  }
}

TEST_F(InventoryTest, HoldsNoMoreHostsThanItsMaximum) {
  InventoryOptions options;
  options.max_hosts = 2;
  auto inventory = open(options);
  EXPECT_EQ(send(*inventory, report("pc1", {"10.0.0.1"})), Outcome::Changed);
  EXPECT_EQ(send(*inventory, report("pc2", {"10.0.0.2"})), Outcome::Changed);
  EXPECT_EQ(send(*inventory, report("pc3", {"10.0.0.3"})), Outcome::Unavailable);
  EXPECT_FALSE(inventory->host("pc3"));
  // The limit is for new names only; a full inventory goes on committing changes of the hosts it
  // holds.
  EXPECT_EQ(send(*inventory, report("pc2", {"10.0.0.9"})), Outcome::Changed);  // known hosts still change
}

TEST_F(InventoryTest, ReportsAfterStopAreUnavailable) {
  auto inventory = open();
  inventory->stop();
  // The callback has to run even though no writer is left to run it, otherwise send() would wait
  // in vain.
  EXPECT_EQ(send(*inventory, report("pc1", {"10.0.0.1"})), Outcome::Unavailable);
}

// Two servers on one store: one reads the other's changes every 50 ms, the
// other never on its own, so its commit meets a host it has not read yet.
TEST_F(InventoryTest, TwoServersOnOneStoreRecordEachChangeOnce) {
  InventoryOptions reads_often, reads_never;
  reads_often.refresh_interval = 50ms;
  // Not zero, which would declare this server the only writer. A day keeps it in shared mode while
  // no timed refresh falls within the test.
  reads_never.refresh_interval = 24h;
  auto one = open(reads_often);
  auto other = open(reads_never);
  EXPECT_EQ(send(*one, report("pc1", {"10.0.0.1"})), Outcome::Changed);
  now_ = 1060;
  // This server does not know pc1 yet and first takes it for a new host. The store refuses that as
  // a conflict, the rows are read and the change is computed again, so the history below shows an
  // address change and no second FirstSeen.
  EXPECT_EQ(send(*other, report("pc1", {"10.0.0.2"})), Outcome::Changed);
  ASSERT_TRUE(test::wait_until(
      [&] {
        const auto host = one->host("pc1");
        return host && host->report.inet == std::vector<std::string>{"10.0.0.2"};
      },
      10s));
  EXPECT_EQ(one->host("pc1")->first_seen, 1000);
  now_ = 1120;
  EXPECT_EQ(send(*one, report("pc1", {"10.0.0.1"})), Outcome::Changed);
  EXPECT_EQ(send(*one, report("pc2", {"10.0.0.3"})), Outcome::Changed);

  const auto history = one->history("pc1", 10);
  ASSERT_TRUE(history);
  std::vector<std::pair<EventKind, std::string>> events;
  for (const auto& e : *history) events.emplace_back(e.kind, e.detail);
  EXPECT_EQ(events, (std::vector<std::pair<EventKind, std::string>>{
                        {EventKind::AddressAppeared, "inet 10.0.0.1"},
                        {EventKind::AddressDisappeared, "inet 10.0.0.2"},
                        {EventKind::AddressAppeared, "inet 10.0.0.2"},
                        {EventKind::AddressDisappeared, "inet 10.0.0.1"},
                        {EventKind::AddressAppeared, "inet 10.0.0.1"},
                        {EventKind::FirstSeen, ""},
                    }));
  // The other catches up when its commit meets what it has not read.
  EXPECT_EQ(send(*other, report("pc2", {"10.0.0.4"})), Outcome::Changed);
  // The conflict was over pc2, yet pc1 is current as well: catching up reads whatever was written
  // since the last look, not just the host in conflict.
  EXPECT_EQ(other->host("pc1")->report.inet, std::vector<std::string>{"10.0.0.1"});
  EXPECT_EQ(other->history("pc2", 10)->size(), 4u);  // first seen, 10.0.0.3 came, went, 10.0.0.4 came
}

TEST(EventsBetween, NamesWhatAppearedDisappearedAndChanged) {
  store::HostRecord before;
  before.report = report("pc1", {"10.0.0.1", "10.0.0.3"});
  before.report.inet6 = {"2001:db8::1"};
  store::HostRecord after = before;
  after.report.inet = {"10.0.0.2", "10.0.0.3"};
  after.report.inet6 = {};
  after.report.ether = {"00:1a:2b:3c:4d:5e"};
  after.last_changed = 77;
  std::vector<std::string> texts;
  for (const auto& e : events_between(&before, after)) {
    EXPECT_EQ(e.at, 77);
    texts.push_back(std::to_string(static_cast<int>(e.kind)) + " " + e.detail);
  }
  EXPECT_EQ(texts, (std::vector<std::string>{"2 inet 10.0.0.1", "1 inet 10.0.0.2", "2 inet6 2001:db8::1",
                                             "1 ether 00:1a:2b:3c:4d:5e"}));
  const auto first = events_between(nullptr, after);
  ASSERT_FALSE(first.empty());
  EXPECT_EQ(first[0].kind, EventKind::FirstSeen);
  EXPECT_EQ(first.size(), 4u);  // first seen and its three addresses
}

}  // namespace
}  // namespace lanbeam::server::inventory
