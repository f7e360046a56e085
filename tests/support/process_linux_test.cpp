#include "support/process.h"

#include <gtest/gtest.h>

#include "support/loopback_server.h"

namespace lanbeam::test {
namespace {

TEST(ProcessSupport, CapturesOutputAndStatus) {
  const auto result = run_process({{"sh", "-c", "echo out; echo err >&2; exit 3"}, minimal_env(), {}});
  EXPECT_EQ(result.status, 3);
  EXPECT_EQ(result.out, "out\n");
  EXPECT_EQ(result.err, "err\n");
}

TEST(ProcessSupport, KillsAChildThatOverrunsItsTimeout) {
  const auto result = run_process({{"sleep", "30"}, minimal_env(), {}}, std::chrono::milliseconds(200));
  EXPECT_EQ(result.status, -1);
}

TEST(ProcessSupport, SeesTheLengthOfTheSleepAChildIsIn) {
  Child sleeper({{"sleep", "37"}, minimal_env(), {}});
  EXPECT_EQ(sleeper.wait_sleep(std::chrono::seconds(10)), 37u);
  Child busy({{"sh", "-c", "while :; do :; done"}, minimal_env(), {}});
  EXPECT_EQ(busy.wait_sleep(std::chrono::milliseconds(100)), std::nullopt);
}

TEST(LoopbackServerSupport, RecordsEachRequestHeadAndAnswersIt) {
  LoopbackServer server(always(raw("HTTP/1.1 204 No Content\r\n\r\n")));
  const auto result =
      run_process({{"curl", "-s", "-o", "/dev/null", "-w", "%{http_code}", server.url("/a?b")}, minimal_env(), {}});
  EXPECT_EQ(result.out, "204");
  ASSERT_TRUE(server.wait_requests(1, std::chrono::seconds(5)));
  EXPECT_TRUE(server.requests()[0].starts_with("GET /a?b HTTP/1.1\r\n")) << server.requests()[0];
  EXPECT_TRUE(server.requests()[0].ends_with("\r\n\r\n"));
}

}  // namespace
}  // namespace lanbeam::test
