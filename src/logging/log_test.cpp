#include "logging/log.h"

#include <gtest/gtest.h>

#include <string>

#include "support/capturing_logger.h"
#include "support/counts_formatting.h"
#include "support/run_in_child.h"

namespace lanbeam::logging {
namespace {

using test::CountsFormatting;

TEST(LevelPasses, FollowsTheNumbering) {
  EXPECT_TRUE(passes(Level::Error, Level::Error));
  EXPECT_TRUE(passes(Level::Info, Level::Debug));
  EXPECT_FALSE(passes(Level::Debug, Level::Info));
  EXPECT_FALSE(passes(Level::Error, Level::Off));
}

std::string describe(const test::CapturingLogger& logger) {
  std::string out;
  for (const auto& r : logger.records())
    out += std::string(level_name(r.level)) + " " + r.target + " " + r.message + " " + r.file + "\n";
  return out;
}

// The facade is process-wide state a logger joins once and never leaves, so
// its whole life runs in a child process: records before installation vanish,
// then the installed logger gets those within the maximum level, and a second
// logger is refused.
TEST(Facade, DiscardsBeforeInstallThenDeliversWithinMaxLevel) {
  const auto seen = test::run_in_child([] {
    CountsFormatting::count = 0;
    LB_ERROR("before install {}", CountsFormatting{});
    std::string out = "formatted before install: " + std::to_string(CountsFormatting::count) + "\n";

    test::CapturingLogger* first = test::install_capturing_logger();
    if (!first) return std::string("install failed");
    set_max_level(Level::Debug);
    LB_DEBUG("answer: {}", 42);
    LB_TRACE("too verbose {}", CountsFormatting{});
    out += "formatted above the maximum level: " + std::to_string(CountsFormatting::count) + "\n";

    const bool second = install_logger(std::make_unique<test::CapturingLogger>());
    out += std::string("second install: ") + (second ? "accepted" : "refused") + "\n";
    LB_WARN("still the first");
    return out + describe(*first);
  });
  ASSERT_TRUE(seen.has_value());
  EXPECT_EQ(*seen,
            "formatted before install: 0\n"
            "formatted above the maximum level: 0\n"
            "second install: refused\n"
            "DEBUG lanbeam answer: 42 src/logging/log_test.cpp\n"
            "WARN lanbeam still the first src/logging/log_test.cpp\n");
}

// Messages of plain words and one text at the end are joined without the
// formatter: each must read exactly as the formatter writes it, and a format
// with anything else in it (escaped braces, a second field, a text not at the
// end) must still go through the formatter.
TEST(Facade, WordsBeforeOneTextReadAsTheFormatterWritesThem) {
  const auto seen = test::run_in_child([] {
    test::CapturingLogger* logger = test::install_capturing_logger();
    if (!logger) return std::string("install failed");
    set_max_level(Level::Debug);
    const std::string text = "a {text} with braces";
    LB_DEBUG("cfg: {}", text);
    LB_DEBUG("{}", std::string_view("alone"));
    LB_DEBUG("{{literal}} {}", text);
    LB_DEBUG("{} at the start", "text");
    LB_DEBUG("two: {} {}", "a", "b");
    LB_DEBUG("}}{{: {}", "escaped");
    LB_DEBUG("empty text: {}", std::string());
    std::string out;
    for (const auto& r : logger->records()) out += r.message + "\n";
    return out;
  });
  ASSERT_TRUE(seen.has_value());
  EXPECT_EQ(*seen,
            "cfg: a {text} with braces\n"
            "alone\n"
            "{literal} a {text} with braces\n"
            "text at the start\n"
            "two: a b\n"
            "}{: escaped\n"
            "empty text: \n");
}

}  // namespace
}  // namespace lanbeam::logging
