#include "server/web/time_text.h"

#include <gtest/gtest.h>

namespace lanbeam::server::web {
namespace {

TEST(TimeText, Iso8601InUtc) {
  struct Case {
    store::Seconds at;
    std::string_view text;
  };
  const Case cases[] = {
      {0, "1970-01-01T00:00:00Z"},          {-1, "1969-12-31T23:59:59Z"},         {951868799, "2000-02-29T23:59:59Z"},
      {1797469323, "2026-12-17T01:02:03Z"}, {4107542400, "2100-03-01T00:00:00Z"},
  };
  for (const Case& c : cases) EXPECT_EQ(utc_iso8601(c.at), c.text) << c.at;
}

TEST(TimeText, AgeFloorsToTheLargestWholeUnit) {
  constexpr store::Seconds NOW = 1797469323;
  struct Case {
    store::Seconds age;
    std::string_view text;
  };
  const Case cases[] = {
      {-30, "just now"}, {0, "just now"},     {1, "1 s ago"},     {59, "59 s ago"},
      {60, "1 min ago"}, {179, "2 min ago"},  {180, "3 min ago"}, {3599, "59 min ago"},
      {3600, "1 h ago"}, {86399, "23 h ago"}, {86400, "1 d ago"}, {400 * 86400 + 5, "400 d ago"},
  };
  for (const Case& c : cases) EXPECT_EQ(age_text(NOW - c.age, NOW), c.text) << c.age;
}

TEST(TimeText, StaleOnlyAfterTheWholeStalePeriod) {
  store::HostRecord host;
  host.last_seen = 1000;
  EXPECT_FALSE(is_stale(host, 1000 + 1800, 1800));
  EXPECT_TRUE(is_stale(host, 1000 + 1801, 1800));
  EXPECT_FALSE(is_stale(host, 900, 1800));  // seen "after" now: a clock stepped back
}

TEST(TimeText, NewestFirstKeepsTheOrderWithinOneSecond) {
  const std::vector<store::Event> history = {
      {"pc1", 10, store::EventKind::FirstSeen, "a"},
      {"pc1", 30, store::EventKind::AddressAppeared, "b"},
      {"pc1", 20, store::EventKind::AddressAppeared, "c"},
      {"pc1", 30, store::EventKind::AddressDisappeared, "d"},
  };
  std::string order;
  for (const store::Event* e : newest_first(history)) order += e->detail;
  EXPECT_EQ(order, "bdca");
}

}  // namespace
}  // namespace lanbeam::server::web
