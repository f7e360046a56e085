#include "app/update_loop.h"

namespace lanbeam::app {

std::uint64_t choose_pause(bool report_empty, bool request_failed, std::uint64_t interval) {
  return report_empty || request_failed ? RETRY_INTERVAL_SECS : interval;
}

std::optional<Error> run_cycle(const CycleSteps& steps, std::uint64_t interval) {
  std::expected<CycleOutcome, Error> outcome = steps.collect_and_send();
  if (!outcome) return std::move(outcome.error());
  const std::uint64_t pause = choose_pause(outcome->report_empty, !outcome->sent.has_value(), interval);
  if (steps.before_pause) steps.before_pause(pause);
  steps.pause(pause);
  // `outcome` (and the response it holds open) is released only here.
  return std::nullopt;
}

Error run_update_loop(const CycleSteps& steps, std::uint64_t interval) {
  while (true) {
    if (auto error = run_cycle(steps, interval)) return std::move(*error);
  }
}

}  // namespace lanbeam::app
