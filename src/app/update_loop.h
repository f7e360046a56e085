#pragma once
// The endless loop of update cycles and its pause rule.

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>

#include "app/update_cycle.h"
#include "util/error.h"

namespace lanbeam::app {

// Pause after a cycle whose request failed or whose address report was empty.
inline constexpr std::uint64_t RETRY_INTERVAL_SECS = 60;

// Seconds to pause: the interval after a successful cycle with addresses,
// else RETRY_INTERVAL_SECS.
std::uint64_t choose_pause(bool report_empty, bool request_failed, std::uint64_t interval);

struct CycleSteps {
  // One cycle's collecting and sending (UpdateCycle::run); an error ends the
  // loop.
  std::function<std::expected<CycleOutcome, Error>()> collect_and_send;
  std::function<void(std::uint64_t seconds)> pause;
  // Called just before each pause with its length, to let go of what would
  // otherwise go stale during it; may be empty.
  std::function<void(std::uint64_t seconds)> before_pause = nullptr;
};

// One cycle: collect and send, prepare for the pause, pause, then release
// the cycle's state. Returns the error that ends the program (a bad base
// URL), or nothing to go on.
std::optional<Error> run_cycle(const CycleSteps& steps, std::uint64_t interval);

// Cycles until an error ends them; returns that error.
Error run_update_loop(const CycleSteps& steps, std::uint64_t interval);

}  // namespace lanbeam::app
