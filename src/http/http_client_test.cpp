#include "http/http_client.h"

#include <gtest/gtest.h>

#include <memory>

#include "support/latch.h"
#include "support/loopback_resolver.h"
#include "support/manual_clock.h"
#include "support/recording_connector.h"
#include "support/wait_until.h"

namespace lanbeam::http {
namespace {

using test::Latch;
using test::LoopbackResolver;
using test::ManualClock;
using test::PeerScript;
using test::RecordingConnector;
using test::url_of;
using test::wait_until;

std::string error_text(const std::expected<Response, HttpError>& outcome) {
  return outcome ? "Ok: " + debug_text(*outcome) : to_string(outcome.error());
}

// A lookup that takes longer than the limit: the request gives up in time and
// the lookup's late result is dropped without harm.
TEST(HttpClient, SlowResolutionIsCutShortByTheLimit) {
  const auto gate = std::make_shared<Latch>();
  auto resolver = std::make_shared<LoopbackResolver>();
  resolver->held_by(gate);
  ClientSettings settings;
  settings.timeout = std::chrono::milliseconds(50);
  settings.resolver = resolver;
  HttpClient http(std::move(settings));
  EXPECT_EQ(error_text(http.get(url_of("http://slow.test/"))), "timeout: global");
  EXPECT_EQ(resolver->finished_lookups(), 0);
  gate->release();
  EXPECT_TRUE(wait_until([&] { return resolver->finished_lookups() == 1; }, std::chrono::seconds(10)));
}

TEST(HttpClient, AHeadThatNeverEndsIsReadNoFurtherThanTheLimit) {
  // A server whose response head never ends.
  auto connector = std::make_shared<RecordingConnector>(PeerScript{
      .sends = "HTTP/1.1 200 OK\r\n", .then_repeats = "x-more: aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\r\n"});
  ClientSettings settings;
  settings.resolver = std::make_shared<LoopbackResolver>();
  settings.connector = connector;
  HttpClient http(std::move(settings));
  EXPECT_EQ(error_text(http.get(url_of("http://endless.test/"))), "response header is too big: 65537 > 65536");
  ASSERT_EQ(connector->connections().size(), 1u);
  EXPECT_EQ(connector->connections()[0]->bytes_read, MAX_RESPONSE_HEAD_SIZE + 1);
}

TEST(HttpClient, AClockPastTheLimitEndsTheRequest) {
  // The clock jumps past any limit after its first reading.
  ManualClock clock;
  clock.advance_after_next_reading(std::chrono::minutes(2));
  ClientSettings settings;
  settings.clock = &clock;
  settings.resolver = std::make_shared<LoopbackResolver>();
  HttpClient http(std::move(settings));
  EXPECT_EQ(error_text(http.get(url_of("http://never.test/"))), "timeout: global");
}

}  // namespace
}  // namespace lanbeam::http
