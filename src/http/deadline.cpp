#include "http/deadline.h"

#include <algorithm>

namespace lanbeam::http {
namespace {

class SteadyClock : public Clock {
 public:
  SteadyTime now() const override { return std::chrono::steady_clock::now(); }
};

}  // namespace

const Clock& steady_clock() {
  static const SteadyClock clock;
  return clock;
}

std::chrono::milliseconds Deadline::remaining() const {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(at - clock->now());
  return left.count() > 0 ? left : std::chrono::milliseconds(0);
}

int Deadline::poll_wait_ms() const { return static_cast<int>(std::min<long long>(remaining().count(), 60'000) + 1); }

}  // namespace lanbeam::http
