#include "http/resolver.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "util/fatal.h"
#include "util/thread_name.h"

namespace lanbeam::http {
namespace {

// Exits with 0 when the request fails as a timeout.
[[noreturn]] void resolve_with_a_panicking_lookup() {
  set_panic_hook([](const PanicInfo& info) {
    std::fprintf(stderr, "thread '%s' panicked at '%.*s'\n", current_thread_name().c_str(),
                 static_cast<int>(info.message.size()), info.message.data());
  });
  install_terminate_handler();
  const Deadline deadline{steady_clock().now() + std::chrono::milliseconds(300), &steady_clock()};
  const ResolveResult result =
      resolve_on_thread([]() -> ResolveResult { throw std::runtime_error("lookup broke"); }, deadline);
  std::_Exit(!result && result.error().kind == HttpErrorKind::Timeout ? 0 : 3);
}

TEST(ResolveOnThread, APanicInTheLookupEndsItsThreadOnlyAndTheRequestTimesOut) {
  GTEST_FLAG_SET(death_test_style, "fast");
  EXPECT_EXIT(resolve_with_a_panicking_lookup(), ::testing::ExitedWithCode(0),
              "thread 'resolver' panicked at 'lookup broke'");
}

TEST(SystemResolver, ConvertsLiteralsToWhatTheNumericLookupGives) {
  const Deadline deadline{steady_clock().now() + std::chrono::seconds(10), &steady_clock()};
  for (const std::string host : {"127.0.0.1", "192.0.2.255", "::1", "2001:db8::a:1", "::ffff:10.0.0.1"}) {
    const ResolveResult expected = system_lookup(host, 8080, true);
    ASSERT_TRUE(expected) << host;
    const ResolveResult converted = SystemResolver().resolve(host, 8080, deadline);
    ASSERT_TRUE(converted) << host;
    ASSERT_EQ(converted->size(), expected->size()) << host;
    for (std::size_t i = 0; i < expected->size(); ++i) {
      EXPECT_EQ((*converted)[i].size, (*expected)[i].size) << host;
      EXPECT_EQ((*converted)[i].bytes, (*expected)[i].bytes) << host;
    }
  }
  EXPECT_FALSE(literal_address("localhost", 80));
  EXPECT_FALSE(literal_address("127.1", 80));
}

}  // namespace
}  // namespace lanbeam::http
