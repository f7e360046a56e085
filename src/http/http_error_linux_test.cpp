#include "http/http_error.h"

#include <gtest/gtest.h>

namespace lanbeam::http {
namespace {

// The OS's own text and number; Windows words them its own way.
TEST(HttpErrorText, AnOsErrorCarriesTheOsTextAndNumber) {
  EXPECT_EQ(to_string(os_error(111)), "io: Connection refused (os error 111)");
  EXPECT_EQ(debug_text(os_error(111)), R"x(Io("Connection refused (os error 111)"))x");
}

}  // namespace
}  // namespace lanbeam::http
