#include "logging/thread_number.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <thread>

namespace lanbeam::logging {
namespace {

TEST(ThreadNumber, MainIsOneOthersCountUpNeverReused) {
  std::uint64_t first = 0, second = 0, first_again = 0;
  std::thread([&] {
    first = current_thread_number();
    first_again = current_thread_number();
  }).join();
  std::thread([&] { second = current_thread_number(); }).join();
  EXPECT_EQ(current_thread_number(), 1u);
  EXPECT_GE(first, 2u);
  EXPECT_EQ(first_again, first);
  EXPECT_GT(second, first);
}

}  // namespace
}  // namespace lanbeam::logging
