#include "support/death_test_dir.h"

#include "platform/environment.h"
#include "support/process_env.h"

namespace lanbeam::test {

DeathTestDir::DeathTestDir(std::string variable) : variable_(std::move(variable)) {
  if (const auto inherited = platform::process_environment()(variable_)) {
    path_ = *inherited;
    return;
  }
  owned_.emplace();
  path_ = owned_->path();
  set_process_env(variable_, path_);
}

DeathTestDir::~DeathTestDir() {
  if (owned_) set_process_env(variable_, std::nullopt);
}

}  // namespace lanbeam::test
