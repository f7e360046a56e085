#include "http/connection_pool.h"

#include <gtest/gtest.h>

#include "support/manual_clock.h"
#include "support/scripted_stream.h"

namespace lanbeam::http {
namespace {

using test::ManualClock;
using test::PeerScript;
using test::ScriptedStream;

// A connection that only knows its name and whether it is still usable.
std::unique_ptr<Stream> stream(const std::string& name, bool usable = true) {
  return std::make_unique<ScriptedStream>(PeerScript{.name = name, .idle_usable = usable});
}

std::string name_of(const std::unique_ptr<Stream>& taken) {
  return taken ? static_cast<ScriptedStream&>(*taken).name() : "none";
}

TEST(ConnectionPool, KeepsThreePerServerAndTenInAll) {
  ManualClock clock;
  ConnectionPool pool(clock);
  for (int i = 0; i < 4; ++i) pool.put("a", stream("a" + std::to_string(i)));
  EXPECT_EQ(pool.idle_count(), 3u);
  for (int i = 0; i < 8; ++i) pool.put("s" + std::to_string(i), stream("s" + std::to_string(i)));
  EXPECT_EQ(pool.idle_count(), 10u);
  // The oldest went first: a0 to the per-server limit, a1 to the total.
  EXPECT_EQ(name_of(pool.take("a")), "a3");
  EXPECT_EQ(name_of(pool.take("a")), "a2");
  EXPECT_EQ(name_of(pool.take("a")), "none");
}

TEST(ConnectionPool, DropsConnectionsIdleTooLongOrNoLongerUsable) {
  ManualClock clock;
  ConnectionPool pool(clock);
  pool.put("a", stream("old"));
  clock.advance(std::chrono::seconds(10));
  pool.put("a", stream("young"));
  pool.put("b", stream("closed by peer", false));
  clock.advance(std::chrono::seconds(6));
  EXPECT_EQ(name_of(pool.take("b")), "none");
  EXPECT_EQ(name_of(pool.take("a")), "young");
  EXPECT_EQ(name_of(pool.take("a")), "none");
  EXPECT_EQ(pool.idle_count(), 0u);
}

TEST(ConnectionPool, BeforeAPauseClosesWhatWouldExpireDuringIt) {
  ManualClock clock;
  ConnectionPool pool(clock);
  pool.put("a", stream("old"));
  clock.advance(std::chrono::seconds(10));
  pool.put("b", stream("young"));
  pool.drop_expiring_within(std::chrono::seconds(5));  // "old" would reach exactly 15 s: still allowed
  EXPECT_EQ(pool.idle_count(), 2u);
  pool.drop_expiring_within(std::chrono::seconds(6));
  EXPECT_EQ(pool.idle_count(), 1u);
  EXPECT_EQ(name_of(pool.take("a")), "none");
  pool.put("a", stream("fresh"));
  pool.drop_expiring_within(std::chrono::hours(24 * 365 * 100));
  EXPECT_EQ(pool.idle_count(), 0u);
}

}  // namespace
}  // namespace lanbeam::http
