// The publisher between a real SQLite store and a real knotd.

#include "server/dns/publisher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>

#include "server/store/store_sqlite.h"
#include "support/knot_server.h"
#include "support/temp_dir.h"
#include "support/test_tsig_key.h"
#include "support/wait_until.h"

namespace lanbeam::server::dns {
namespace {

using namespace std::chrono_literals;
using Strings = std::vector<std::string>;

// The test server and, by default, the publisher are given this same key, so a test that wants a
// refusal has to change one side.
const TsigKey KEY{test::TEST_KEY_NAME, test::TEST_KEY_SECRET};
const std::string& OTHER_SECRET = test::OTHER_KEY_SECRET;

store::HostRecord host(const std::string& name, Seconds seen, Strings inet, Strings inet6 = {}) {
  store::HostRecord r;
  r.report.host = name;
  r.report.version = "11.0.0";
  r.report.inet = std::move(inet);
  r.report.inet6 = std::move(inet6);
  r.first_seen = r.last_seen = r.last_changed = seen;
  return r;
}

class PublisherTest : public testing::Test {
 protected:
  // The writer has its own handle on the database file, separate from the one the publisher gets
  // in start(), so changes reach the publisher only through the file.
  void SetUp() override {
    auto store = store::SqliteStore::open(path());
    ASSERT_TRUE(store) << store.error().message;
    writer_ = std::move(*store);
  }
  void TearDown() override {
    if (publisher_) publisher_->stop();
  }

  std::string path() const { return dir_.path() + "/lanbeam.db"; }

  // Commits the hosts' records as the inventory does, outbox included.
  void commit(std::vector<store::HostRecord> records) {
    // Each change names the revision it is based on, so the stored revisions are read first. A
    // host not stored yet gets the value-initialised revision from the map's operator[].
    const auto stored = writer_->load_hosts();
    ASSERT_TRUE(stored) << stored.error().message;
    std::map<std::string, store::Revision> revisions;
    for (const auto& host : *stored) revisions[host.report.host] = host.revision;
    std::vector<store::Change> changes;
    for (auto& r : records) {
      {
        // The inventory's copy is made here because the record is moved into the change further
        // down. The lock is held only for the map, not during the store's commit.
        std::lock_guard lock(hosts_mutex_);
        hosts_[r.report.host] = r;
      }
      // Read before the change is built: the initialiser moves the record first, and looking up
      // its host name after that would use a moved-from string.
      const store::Revision based_on = revisions[r.report.host];
      changes.push_back({.record = std::move(r), .events = {}, .based_on = based_on, .publish = true});
    }
    ASSERT_TRUE(writer_->commit(changes));
  }
  // Touches only the inventory, so the sighting puts nothing in the outbox. Name a host already
  // committed, since operator[] would otherwise add an empty record.
  void seen(const std::string& name, Seconds at) {
    std::lock_guard lock(hosts_mutex_);
    hosts_[name].last_seen = at;
  }

  // Sets the address, zone and short intervals itself, whatever the caller passed. Of the fields
  // the tests vary, remove_after, reconcile_every and takeover_wait come through as given, and the
  // key does if it has a name.
  void start(PublisherOptions options = {}) {
    options.server = knot_.address();
    options.zone = "lan.example.";
    if (options.key.name.empty()) options.key = KEY;
    options.poll = 20ms;
    options.sweep = 20ms;
    options.first_retry = 50ms;
    options.max_retry = 200ms;
    options.timeout = 2s;
    options.lease_retry = 20ms;
    auto store = store::SqliteStore::open(path());
    ASSERT_TRUE(store) << store.error().message;
    // The callbacks capture the fixture and may run on the publisher's thread while a test changes
    // the same data, so the hosts are read under the mutex and the clock and lease are atomics.
    publisher_ = Publisher::start(
        std::move(*store), options,
        HostSource{[this] {
                     std::lock_guard lock(hosts_mutex_);
                     std::vector<HostSeen> all;
                     for (const auto& [name, r] : hosts_) all.push_back({name, r.last_seen});
                     return all;
                   },
                   [this](const std::string& name) -> std::optional<store::HostRecord> {
                     std::lock_guard lock(hosts_mutex_);
                     const auto found = hosts_.find(name);
                     if (found == hosts_.end()) return std::nullopt;
                     return found->second;
                   }},
        [this] { return now_.load(); },
        [this] {
          // Counted before the flag is read: a check counted after a test changed leads_ is then
          // certain to see the new value. The other order could count an old answer as a new one.
          ++lease_checks_;
          return leads_.load();
        });
  }

  // An update sent by someone else with the key: an earlier leader, or a hand.
  void update_by_hand(const NameUpdate& update) {
    DnsClient other(knot_.address(), 2s);
    auto message = build_update("lan.example.", update, KEY, 4242);
    ASSERT_TRUE(message);
    const std::vector<SignedMessage> messages = {*message};
    // One message was sent, so one answer is expected. It is read together with that message
    // because the signature on a TSIG answer also covers the request's.
    const auto answers = other.exchange(messages);
    ASSERT_TRUE(answers.at(0)) << answers.at(0).error().message;
    const auto rcode = read_answer(*answers.at(0), *message, KEY);
    ASSERT_TRUE(rcode);
    ASSERT_EQ(*rcode, RCODE_NOERROR);
  }
  // Waits until the lease was asked `more` more times: the publisher has
  // seen what `leads_` now says.
  bool lease_asked(int more) {
    // Call it after changing leads_. With a count of 2 or more, the second check also shows that
    // the publisher has moved on from the first one made under the new value.
    const int from = lease_checks_;
    return wait_until([&] { return lease_checks_ >= from + more; }, 10s);
  }

  std::size_t outbox_size() {
    const auto entries = writer_->outbox(100000);
    return entries ? entries->size() : 0;
  }
  // A host the publisher has not met reads as Pending too. A test that must tell the two apart
  // looks at statuses() itself.
  NameState state_of(const std::string& name) {
    const auto statuses = publisher_->statuses();
    const auto found = statuses.find(name);
    return found == statuses.end() ? NameState::Pending : found->second.state;
  }
  // Compares the whole list, so an extra, missing or differently ordered address keeps it waiting,
  // for at most 10 seconds.
  bool answers(const std::string& name, const Strings& inet) {
    return wait_until([&] { return knot_.lookup(name, "A") == inet; }, 10s);
  }
  static bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    return test::wait_until(done, timeout, 20ms);
  }

  // Members are destroyed in reverse order: the publisher goes first, while the hosts, mutex and
  // atomics its callbacks use still exist, and the directory with the database goes last. Keep
  // publisher_ at the end.
  test::TempDir dir_;
  // Holds one record the publisher did not make, www, for the foreign-name test. The server runs
  // only once a test calls its start(), but its address can be asked for before that.
  test::KnotServer knot_{{{"lan.example.", {"www 3600 IN A 192.0.2.80"}}}, KEY.name, KEY.secret};
  std::unique_ptr<store::Store> writer_;
  std::mutex hosts_mutex_;
  std::map<std::string, store::HostRecord> hosts_;
  // Matches the time most hosts here are seen at, so they start with an age of 0 and go stale only
  // when a test moves the clock.
  std::atomic<Seconds> now_{1000};
  std::atomic<bool> leads_{true};
  std::atomic<int> lease_checks_{0};
  std::unique_ptr<Publisher> publisher_;
};

TEST_F(PublisherTest, ChangesMadeWhileTheServerIsDownArriveOnceItIsUpNewestLast) {
  start();
  commit({host("pc1", 1000, {"192.0.2.1"}, {"2001:db8::1", "fe80::1"}), host("pc2", 1000, {"192.0.2.2"})});
  commit({host("pc1", 1001, {"192.0.2.11"})});
  commit({host("pc1", 1002, {"192.0.2.21", "192.0.2.22"}, {"2001:db8::21"})});
  // A failure text on pc1 proves that a round has already tried and failed, so the outbox count
  // below is taken after an attempt and not before it.
  ASSERT_TRUE(wait_until([&] { return !publisher_->statuses()["pc1"].last_error.empty(); }, 10s));
  // Three entries for pc1 and one for pc2: keeping only the newest per host decides what is sent,
  // not what stays stored.
  EXPECT_EQ(outbox_size(), 4u) << "nothing is dropped while the server is down";
  ASSERT_TRUE(knot_.start()) << knot_.err();
  ASSERT_TRUE(answers("pc1.lan.example.", {"192.0.2.21", "192.0.2.22"}));
  EXPECT_EQ(knot_.lookup("pc1.lan.example.", "AAAA"), Strings{"2001:db8::21"});
  ASSERT_TRUE(answers("pc2.lan.example.", {"192.0.2.2"}));
  // An entry is dropped only after the server's answer, so the zone can show the addresses a
  // moment before the outbox is empty.
  ASSERT_TRUE(wait_until([&] { return outbox_size() == 0; }, 10s));
  EXPECT_EQ(state_of("pc1"), NameState::Published);
  EXPECT_EQ(publisher_->statuses()["pc1"].last_error, "");

  // The publisher starting again on the same outbox changes nothing.
  commit({host("pc1", 1003, {"192.0.2.31"}, {"2001:db8::31", "fe80::31"})});
  ASSERT_TRUE(answers("pc1.lan.example.", {"192.0.2.31"}));
  EXPECT_EQ(knot_.lookup("pc1.lan.example.", "AAAA"), Strings{"2001:db8::31"}) << "link-local is never published";
}

TEST_F(PublisherTest, AForeignNameAndAnInvalidOneAreRefusedAndLeftAlone) {
  ASSERT_TRUE(knot_.start()) << knot_.err();
  start();
  // Every label of the long name is 60 bytes and so within DNS's 63, but the whole is not: 4 * 60
  // + 3 dots = 243, and with ".lan.example" 255, over the 253 a name may have without its final
  // dot.
  commit(
      {host("www", 1000, {"192.0.2.1"}),
       host(std::string(60, 'a') + "." + std::string(60, 'b') + "." + std::string(60, 'c') + "." + std::string(60, 'd'),
            1000, {"192.0.2.2"}),
       host("pc1", 1000, {"192.0.2.3"})});
  ASSERT_TRUE(answers("pc1.lan.example.", {"192.0.2.3"}));
  ASSERT_TRUE(wait_until([&] { return outbox_size() == 0; }, 10s)) << "refused changes are not retried";
  EXPECT_EQ(state_of("www"), NameState::Foreign);
  EXPECT_EQ(state_of(std::string(60, 'a') + "." + std::string(60, 'b') + "." + std::string(60, 'c') + "." +
                     std::string(60, 'd')),
            NameState::Invalid);
  EXPECT_EQ(knot_.lookup("www.lan.example.", "A"), Strings{"192.0.2.80"});
  // No TXT record either: the refused name got nothing added beside its own A record.
  EXPECT_EQ(knot_.lookup("www.lan.example.", "TXT"), Strings{});
}

TEST_F(PublisherTest, ARefusedKeyDelaysChangesUntilTheServerTakesItAgain) {
  // Set before the server starts, so it knows the key's name but not the secret the publisher
  // signs with, and answers NOTAUTH.
  knot_.set_key_secret(OTHER_SECRET);
  ASSERT_TRUE(knot_.start()) << knot_.err();
  start();
  commit({host("pc1", 1000, {"192.0.2.1"})});
  ASSERT_TRUE(
      wait_until([&] { return publisher_->statuses()["pc1"].last_error.find("NOTAUTH") != std::string::npos; }, 10s))
      << publisher_->statuses()["pc1"].last_error;
  commit({host("pc1", 1001, {"192.0.2.2"})});
  EXPECT_EQ(knot_.status("pc1.lan.example.", "A"), "NXDOMAIN");
  EXPECT_EQ(outbox_size(), 2u);
  // The server is restarted with the right secret while the same publisher keeps running, so the
  // delivery below comes from its own retries.
  knot_.stop();
  knot_.set_key_secret(KEY.secret);
  ASSERT_TRUE(knot_.start()) << knot_.err();
  ASSERT_TRUE(answers("pc1.lan.example.", {"192.0.2.2"}));
  ASSERT_TRUE(wait_until([&] { return outbox_size() == 0; }, 10s));
}

TEST_F(PublisherTest, AStaleHostLosesItsRecordsAndGetsThemBackWhenSeenAgain) {
  ASSERT_TRUE(knot_.start()) << knot_.err();
  PublisherOptions options;
  options.remove_after = 600;
  start(options);
  commit({host("pc1", 1000, {"192.0.2.1"}), host("pc2", 1000, {"192.0.2.2"})});
  ASSERT_TRUE(answers("pc1.lan.example.", {"192.0.2.1"}));
  ASSERT_TRUE(answers("pc2.lan.example.", {"192.0.2.2"}));
  // This must come before the clock moves, or a sweep in between could find pc2 stale as well. At
  // 1600 pc1 is 1600 - 1000 = 600 old, which reaches remove_after, and pc2 only 1600 - 1500 = 100.
  seen("pc2", 1500);
  now_ = 1600;
  ASSERT_TRUE(wait_until([&] { return knot_.status("pc1.lan.example.", "A") == "NXDOMAIN"; }, 10s));
  EXPECT_EQ(state_of("pc1"), NameState::Removed);
  EXPECT_EQ(knot_.lookup("pc2.lan.example.", "A"), Strings{"192.0.2.2"}) << "seen in time";
  seen("pc1", 1650);  // the same report again: no change, so nothing in the outbox
  ASSERT_TRUE(answers("pc1.lan.example.", {"192.0.2.1"}));
  EXPECT_EQ(state_of("pc1"), NameState::Published);
}

TEST_F(PublisherTest, ReconcilingRepairsNamesChangedOrDeletedBehindItsBack) {
  ASSERT_TRUE(knot_.start()) << knot_.err();
  PublisherOptions options;
  // The default of an hour would outlast the 10 second waits below.
  options.reconcile_every = 1s;
  start(options);
  commit({host("pc1", 1000, {"192.0.2.1"}, {"2001:db8::1"}), host("pc2", 1000, {"192.0.2.2"})});
  ASSERT_TRUE(answers("pc1.lan.example.", {"192.0.2.1"}));
  ASSERT_TRUE(answers("pc2.lan.example.", {"192.0.2.2"}));
  ASSERT_TRUE(wait_until([&] { return outbox_size() == 0; }, 10s));

  // Someone with the key changes one name and deletes the other.
  DnsClient other(knot_.address(), 2s);
  std::vector<SignedMessage> messages;
  // Replace works on pc1 because the publisher created that name and its marker. It lists no IPv6
  // address, which is why the AAAA record is checked again after the repair.
  for (const NameUpdate& update : {NameUpdate{"pc1.lan.example.", UpdateKind::Replace, {"192.0.2.99"}, {}, 60},
                                   NameUpdate{"pc2.lan.example.", UpdateKind::Remove, {}, {}, 60}}) {
    // The two messages go out in one exchange, so each gets its own number, 900 and then 901.
    auto message = build_update("lan.example.", update, KEY, static_cast<std::uint16_t>(900 + messages.size()));
    ASSERT_TRUE(message);
    messages.push_back(*message);
  }
  for (const auto& answer : other.exchange(messages)) ASSERT_TRUE(answer) << answer.error().message;
  ASSERT_EQ(knot_.status("pc2.lan.example.", "A"), "NXDOMAIN");

  ASSERT_TRUE(answers("pc1.lan.example.", {"192.0.2.1"}));
  EXPECT_EQ(knot_.lookup("pc1.lan.example.", "AAAA"), Strings{"2001:db8::1"});
  ASSERT_TRUE(answers("pc2.lan.example.", {"192.0.2.2"}));
  EXPECT_EQ(outbox_size(), 0u) << "repairs need no outbox";

  // Another publisher, with nothing in the outbox, learns the names' state
  // from the zone.
  publisher_->stop();
  // Started with the default hourly comparison and an empty outbox, so the states can only come
  // from the comparison made at the start.
  start();
  ASSERT_TRUE(wait_until(
      [&] { return state_of("pc1") == NameState::Published && state_of("pc2") == NameState::Published; }, 10s));
}

TEST_F(PublisherTest, NothingIsPublishedWithoutTheLease) {
  ASSERT_TRUE(knot_.start()) << knot_.err();
  // Cleared before the publisher starts, so that not even its first round runs with the lease.
  leads_ = false;
  start();
  commit({host("pc1", 1000, {"192.0.2.1"})});
  // The lease is not held: the change waits in the outbox while the lease
  // is asked for again and again.
  ASSERT_TRUE(wait_until([&] { return lease_checks_ >= 5; }, 10s));
  EXPECT_TRUE(publisher_->statuses().empty());
  EXPECT_EQ(outbox_size(), 1u);
  EXPECT_EQ(knot_.status("pc1.lan.example.", "A"), "NXDOMAIN");
  leads_ = true;
  ASSERT_TRUE(answers("pc1.lan.example.", {"192.0.2.1"}));
}

// The last leader may have had an exchange under way when it lost the lease:
// a new leader sends nothing until that could have ended, then publishes.
TEST_F(PublisherTest, ANewLeaderWaitsOutTheLastLeadersExchangeBeforeItPublishes) {
  ASSERT_TRUE(knot_.start()) << knot_.err();
  leads_ = false;
  PublisherOptions options;
  options.takeover_wait = 1500ms;
  start(options);
  commit({host("pc1", 1000, {"192.0.2.1"})});
  ASSERT_TRUE(lease_asked(2));
  // Taken before the lease is granted, so the measured time can only be longer than the
  // publisher's wait and the lower bound holds.
  const auto took = std::chrono::steady_clock::now();
  leads_ = true;
  ASSERT_TRUE(answers("pc1.lan.example.", {"192.0.2.1"}));
  EXPECT_GE(std::chrono::steady_clock::now() - took, 1500ms);
}

// A server that comes to lead knows of the last leader's work only what the
// zone and the store say: its own memory may be a change behind.
TEST_F(PublisherTest, ANewLeaderComparesTheZoneWithTheStoreAndNotWithItsMemory) {
  ASSERT_TRUE(knot_.start()) << knot_.err();
  // Without the lease the publisher leaves both entries in the outbox, where the test can remove
  // them as the last leader would have.
  leads_ = false;
  start();
  commit({host("pc1", 1000, {"192.0.2.1"})});
  commit({host("pc1", 1000, {"192.0.2.2"})});
  // The last leader published the newest change, dropped the outbox and
  // died; this server's memory still holds the change before.
  update_by_hand(NameUpdate{"pc1.lan.example.", UpdateKind::Create, {"192.0.2.2"}, {}, 60});
  const auto entries = writer_->outbox(10);
  ASSERT_TRUE(entries && entries->size() == 2u);
  // Passing the newer entry's id drops the older one too; the count of 1 further down, after pc2's
  // commit, relies on it.
  ASSERT_TRUE(writer_->outbox_done("pc1", entries->back().id));
  {
    std::lock_guard lock(hosts_mutex_);
    hosts_["pc1"] = host("pc1", 1000, {"192.0.2.1"});
  }
  leads_ = true;
  ASSERT_TRUE(wait_until([&] { return state_of("pc1") == NameState::Published; }, 10s));
  EXPECT_EQ(knot_.lookup("pc1.lan.example.", "A"), Strings{"192.0.2.2"}) << "nothing older overwrites the newer";

  // Without the lease nothing is published, not even a repair; with it back,
  // the outbox goes out and the zone is compared at once, long before the
  // next hourly comparison.
  leads_ = false;
  // Waits until a round begun under the lease is over; otherwise it could still publish pc2 or
  // repair pc1.
  ASSERT_TRUE(lease_asked(2));
  commit({host("pc2", 1000, {"192.0.2.3"})});
  update_by_hand(NameUpdate{"pc1.lan.example.", UpdateKind::Replace, {"192.0.2.99"}, {}, 60});
  ASSERT_TRUE(lease_asked(3));
  EXPECT_EQ(outbox_size(), 1u);
  EXPECT_EQ(knot_.status("pc2.lan.example.", "A"), "NXDOMAIN");
  EXPECT_EQ(knot_.lookup("pc1.lan.example.", "A"), Strings{"192.0.2.99"});
  leads_ = true;
  ASSERT_TRUE(answers("pc2.lan.example.", {"192.0.2.3"}));
  ASSERT_TRUE(answers("pc1.lan.example.", {"192.0.2.2"}));
  EXPECT_TRUE(wait_until([&] { return outbox_size() == 0; }, 10s));
}

}  // namespace
}  // namespace lanbeam::server::dns
