#pragma once
// A throwaway PostgreSQL server for the tests: a cluster made by initdb in a
// temporary folder, listening only on a Unix socket in that folder, run as
// the unprivileged postgres user when the tests run as root (initdb refuses
// root). One per test process, started on first use and stopped, with its
// folder removed, when the process ends; each test takes a database of its own.

#include <sys/types.h>

#include <memory>
#include <string>

#include "support/process.h"
#include "support/temp_dir.h"

namespace lanbeam::test {

class PostgresCluster {
 public:
  // The process's cluster; nullptr when it cannot start (why in `why`).
  static PostgresCluster* shared(std::string* why = nullptr);
  ~PostgresCluster();
  PostgresCluster(const PostgresCluster&) = delete;
  PostgresCluster& operator=(const PostgresCluster&) = delete;

  // A new, empty database, and the URL the server is given for it.
  std::string create_database();
  // "postgresql://lanbeam@/NAME?host=FOLDER", with `password` in it when given
  // (the cluster trusts its socket, so any password is taken).
  std::string url(const std::string& database, const std::string& password = "") const;
  // Runs `sql` in `database` as the cluster's superuser: status and output
  // (rows unaligned, fields split by "|").
  ProcessResult sql(const std::string& database, const std::string& sql) const;
  const std::string& socket_folder() const { return dir_.path(); }

 private:
  PostgresCluster() = default;
  bool start(std::string& why);

  TempDir dir_;
  pid_t server_ = -1;  // no thread watches it, so that forks see one thread
  int databases_ = 0;
};

// Skips the test when the cluster cannot start.
#define SKIP_UNLESS_POSTGRES(cluster)                                                                   \
  std::string postgres_why_;                                                                            \
  ::lanbeam::test::PostgresCluster* cluster = ::lanbeam::test::PostgresCluster::shared(&postgres_why_); \
  if (cluster == nullptr) GTEST_SKIP() << postgres_why_

}  // namespace lanbeam::test
