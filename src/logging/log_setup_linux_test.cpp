// What only Linux shows of log set-up: the OS's own wording of a missing
// folder, a console pipe whose reader is gone (write signals ignored), and
// backtraces that name functions and source lines (the Windows build's show
// module offsets).

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "logging/log.h"
#include "logging/log_setup.h"
#include "platform/process_start.h"
#include "support/log_lines.h"
#include "support/log_setup_fixture.h"
#include "support/temp_dir.h"

namespace lanbeam::logging {
namespace {

using LogSetup = test::LogSetupFixture;
using lanbeam::test::read_file;
using test::without_stamps;

constexpr int STOP_LINE = __LINE__ + 1;
[[noreturn]] void stop_with_boom() { fatal_stop("boom"); }

TEST_F(LogSetup, AMissingDirectoryGivesTheOsErrorAndIsNotCreated) {
  const std::string missing = dir() + "/absent";
  const auto result = log_init_with_file((missing + "/lanbeam.log").c_str());
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().message, "No such file or directory (os error 2)");
  EXPECT_FALSE(std::filesystem::exists(missing));
}

TEST_F(LogSetup, AConsoleThatIsGoneCostsItsLinesNotTheProcess) {
  EXPECT_EXIT(
      {
        int fds[2];
        if (pipe(fds) != 0) std::_Exit(4);
        close(fds[0]);
        dup2(fds[1], STDERR_FILENO);
        // As the program does before anything else.
        platform::ignore_write_signals();
        init_or_exit();
        LB_WARN("first");
        LB_WARN("second");
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(without_stamps(read_file(log_path())), "[WARN] first\n[WARN] second\n");
}

TEST_F(LogSetup, AFatalStopBecomesOnePanicRecordInBothSinks) {
  EXPECT_EXIT(
      {
        capture_stderr();
        init_or_exit();
        stop_with_boom();
      },
      ::testing::ExitedWithCode(FATAL_EXIT_STATUS), "");
  const std::string console = read_file(stderr_path());
  const std::string file = read_file(log_path());
  const std::string head =
      "thread 'main' panicked at 'boom': src/logging/log_setup_linux_test.cpp:" + std::to_string(STOP_LINE);
  for (const std::string* text : {&console, &file}) {
    test::expect_only_panic_record(*text, head);
    EXPECT_NE(text->find(" lanbeam::fatal_stop("), std::string::npos) << *text;
    EXPECT_NE(text->find(" at src/util/fatal.cpp:"), std::string::npos) << *text;
  }
  EXPECT_EQ(console.substr(test::STAMP_MASK.size()).find("\x1b[0m\x1b[31m[ERROR] \x1b[0mthread 'main'"), 0u);
  EXPECT_EQ(file.find('\x1b'), std::string::npos);
}

}  // namespace
}  // namespace lanbeam::logging
