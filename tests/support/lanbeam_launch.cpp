#include "support/lanbeam_launch.h"

#include <sys/stat.h>

namespace lanbeam::test {

LanbeamLaunch& LanbeamLaunch::with_env(std::vector<std::string> more) {
  env.insert(env.end(), more.begin(), more.end());
  return *this;
}

LanbeamLaunch& LanbeamLaunch::with_log_dir(std::string dir, bool read_only) {
  log_dir = std::move(dir);
  read_only_log_dir = read_only;
  return *this;
}

LanbeamLaunch& LanbeamLaunch::in_netns(std::string name) {
  netns = std::move(name);
  return *this;
}

LanbeamLaunch& LanbeamLaunch::through_shell(std::string script, std::string arg) {
  shell_script = std::move(script);
  shell_arg = std::move(arg);
  return *this;
}

ProcessOptions lanbeam_process(const LanbeamLaunch& launch) {
  std::vector<std::string> argv;
  if (launch.netns) argv = {"ip", "netns", "exec", *launch.netns};
  if (launch.log_dir) {
    // The bind needs a mount point; an empty /lanbeam on the host serves every run.
    mkdir("/lanbeam", 0755);
    const std::string remount = launch.read_only_log_dir ? " && mount -o remount,bind,ro /lanbeam" : "";
    argv.insert(argv.end(), {"unshare", "--mount", "--propagation", "private", "sh", "-c",
                             "mount --bind \"$0\" /lanbeam" + remount + " && exec \"$@\"", *launch.log_dir});
  }
  if (launch.shell_script) {
    argv.insert(argv.end(), {"sh", "-c", *launch.shell_script, lanbeam_binary(), launch.shell_arg});
  } else {
    argv.push_back(lanbeam_binary());
  }
  argv.insert(argv.end(), launch.args.begin(), launch.args.end());
  std::vector<std::string> env = minimal_env();
  env.insert(env.end(), launch.env.begin(), launch.env.end());
  return {std::move(argv), std::move(env), std::nullopt};
}

ProcessResult run_lanbeam(const LanbeamLaunch& launch, std::chrono::milliseconds timeout) {
  return run_process(lanbeam_process(launch), timeout);
}

}  // namespace lanbeam::test
