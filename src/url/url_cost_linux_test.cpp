// A server can put a long international host into a redirect's Location, once
// per cycle: parsing it must cost work in proportion to its length. The work
// is counted in instructions by callgrind, which gives the same figure on
// every run, and only its growth is checked: a host twice as long must cost
// about twice as much, where work that grows with the square costs four times.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "support/process.h"
#include "support/temp_dir.h"
#include "url/punycode.h"
#include "util/utf8.h"

namespace lanbeam::url {
namespace {

// `count` distinct ideographs, the highest first: every one is a new code
// point for the encoder, and decoding puts every one in front of all earlier.
std::u32string descending_ideographs(std::size_t count) {
  std::u32string label;
  for (std::size_t k = count; k > 0; --k) label += static_cast<char32_t>(0x4E00 + k - 1);
  return label;
}

std::string unicode_host_url(std::size_t count) {
  std::string url = "http://";
  for (const char32_t cp : descending_ideographs(count)) append_utf8(url, cp);
  return url + "/";
}

// A label beside it holds "é": an all-ASCII domain is only lower-cased, so
// it takes a non-ASCII one for the "xn--" label to be decoded and checked.
std::string ace_label_url(std::size_t count) {
  return "http://xn--" + punycode_encode(descending_ideographs(count)).value_or("") + ".\xC3\xA9/";
}

// The instructions executed by one parse of `url`; nothing when it failed.
std::optional<std::uint64_t> instructions_to_parse(const std::string& url) {
  const test::TempDir dir;
  const std::string input = dir.write_file("url", url);
  const std::string counts = dir.path() + "/callgrind.out";
  test::ProcessOptions options;
  options.argv = {"valgrind",
                  "--tool=callgrind",
                  "--collect-atstart=no",
                  "--toggle-collect=*parse_once*",
                  "--callgrind-out-file=" + counts,
                  URL_COST_PROBE,
                  input};
  options.env = test::minimal_env();
  const test::ProcessResult run = test::run_process(options, std::chrono::minutes(3));
  EXPECT_EQ(run.status, 0) << "the probe under valgrind (scripts/test installs it):\n" << run.err;
  const std::string text = test::read_file(counts);
  const std::size_t at = text.find("\nsummary: ");
  if (run.status != 0 || at == std::string::npos) return std::nullopt;
  return std::stoull(text.substr(at + 10));
}

TEST(UrlParseCost, LongInternationalHostCostsWorkInProportionToItsLength) {
  // 20,000 ideographs make 60 KB of UTF-8, or an "xn--" label of 59 KB.
  constexpr std::size_t LONG = 20000;
  const struct {
    std::string_view name;
    std::string (*url)(std::size_t);
  } cases[] = {
      {"a label of UTF-8", unicode_host_url},
      {"an xn-- label", ace_label_url},
  };
  for (const auto& c : cases) {
    const auto half = instructions_to_parse(c.url(LONG / 2));
    const auto whole = instructions_to_parse(c.url(LONG));
    ASSERT_TRUE(half && whole) << c.name;
    // Twice the length costs about 2.0 times the instructions when the work
    // is linear (or n log n), 4.0 times when it grows with the square.
    const double growth = static_cast<double>(*whole) / static_cast<double>(*half);
    EXPECT_LT(growth, 2.6) << c.name << ": " << *half << " instructions for " << LONG / 2 << " ideographs, " << *whole
                           << " for " << LONG;
  }
}

}  // namespace
}  // namespace lanbeam::url
