#include "server/web/time_text.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>

namespace lanbeam::server::web {

std::string utc_iso8601(store::Seconds at) {
  using namespace std::chrono;
  const sys_seconds time{seconds{at}};
  const sys_days day = floor<days>(time);
  const year_month_day date{day};
  const hh_mm_ss clock{time - day};
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", static_cast<int>(date.year()),
                     static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()), clock.hours().count(),
                     clock.minutes().count(), clock.seconds().count());
}

std::string age_text(store::Seconds at, store::Seconds now) {
  const store::Seconds age = now - at;
  if (age <= 0) return "just now";
  if (age < 60) return fmt::format("{} s ago", age);
  if (age < 3600) return fmt::format("{} min ago", age / 60);
  if (age < 86400) return fmt::format("{} h ago", age / 3600);
  return fmt::format("{} d ago", age / 86400);
}

std::vector<const store::Event*> newest_first(const std::vector<store::Event>& history) {
  std::vector<const store::Event*> events;
  events.reserve(history.size());
  for (const store::Event& e : history) events.push_back(&e);
  std::stable_sort(events.begin(), events.end(),
                   [](const store::Event* a, const store::Event* b) { return a->at > b->at; });
  return events;
}

}  // namespace lanbeam::server::web
