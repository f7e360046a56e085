#include "app/error_report.h"

#include <gtest/gtest.h>

namespace lanbeam::app {
namespace {

TEST(ErrorReport, WritesTheMessageOnOneLine) {
  EXPECT_EQ(error_report({"no url configured"}), "Error: no url configured\n");
}

}  // namespace
}  // namespace lanbeam::app
