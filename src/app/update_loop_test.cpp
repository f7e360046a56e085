#include "app/update_loop.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "http/http_error.h"
#include "http/socket.h"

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

// The connection a response holds: records when the response lets go of it.
class HeldConnection : public http::Stream {
 public:
  explicit HeldConnection(Journal* journal) : journal_(journal) {}
  ~HeldConnection() override { journal_->events.push_back("release"); }
  std::expected<void, http::HttpError> write_all(std::string_view, const http::Deadline&) override { return {}; }
  std::expected<std::size_t, http::HttpError> read_some(char*, std::size_t, const http::Deadline&) override {
    return 0;
  }
  bool idle_usable() override { return false; }

 private:
  Journal* journal_;
};

CycleOutcome sent(bool report_empty, Journal* holding = nullptr) {
  std::unique_ptr<http::Stream> connection;
  if (holding) connection = std::make_unique<HeldConnection>(holding);
  return CycleOutcome{report_empty, http::Response(http::ResponseHead{}, std::move(connection))};
}

CycleOutcome failed() {
  return CycleOutcome{false, std::unexpected(http::make_error(http::HttpErrorKind::HostNotFound))};
}

TEST(RunCycle, PausesBeforeReleasingTheResponse) {
  Journal journal;
  CycleSteps steps{
      [&] {
        journal.events.push_back("send");
        return sent(false, &journal);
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
        return sent(true, &journal);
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
      [&]() -> std::expected<CycleOutcome, Error> {
        switch (++cycle) {
          case 1:
            return failed();
          case 2:
            return sent(true);
          case 3:
            return sent(false);
          default:
            return std::unexpected(Error{"relative URL without a base"});
        }
      },
      [&](std::uint64_t seconds) { pauses.push_back(seconds); },
  };
  const Error error = run_update_loop(steps, 0);
  EXPECT_EQ(error.message, "relative URL without a base");
  EXPECT_EQ(pauses, (std::vector<std::uint64_t>{60, 60, 0}));
}

}  // namespace
}  // namespace lanbeam::app
