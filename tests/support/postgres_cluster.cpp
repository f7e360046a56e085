#include "support/postgres_cluster.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>

namespace lanbeam::test {

namespace {

using namespace std::chrono_literals;

const std::string BIN = "/usr/lib/postgresql/15/bin/";

// `argv` as the cluster's user: postgres when the tests run as root. The
// server also gets SIGQUIT (its immediate stop) should the test process die
// without stopping it.
std::vector<std::string> as_cluster_user(std::vector<std::string> argv) {
  if (geteuid() != 0) return argv;
  std::vector<std::string> wrapped = {"setpriv",        "--reuid=postgres", "--regid=postgres",
                                      "--clear-groups", "--pdeathsig=QUIT", "--"};
  wrapped.insert(wrapped.end(), argv.begin(), argv.end());
  return wrapped;
}

}  // namespace

PostgresCluster* PostgresCluster::shared(std::string* why) {
  // Made once; a forked child (run_in_child) ends without stopping it.
  static const pid_t owner = getpid();
  static std::string failure;
  static std::unique_ptr<PostgresCluster> cluster = [] {
    std::unique_ptr<PostgresCluster> made(new PostgresCluster());
    if (!made->start(failure)) made.reset();
    return made;
  }();
  if (why != nullptr) *why = failure;
  if (getpid() != owner) return nullptr;
  return cluster.get();
}

bool PostgresCluster::start(std::string& why) {
  if (!std::filesystem::exists(BIN + "initdb")) {
    why = "no PostgreSQL in " + BIN;
    return false;
  }
  if (geteuid() == 0) {
    const passwd* user = getpwnam("postgres");
    if (user == nullptr || chown(dir_.path().c_str(), user->pw_uid, user->pw_gid) != 0) {
      why = "no postgres user to run the cluster as";
      return false;
    }
  }
  const std::string data = dir_.path() + "/data";
  // The databases sort text by a language's rules, as most installations
  // do, so that a query that needs byte order must say so.
  ProcessOptions init;
  init.argv = as_cluster_user({BIN + "initdb", "-D", data, "-A", "trust", "-U", "lanbeam", "-E", "UTF8", "--locale=C",
                               "--locale-provider=icu", "--icu-locale=en", "--no-sync"});
  init.env = minimal_env();
  const ProcessResult made = run_process(init, 60s);
  if (made.status != 0) {
    why = "initdb failed: " + made.err;
    return false;
  }
  // No TCP listener; nothing synced (the cluster is thrown away); quiet.
  ProcessOptions server;
  server.argv = as_cluster_user({BIN + "postgres", "-D", data, "-k", dir_.path(), "-c", "listen_addresses=", "-c",
                                 "fsync=off", "-c", "full_page_writes=off", "-c", "synchronous_commit=off", "-c",
                                 "max_connections=200", "-c", "log_min_messages=warning"});
  server.env = minimal_env();
  server_ = std::make_unique<Child>(server);
  if (!server_->wait_stderr("ready to accept connections", 30s)) {
    why = "the PostgreSQL server did not start: " + server_->err();
    server_.reset();
    return false;
  }
  return true;
}

PostgresCluster::~PostgresCluster() {
  if (!server_) return;
  // A fast stop: open sessions are ended, then the server exits.
  server_->signal(SIGINT);
  if (!server_->wait_exit(20s)) server_->kill();
}

std::string PostgresCluster::create_database() {
  const std::string name = "test" + std::to_string(++databases_);
  const ProcessResult made = sql("postgres", "CREATE DATABASE " + name);
  if (made.status != 0) return "";
  return name;
}

std::string PostgresCluster::url(const std::string& database, const std::string& password) const {
  return "postgresql://lanbeam" + (password.empty() ? "" : ":" + password) + "@/" + database + "?host=" + dir_.path();
}

ProcessResult PostgresCluster::sql(const std::string& database, const std::string& sql) const {
  ProcessOptions psql;
  psql.argv = {BIN + "psql", "-X", "-q", "-A", "-t", "-v", "ON_ERROR_STOP=1", "-d", url(database), "-c", sql};
  psql.env = minimal_env();
  return run_process(psql, 30s);
}

}  // namespace lanbeam::test
