#pragma once
// The fixture of the log set-up tests. Each death test runs in a freshly
// started copy of the test binary (so no logger is installed yet), which
// re-runs the test body up to the statement; the directory for the files
// both sides read is shared through the environment. Also the check of a
// panic record's shape.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "logging/log_setup.h"
#include "support/death_test_dir.h"
#include "support/log_lines.h"
#include "support/stderr_file.h"

namespace lanbeam::test {

class LogSetupFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    dir_.emplace("LANBEAM_LOGSETUP_TEST_DIR");
  }
  void TearDown() override { dir_.reset(); }

  const std::string& dir() const { return dir_->path(); }
  // Each death test of a loop gets files of its own: the child replays the
  // earlier rounds' checks against their files.
  void start_round(const std::string& name) { round_ = name; }
  std::string log_path() const { return dir() + "/lanbeam" + round_ + ".log"; }
  std::string stderr_path() const { return dir() + "/stderr" + round_; }
  // Points this process's standard error at stderr_path().
  void capture_stderr() const { redirect_stderr_to(stderr_path()); }
  void init_or_exit() const {
    if (auto r = logging::log_init_with_file(log_path().c_str()); !r) {
      std::fprintf(stdout, "log_init failed: %s\n", r.error().message.c_str());
      std::_Exit(3);
    }
  }

 private:
  std::optional<DeathTestDir> dir_;
  std::string round_;
};

// How often `part` stands in `text`.
inline int count_of(const std::string& text, const std::string& part) {
  int n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// A panic record must be the whole of `text`: one stamped Error line with
// `head`, then backtrace entries, nothing else (no default report).
inline void expect_only_panic_record(const std::string& text, const std::string& head) {
  ASSERT_TRUE(starts_with_stamp(text)) << text;
  const std::string plain = without_ansi(without_stamps(text));
  EXPECT_TRUE(plain.starts_with("[ERROR] " + head + "\n  #0 ")) << text;
  const auto lines = split_lines(plain);
  for (std::size_t i = 1; i < lines.size(); ++i) {
    EXPECT_TRUE(lines[i].starts_with("  #" + std::to_string(i - 1) + " ")) << "line " << i << " of\n" << text;
  }
  EXPECT_EQ(count_of(text, "panicked at"), 1) << text;
}

}  // namespace lanbeam::test
