#include "support/postgres_cluster.h"

#include <fcntl.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>

#include "support/wait_until.h"

namespace lanbeam::test {

namespace {

using namespace std::chrono_literals;

const std::string BIN = "/usr/lib/postgresql/15/bin/";

// `argv` as the cluster's user: postgres when the tests run as root. The
// server also gets SIGQUIT (its immediate stop) should the thread that
// started it, the test process's main thread, die without stopping it.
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
  // Its output goes to a file: a thread reading it would be a second thread
  // in every fork a later test makes.
  const std::vector<std::string> argv =
      as_cluster_user({BIN + "postgres", "-D", data, "-k", dir_.path(), "-c", "listen_addresses=", "-c", "fsync=off",
                       "-c", "full_page_writes=off", "-c", "synchronous_commit=off", "-c", "max_connections=200", "-c",
                       "log_min_messages=warning"});
  const std::string log = dir_.path() + "/server.log";
  std::vector<char*> args, env;
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  const std::vector<std::string> environment = minimal_env();
  for (const auto& entry : environment) env.push_back(const_cast<char*>(entry.c_str()));
  env.push_back(nullptr);
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&files, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&files, 1, 2);
  const int spawned = posix_spawnp(&server_, args[0], &files, nullptr, args.data(), env.data());
  posix_spawn_file_actions_destroy(&files);
  if (spawned != 0) {
    server_ = -1;
    why = "cannot start the PostgreSQL server";
    return false;
  }
  ProcessOptions ready;
  ready.argv = {BIN + "pg_isready", "-q", "-h", dir_.path()};
  ready.env = minimal_env();
  if (!wait_until([&] { return run_process(ready, 5s).status == 0; }, 30s, 50ms)) {
    why = "the PostgreSQL server did not start: " + read_file(log);
    return false;
  }
  return true;
}

PostgresCluster::~PostgresCluster() {
  if (server_ < 0) return;
  // A fast stop: open sessions are ended, then the server exits.
  kill(server_, SIGINT);
  const bool stopped = wait_until([&] { return waitpid(server_, nullptr, WNOHANG) == server_; }, 20s);
  if (!stopped) {
    kill(server_, SIGKILL);
    waitpid(server_, nullptr, 0);
  }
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
