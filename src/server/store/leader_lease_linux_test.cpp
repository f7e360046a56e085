// The leader lease on a real PostgreSQL: one holder among several, and the
// lease free again as soon as its holder's process or connection is gone.
#include "server/store/leader_lease.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include "support/postgres_cluster.h"
#include "support/wait_until.h"

namespace lanbeam::server::store {
namespace {

using namespace std::chrono_literals;

bool takes(LeaderLease& lease) {
  const auto taken = lease.try_take();
  return taken && *taken;
}

TEST(LeaderLease, OneOfTwoHoldersLeadsAndTheOtherTakesOverWhenItsProcessIsKilled) {
  SKIP_UNLESS_POSTGRES(cluster);
  const std::string url = cluster->url(cluster->create_database());
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  // The first holder is a process of its own, killed as kill -9 would.
  const pid_t holder = fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    close(ready[0]);
    auto lease = postgres_leader_lease(url);
    const char taken = takes(*lease) && lease->held() ? '1' : '0';
    if (write(ready[1], &taken, 1) != 1) _exit(1);
    for (;;) pause();
  }
  close(ready[1]);
  struct Reaper {
    pid_t pid;
    ~Reaper() {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  } reaper{holder};
  pollfd wait_for{ready[0], POLLIN, 0};
  char taken = 0;
  ASSERT_EQ(poll(&wait_for, 1, 20000), 1);
  ASSERT_EQ(read(ready[0], &taken, 1), 1);
  close(ready[0]);
  ASSERT_EQ(taken, '1');

  auto lease = postgres_leader_lease(url);
  auto second = postgres_leader_lease(url);
  EXPECT_FALSE(takes(*lease));
  EXPECT_FALSE(lease->held());
  ASSERT_EQ(kill(holder, SIGKILL), 0);
  EXPECT_TRUE(test::wait_until([&] { return takes(*lease); }, 10s, 50ms));
  EXPECT_TRUE(lease->held());
  EXPECT_TRUE(takes(*lease)) << "a holder that asks again still leads";
  EXPECT_FALSE(takes(*second));
}

TEST(LeaderLease, AHolderThatLosesItsConnectionNoLongerLeads) {
  SKIP_UNLESS_POSTGRES(cluster);
  const std::string database = cluster->create_database();
  auto lease = postgres_leader_lease(cluster->url(database));
  auto other = postgres_leader_lease(cluster->url(database));
  ASSERT_TRUE(takes(*lease));
  ASSERT_EQ(
      cluster
          ->sql("postgres", "SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = '" + database + "'")
          .status,
      0);
  // The lock went with the connection: whoever asks first takes it.
  EXPECT_TRUE(test::wait_until([&] { return takes(*other); }, 10s, 50ms));
  const auto lost = lease->try_take();
  EXPECT_FALSE(lost && *lost);
  EXPECT_FALSE(lease->held());
  EXPECT_FALSE(takes(*lease)) << "taken again while the other holds it";
}

}  // namespace
}  // namespace lanbeam::server::store
