#include "app/update_loop.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lanbeam::app {
namespace {

TEST(ChoosePause, TheIntervalOnlyAfterASuccessWithAddressesElseSixtySeconds) {
  const struct {
    bool empty, failed;
    std::uint64_t interval, expected;
  } cases[] = {
      {false, false, 600, 600}, {false, false, 0, 0},   {false, true, 600, 60},
      {false, true, 10, 60},    {true, false, 600, 60}, {true, true, 0, 60},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(choose_pause(c.empty, c.failed, c.interval), c.expected)
        << "empty=" << c.empty << " failed=" << c.failed << " interval=" << c.interval;
  }
}

// Records the order of events: the response must outlive the pause.
struct Journal {
  std::vector<std::string> events;
};

struct HeldResponse {
  Journal* journal;
  ~HeldResponse() { journal->events.push_back("release"); }
};

TEST(RunCycle, PausesBeforeReleasingTheResponse) {
  Journal journal;
  CycleSteps steps{
      [&] {
        journal.events.push_back("send");
        CycleOutcome outcome{CycleOutcome::Kind::Success, false, {}, std::make_shared<HeldResponse>(&journal)};
        return outcome;
      },
      [&](std::uint64_t seconds) { journal.events.push_back("pause " + std::to_string(seconds)); },
  };
  EXPECT_FALSE(run_cycle(steps, 300).has_value());
  EXPECT_EQ(journal.events, (std::vector<std::string>{"send", "pause 300", "release"}));
}

TEST(RunCycle, LetsGoOfStaleStateJustBeforeEachPauseWhileTheResponseIsHeld) {
  Journal journal;
  CycleSteps steps{
      [&] {
        journal.events.push_back("send");
        return CycleOutcome{CycleOutcome::Kind::Failure, false, {}, std::make_shared<HeldResponse>(&journal)};
      },
      [&](std::uint64_t seconds) { journal.events.push_back("pause " + std::to_string(seconds)); },
      [&](std::uint64_t seconds) { journal.events.push_back("before pause " + std::to_string(seconds)); },
  };
  EXPECT_FALSE(run_cycle(steps, 300).has_value());
  EXPECT_EQ(journal.events, (std::vector<std::string>{"send", "before pause 60", "pause 60", "release"}));
}

TEST(RunUpdateLoop, GoesOnAfterFailuresAndEndsOnAUrlError) {
  std::vector<std::uint64_t> pauses;
  int cycle = 0;
  CycleSteps steps{
      [&] {
        ++cycle;
        CycleOutcome outcome;
        if (cycle == 1) outcome.kind = CycleOutcome::Kind::Failure;
        if (cycle == 2) outcome = {CycleOutcome::Kind::Success, true, {}, nullptr};
        if (cycle == 3) outcome = {CycleOutcome::Kind::Success, false, {}, nullptr};
        if (cycle == 4) outcome = {CycleOutcome::Kind::UrlError, false, Error{"relative URL without a base"}, nullptr};
        return outcome;
      },
      [&](std::uint64_t seconds) { pauses.push_back(seconds); },
  };
  const Error error = run_update_loop(steps, 0);
  EXPECT_EQ(error.message, "relative URL without a base");
  EXPECT_EQ(pauses, (std::vector<std::uint64_t>{60, 60, 0}));
}

}  // namespace
}  // namespace lanbeam::app
