#include "logging/log_settings.h"

#include <gtest/gtest.h>

namespace lanbeam::logging {
namespace {

TEST(TimeOffset, AcceptsUnderTwentySixHours) {
  EXPECT_TRUE(TimeOffset::from_seconds(93599).has_value());
  EXPECT_TRUE(TimeOffset::from_seconds(-93599).has_value());
  EXPECT_FALSE(TimeOffset::from_seconds(93600).has_value());
  EXPECT_FALSE(TimeOffset::from_seconds(-93600).has_value());
  const TimeOffset offset = *TimeOffset::from_seconds(-(5 * 3600 + 30 * 60 + 15));
  EXPECT_EQ(offset.hours, -5);
  EXPECT_EQ(offset.minutes, -30);
  EXPECT_EQ(offset.seconds, -15);
  EXPECT_EQ(offset.total_seconds(), -(5 * 3600 + 30 * 60 + 15));
}

}  // namespace
}  // namespace lanbeam::logging
