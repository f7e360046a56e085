// lanbeam-server on PostgreSQL: the built binary with Database set to a
// database of the test's own on the test process's throwaway cluster.
#include <gtest/gtest.h>

#include <csignal>

#include "support/postgres_cluster.h"
#include "support/server_process.h"
#include "support/temp_dir.h"
#include "support/wait_until.h"

namespace lanbeam::test {
namespace {

using namespace std::chrono_literals;

TEST(ServerOnPostgres, KeepsReportsInTheDatabaseAndNeverLogsItsPassword) {
  SKIP_UNLESS_POSTGRES(cluster);
  const std::string database = cluster->create_database();
  ServerProcess server({{"Auth", "none"}, {"Database", cluster->url(database, "s3cret-pw")}});
  ASSERT_TRUE(server.start()) << server.err();
  EXPECT_EQ(http_get(server.intake_port(), "/update?host=pc1&inet=10.0.0.1&inet=10.0.0.10").body, "ok");
  EXPECT_EQ(cluster->sql(database, "SELECT string_agg(address, ',' ORDER BY address) FROM addresses").out,
            "10.0.0.1,10.0.0.10\n");

  // Restarted, it knows the host from the database: the same report changes nothing.
  server.child().signal(SIGTERM);
  ASSERT_TRUE(server.child().wait_exit(20s));
  ASSERT_TRUE(server.start()) << server.err();
  EXPECT_EQ(http_get(server.intake_port(), "/update?host=pc1&inet=10.0.0.10&inet=10.0.0.1").body, "nochg");
  EXPECT_NE(server.err().find("1 known host(s) in postgresql://lanbeam:****@/" + database), std::string::npos)
      << server.err();
  EXPECT_EQ(server.err().find("s3cret"), std::string::npos) << server.err();
}

TEST(ServerOnPostgres, RefusesToStartWhenTheDatabaseCannotBeReached) {
  TempDir nobody_listens;
  ServerProcess server({{"Database", "postgres://lanbeam:s3cret-pw@/lanbeam?host=" + nobody_listens.path()}});
  EXPECT_FALSE(server.start(20s));
  ASSERT_TRUE(server.child().wait_exit(20s));
  EXPECT_EQ(server.child().status(), 1);
  EXPECT_NE(server.err().find("cannot use the database: connecting to postgres://lanbeam:****@"), std::string::npos)
      << server.err();
  EXPECT_EQ(server.err().find("s3cret"), std::string::npos) << server.err();
}

}  // namespace
}  // namespace lanbeam::test
