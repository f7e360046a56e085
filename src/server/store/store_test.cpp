// The behaviour every engine shares, run against each: SQLite in a file of
// the test's own, PostgreSQL in a database of the test's own on the test
// process's throwaway cluster.
#include "server/store/store.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "server/store/store_postgres.h"
#include "server/store/store_sqlite.h"
#include "support/postgres_cluster.h"
#include "support/temp_dir.h"

namespace lanbeam::server::store {
namespace {

// Opens one engine's database, as often as a test asks ("" when it has none).
using Opener = std::function<std::expected<std::unique_ptr<Store>, StoreError>()>;

struct Engine {
  std::string name;
  // An opener for a new, empty database; nullptr with the reason when the
  // engine cannot run here.
  std::function<Opener(std::string& why)> make;
};

void PrintTo(const Engine& engine, std::ostream* out) { *out << engine.name; }

template <typename Engine>
std::expected<std::unique_ptr<Store>, StoreError> as_store(std::expected<std::unique_ptr<Engine>, StoreError> opened) {
  if (!opened) return std::unexpected(opened.error());
  return std::unique_ptr<Store>(std::move(*opened));
}

const Engine ENGINES[] = {
    {"Sqlite",
     [](std::string&) -> Opener {
       auto dir = std::make_shared<test::TempDir>();
       return [dir] { return as_store(SqliteStore::open(dir->path() + "/lanbeam.db")); };
     }},
    {"Postgres",
     [](std::string& why) -> Opener {
       test::PostgresCluster* cluster = test::PostgresCluster::shared(&why);
       if (cluster == nullptr) return nullptr;
       const std::string database = cluster->create_database();
       if (database.empty()) {
         why = "cannot create a database";
         return nullptr;
       }
       return [url = cluster->url(database)] { return as_store(PostgresStore::open(url)); };
     }},
};

HostRecord record(std::string host, Seconds at, std::vector<std::string> inet) {
  HostRecord r;
  r.report.host = std::move(host);
  r.report.version = "11.0.0";
  r.report.inet = std::move(inet);
  r.report.inet6 = {"2001:db8::1"};
  r.report.ether = {"00:1a:2b:3c:4d:5e"};
  r.first_seen = r.last_seen = r.last_changed = at;
  r.source = "192.0.2.7";
  r.credential = "office";
  return r;
}

class StoreTest : public ::testing::TestWithParam<Engine> {
 protected:
  void SetUp() override {
    std::string why;
    opener_ = GetParam().make(why);
    if (!opener_) GTEST_SKIP() << why;
  }
  // The database opened once more: what a restarted server, or a second
  // server on the same database, sees.
  std::unique_ptr<Store> open() {
    auto store = opener_();
    EXPECT_TRUE(store) << store.error().message;
    return store ? std::move(*store) : nullptr;
  }

  Opener opener_;
};

TEST_P(StoreTest, WhatIsCommittedIsThereAfterReopening) {
  HostRecord pc1 = record("pc1", 100, {"10.0.0.1", "192.0.2.10"});
  const HostRecord pc2 = record("pc2", 110, {});
  {
    auto store = open();
    ASSERT_TRUE(store);
    ASSERT_TRUE(store->commit(
        {{pc1, {{"pc1", 100, EventKind::FirstSeen, ""}}}, {pc2, {{"pc2", 110, EventKind::FirstSeen, ""}}}}));
    pc1.report.inet = {"10.0.0.2"};
    pc1.last_seen = pc1.last_changed = 200;
    const auto first = store->load_hosts();
    ASSERT_TRUE(first);
    ASSERT_TRUE(store->commit({{pc1,
                                {{"pc1", 200, EventKind::AddressDisappeared, "inet 10.0.0.1"},
                                 {"pc1", 200, EventKind::AddressDisappeared, "inet 192.0.2.10"},
                                 {"pc1", 200, EventKind::AddressAppeared, "inet 10.0.0.2"}},
                                (*first)[0].revision}}));
    pc1.last_seen = 300;
    ASSERT_TRUE(store->record_seen({{pc1.report.host, pc1.last_seen, pc1.source}}));
  }
  auto store = open();
  ASSERT_TRUE(store);
  const auto hosts = store->load_hosts();
  ASSERT_TRUE(hosts);
  ASSERT_EQ(hosts->size(), 2u);
  EXPECT_EQ((*hosts)[0].report, pc1.report);
  EXPECT_EQ((*hosts)[0].first_seen, 100);  // a later change keeps the first sighting
  EXPECT_EQ((*hosts)[0].last_changed, 200);
  EXPECT_EQ((*hosts)[0].last_seen, 300);
  EXPECT_EQ((*hosts)[0].source, "192.0.2.7");
  EXPECT_EQ((*hosts)[0].credential, "office");
  EXPECT_EQ((*hosts)[1].report, pc2.report);
  const auto events = store->history("pc1", 10);
  ASSERT_TRUE(events);
  ASSERT_EQ(events->size(), 4u);
  EXPECT_EQ((*events)[0].detail, "inet 10.0.0.2");  // newest first
  EXPECT_EQ((*events)[3].kind, EventKind::FirstSeen);
  EXPECT_EQ(store->history("pc1", 2)->size(), 2u);
  ASSERT_TRUE(store->prune(150));
  EXPECT_EQ(store->history("pc1", 10)->size(), 3u);
  EXPECT_EQ(store->history("pc2", 10)->size(), 0u);
}

// Addresses come back in byte order whatever the database's collation, as
// the report keeps them: a host read back compares equal to its report.
TEST_P(StoreTest, AddressesComeBackInTheReportsOrder) {
  auto store = open();
  ASSERT_TRUE(store);
  HostRecord pc1 = record("pc1", 100, {"10.0.0.1", "10.0.0.10", "10.0.0.9"});
  pc1.report.inet6 = {"2001:db8::A", "2001:db8::a", "fe80::1"};
  pc1.report.ether = {"00:1a:2b:3c:4d:5e", "0a:00:00:00:00:01"};
  ASSERT_TRUE(store->commit({{pc1, {}}}));
  const auto hosts = store->load_hosts();
  ASSERT_TRUE(hosts);
  ASSERT_EQ(hosts->size(), 1u);
  EXPECT_EQ((*hosts)[0].report.inet, pc1.report.inet);
  EXPECT_EQ((*hosts)[0].report.inet6, pc1.report.inet6);
  EXPECT_EQ((*hosts)[0].report.ether, pc1.report.ether);
}

// Two servers on one database: a change computed against a host's older
// revision is refused whole, so that no event is recorded twice.
TEST_P(StoreTest, ACommitAgainstAnOlderRevisionWritesNothing) {
  auto one = open(), other = open();
  ASSERT_TRUE(one && other);
  const HostRecord pc1 = record("pc1", 100, {"10.0.0.1"});
  const auto first = one->commit({{pc1, {{"pc1", 100, EventKind::FirstSeen, ""}}, 0}});
  ASSERT_TRUE(first) << first.error().message;
  EXPECT_GT(*first, 0);

  HostRecord moved = pc1;
  moved.report.inet = {"10.0.0.2"};
  moved.last_seen = moved.last_changed = 200;
  const std::vector<Event> events = {{"pc1", 200, EventKind::AddressAppeared, "inet 10.0.0.2"}};
  const HostRecord pc2 = record("pc2", 200, {});
  // A new host in the same commit is not written either.
  const auto stale = other->commit({{pc2, {{"pc2", 200, EventKind::FirstSeen, ""}}, 0}, {moved, events, 0}});
  ASSERT_FALSE(stale);
  EXPECT_TRUE(stale.error().conflict);
  EXPECT_TRUE(stale.error().unavailable);
  EXPECT_EQ(one->load_hosts()->size(), 1u);
  EXPECT_EQ(one->history("pc1", 10)->size(), 1u);

  // Against the current revision it goes in, and a second change of the same
  // host in that commit builds on the first.
  HostRecord back = moved;
  back.report.inet = {"10.0.0.1"};
  const auto second = other->commit({{moved, events, *first}, {back, {}, *first}});
  ASSERT_TRUE(second) << second.error().message;
  EXPECT_GT(*second, *first);
  const auto again = one->commit({{moved, events, *first}});
  ASSERT_FALSE(again);
  EXPECT_TRUE(again.error().conflict);
  const auto hosts = one->load_hosts();
  ASSERT_TRUE(hosts);
  ASSERT_EQ(hosts->size(), 1u);
  EXPECT_EQ((*hosts)[0].report, back.report);
  EXPECT_EQ((*hosts)[0].revision, *second);
  EXPECT_EQ(one->history("pc1", 10)->size(), 2u);
}

// What another server reads to catch up: each write once, in order, and
// nothing when nothing was written.
TEST_P(StoreTest, HostsChangedSinceARevisionAreWhatWasWrittenAfterIt) {
  auto store = open();
  ASSERT_TRUE(store);
  const auto empty = store->hosts_changed_since(0);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->hosts.empty());
  EXPECT_EQ(empty->revision, 0);

  HostRecord pc1 = record("pc1", 100, {"10.0.0.1"}), pc2 = record("pc2", 100, {});
  const auto made = store->commit({{pc1, {}}, {pc2, {}}});
  ASSERT_TRUE(made);
  const auto all = store->hosts_changed_since(0);
  ASSERT_TRUE(all);
  ASSERT_EQ(all->hosts.size(), 2u);
  EXPECT_EQ(all->revision, *made);
  EXPECT_EQ(all->hosts[1].revision, *made);

  pc2.last_seen = 150;
  pc2.source = "192.0.2.8";
  ASSERT_TRUE(store->record_seen({{pc2.report.host, pc2.last_seen, pc2.source}}));
  const auto seen = store->hosts_changed_since(all->revision);
  ASSERT_TRUE(seen);
  ASSERT_EQ(seen->hosts.size(), 1u);
  EXPECT_EQ(seen->hosts[0].report.host, "pc2");
  EXPECT_EQ(seen->hosts[0].last_seen, 150);
  EXPECT_EQ(seen->hosts[0].source, "192.0.2.8");
  EXPECT_EQ(seen->hosts[0].revision, *made);  // a sighting is no change of the report
  EXPECT_GT(seen->revision, all->revision);

  const auto nothing = store->hosts_changed_since(seen->revision);
  ASSERT_TRUE(nothing);
  EXPECT_TRUE(nothing->hosts.empty());
  EXPECT_EQ(nothing->revision, seen->revision);
}

// A change to publish is written in its commit's transaction: an entry for
// each, with the addresses as committed, kept across a restart until dropped
// per host; a commit that fails part way leaves no entry behind.
TEST_P(StoreTest, TheOutboxIsWrittenInTheCommitsTransactionAndKeptUntilDone) {
  std::int64_t first_id = 0;
  {
    auto store = open();
    ASSERT_TRUE(store);
    HostRecord pc1 = record("pc1", 100, {"10.0.0.1", "192.0.2.10"});
    const auto made =
        store->commit({{.record = pc1, .events = {}, .based_on = 0, .publish = true},
                       {.record = record("pc2", 100, {"10.0.0.2"}), .events = {}, .based_on = 0, .publish = false}});
    ASSERT_TRUE(made) << made.error().message;
    pc1.report.inet = {"10.0.0.3"};
    pc1.report.inet6 = {};
    const auto moved = store->commit({{.record = pc1, .events = {}, .based_on = *made, .publish = true}});
    ASSERT_TRUE(moved) << moved.error().message;
    // pc3 is written before pc1's stale change is refused: neither stays.
    EXPECT_FALSE(
        store->commit({{.record = record("pc3", 200, {"10.0.0.9"}), .events = {}, .based_on = 0, .publish = true},
                       {.record = pc1, .events = {}, .based_on = *made, .publish = true}}));

    const auto entries = store->outbox(10);
    ASSERT_TRUE(entries) << entries.error().message;
    ASSERT_EQ(entries->size(), 2u);
    EXPECT_EQ((*entries)[0].host, "pc1");
    EXPECT_EQ((*entries)[0].inet, (std::vector<std::string>{"10.0.0.1", "192.0.2.10"}));
    EXPECT_EQ((*entries)[0].inet6, (std::vector<std::string>{"2001:db8::1"}));
    EXPECT_EQ((*entries)[1].host, "pc1");
    EXPECT_EQ((*entries)[1].inet, (std::vector<std::string>{"10.0.0.3"}));
    EXPECT_TRUE((*entries)[1].inet6.empty());
    EXPECT_LT((*entries)[0].id, (*entries)[1].id);
    first_id = (*entries)[0].id;
    ASSERT_EQ(store->outbox(1)->size(), 1u);
  }
  auto store = open();
  ASSERT_TRUE(store);
  ASSERT_EQ(store->outbox(10)->size(), 2u) << "kept across a restart";
  ASSERT_TRUE(store->outbox_done("pc2", first_id + 5));
  ASSERT_TRUE(store->outbox_done("pc1", first_id));
  const auto left = store->outbox(10);
  ASSERT_TRUE(left);
  ASSERT_EQ(left->size(), 1u);
  EXPECT_EQ(left->front().inet, (std::vector<std::string>{"10.0.0.3"}));
}

// Many hosts' published entries dropped at once: each host's up to its own
// id, nothing of a host not named, nothing after the id given.
TEST_P(StoreTest, PublishedEntriesOfManyHostsAreDroppedEachThroughItsOwnId) {
  auto store = open();
  ASSERT_TRUE(store);
  Revision revision = 0;
  for (const char* address : {"10.0.0.1", "10.0.0.2"}) {
    std::vector<Change> changes;
    for (const char* host : {"pc1", "pc2", "pc3"}) {
      changes.push_back({.record = record(host, 100, {address}), .events = {}, .based_on = revision, .publish = true});
    }
    const auto made = store->commit(changes);
    ASSERT_TRUE(made) << made.error().message;
    revision = *made;
  }
  const auto entries = store->outbox(10);
  ASSERT_TRUE(entries) << entries.error().message;
  ASSERT_EQ(entries->size(), 6u);
  std::map<std::string, std::vector<std::int64_t>> ids;
  for (const auto& entry : *entries) ids[entry.host].push_back(entry.id);

  const auto dropped = store->outbox_done(std::vector<Published>{{"pc1", ids["pc1"][0]}, {"pc2", ids["pc2"][1]}});
  ASSERT_TRUE(dropped) << dropped.error().message;
  const auto left = store->outbox(10);
  ASSERT_TRUE(left);
  std::vector<std::pair<std::string, std::string>> kept;
  for (const auto& entry : *left) kept.emplace_back(entry.host, entry.inet.front());
  EXPECT_EQ(kept, (std::vector<std::pair<std::string, std::string>>{
                      {"pc3", "10.0.0.1"}, {"pc1", "10.0.0.2"}, {"pc3", "10.0.0.2"}}));
}

INSTANTIATE_TEST_SUITE_P(Engines, StoreTest, ::testing::ValuesIn(ENGINES),
                         [](const ::testing::TestParamInfo<Engine>& info) { return info.param.name; });

}  // namespace
}  // namespace lanbeam::server::store
