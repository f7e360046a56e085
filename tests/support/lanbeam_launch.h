#pragma once
// The one way tests start the built lanbeam binary.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "support/process.h"
#include "support/test_environment.h"

namespace lanbeam::test {

// How one run is set up:
//   run_lanbeam(LanbeamLaunch({"-i", "0"}).with_env({"HOME=/h"}).with_log_dir(dir.path()))
struct LanbeamLaunch {
  explicit LanbeamLaunch(std::vector<std::string> arguments = {}) : args(std::move(arguments)) {}
  // Added to minimal_env() ("NAME=value").
  LanbeamLaunch& with_env(std::vector<std::string> more);
  // `dir` bound on /lanbeam (where the program keeps its log file) in a
  // private mount namespace. Needs root.
  LanbeamLaunch& with_log_dir(std::string dir, bool read_only = false);
  // Runs inside the named network namespace. Needs root.
  LanbeamLaunch& in_netns(std::string name);
  // Starts lanbeam through `sh -c script`, where "$0" is the binary and "$1"
  // `arg`: for what only a shell sets up (closed descriptors, limits).
  LanbeamLaunch& through_shell(std::string script, std::string arg = "");

  std::vector<std::string> args;  // after the program's name
  std::vector<std::string> env;
  std::optional<std::string> log_dir;
  bool read_only_log_dir = false;
  std::optional<std::string> netns;
  std::optional<std::string> shell_script;
  std::string shell_arg;
};

// What runs: for a finished run (run_lanbeam) or a Child that keeps running.
ProcessOptions lanbeam_process(const LanbeamLaunch& launch);

// Runs to completion, at most `timeout` (see run_process).
ProcessResult run_lanbeam(const LanbeamLaunch& launch, std::chrono::milliseconds timeout = std::chrono::seconds(20));

}  // namespace lanbeam::test
