// The process-wide logger cannot be removed once installed, so a test that
// installs one in the test process changes every test after it (and a logger
// writing into the test's own objects outlives them). Such a test fails here,
// at its own end, instead of a later test failing for no reason of its own.
// Tests that need records install one in a child (see capturing_logger.h).

#include <gtest/gtest.h>

#include "logging/log.h"

namespace lanbeam::test {
namespace {

class LoggerLeftAlone : public ::testing::EmptyTestEventListener {
  void OnTestEnd(const ::testing::TestInfo&) override {
    // Installing a logger is what turns the maximum level on.
    if (logging::max_level() != logging::Level::Off) {
      ADD_FAILURE() << "this test turned on the process-wide logger of the test process; "
                       "do that in a child process (run_in_child)";
      logging::set_max_level(logging::Level::Off);
    }
  }
};

const bool registered = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new LoggerLeftAlone);
  return true;
}();

}  // namespace
}  // namespace lanbeam::test
