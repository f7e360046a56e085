#include "server/intake/report.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace lanbeam::server::intake {
namespace {

using Normalize = std::optional<std::string> (*)(std::string_view);

struct ValueCase {
  std::string_view input;
  std::optional<std::string> stored;
};

void expect_values(Normalize normalize, std::initializer_list<ValueCase> cases) {
  for (const auto& c : cases) EXPECT_EQ(normalize(c.input), c.stored) << '"' << c.input << '"';
}

TEST(ReportValues, HostNamesAreLowerCasedLdhLabels) {
  const std::string label63(63, 'a');
  const std::string name253 = label63 + "." + label63 + "." + label63 + "." + std::string(61, 'b');
  expect_values(normalize_host, {
                                    {"PC1", "pc1"},
                                    {"pc-1.Lan.example", "pc-1.lan.example"},
                                    {"1pc", "1pc"},
                                    {label63, label63},
                                    {name253, name253},
                                    {label63 + "a", std::nullopt},  // label over 63 bytes
                                    {name253 + "b", std::nullopt},  // name over 253 bytes
                                    {"", std::nullopt},
                                    {"-pc", std::nullopt},
                                    {"pc-", std::nullopt},
                                    {"pc..lan", std::nullopt},
                                    {".pc", std::nullopt},
                                    {"pc.", std::nullopt},
                                    {"pc_1", std::nullopt},
                                    {"pc 1", std::nullopt},
                                    {"p\xC3\xA9", std::nullopt},
                                    {std::string("pc\0", 3), std::nullopt},
                                });
}

TEST(ReportValues, Ipv4IsStrictDottedDecimal) {
  expect_values(normalize_inet, {
                                    {"192.0.2.10", "192.0.2.10"},
                                    {"0.0.0.0", "0.0.0.0"},
                                    {"255.255.255.255", "255.255.255.255"},
                                    {"256.0.0.1", std::nullopt},
                                    {"192.0.2.010", std::nullopt},  // a leading zero reads as octal elsewhere
                                    {"192.0.2", std::nullopt},
                                    {"192.0.2.1.5", std::nullopt},
                                    {"192.0.2.", std::nullopt},
                                    {"0x7f.0.0.1", std::nullopt},
                                    {"3221225985", std::nullopt},
                                    {"+1.2.3.4", std::nullopt},
                                    {" 1.2.3.4", std::nullopt},
                                    {"1..2.3", std::nullopt},
                                });
}

TEST(ReportValues, Ipv6AnyTextFormIsStoredInItsCanonicalForm) {
  expect_values(normalize_inet6, {
                                     {"2001:db8::1", "2001:db8::1"},
                                     {"2001:DB8:0:0:0:0:0:1", "2001:db8::1"},
                                     {"2001:0db8:0000:0000:0001:0000:0000:0001", "2001:db8::1:0:0:1"},
                                     {"fd00:0:0:1::", "fd00:0:0:1::"},
                                     {"::", "::"},
                                     {"::ffff:192.0.2.1", "::ffff:c000:201"},
                                     {"2001:db8:0:1:1:1:1:1", "2001:db8:0:1:1:1:1:1"},
                                     {"2001:db8::1::2", std::nullopt},
                                     {"fe80::1%eth0", std::nullopt},
                                     {"[2001:db8::1]", std::nullopt},
                                     {"2001:db8:1", std::nullopt},
                                     {"12345::", std::nullopt},
                                     {"", std::nullopt},
                                 });
}

TEST(ReportValues, MacAddressesAreSixBytes) {
  expect_values(normalize_ether, {
                                     {"00:1a:2b:3c:4d:5e", "00:1a:2b:3c:4d:5e"},
                                     {"00-1A-2B-3C-4D-5E", "00:1a:2b:3c:4d:5e"},
                                     {"00:1a:2b:3c:4d", std::nullopt},
                                     {"00:1a:2b:3c:4d:5e:6f", std::nullopt},
                                     {"00:1a-2b:3c:4d:5e", std::nullopt},
                                     {"001a.2b3c.4d5e", std::nullopt},
                                     {"0g:1a:2b:3c:4d:5e", std::nullopt},
                                 });
}

TEST(Report, ReadsWhatTheClientSends) {
  const auto report = parse_report(
      "host=PC1&version=11.0.0&inet=192.0.2.10&inet=10.0.0.2&inet6=2001%3Adb8%3A%3A1&inet6=2001%3ADB8%3A%3A1"
      "&ether=00%3A1a%3A2b%3A3c%3A4d%3A5e&extra=ignored");
  ASSERT_TRUE(report) << describe(report.error());
  EXPECT_EQ(report->host, "pc1");
  EXPECT_EQ(report->version, "11.0.0");
  EXPECT_EQ(report->inet, (std::vector<std::string>{"10.0.0.2", "192.0.2.10"}));
  EXPECT_EQ(report->inet6, (std::vector<std::string>{"2001:db8::1"}));  // the same address twice
  EXPECT_EQ(report->ether, (std::vector<std::string>{"00:1a:2b:3c:4d:5e"}));
  // The same state in another order is the same report.
  EXPECT_EQ(parse_report("inet=10.0.0.2&ether=00-1A-2B-3C-4D-5E&inet6=2001:db8::1&inet=192.0.2.10&host=pc1&"
                         "version=11.0.0"),
            report);
}

TEST(Report, RefusalsNameTheFieldAndTheValue) {
  std::string many = "host=pc1";
  for (int i = 0; i < 65; ++i) many += "&inet=10.0.0." + std::to_string(i);
  const struct {
    std::string query, text;
  } cases[] = {
      {"version=1", "host missing"},
      {"host=",
       "host \"\": not a host name: labels of letters, digits and inner hyphens, 1 to 63 bytes each, 253 in all"},
      {"host=a&host=b", "host \"b\": given twice with different values"},
      {"host=pc1&host=pc1&inet=1.2.3.4", ""},  // a repeated equal value is no fault
      {"host=pc1&inet=1.2.3.256", "inet \"1.2.3.256\": not an IPv4 address in dotted decimal"},
      {"host=pc1&inet6=%0A%1B%5B31m", "inet6 \"\\n\\u{1b}[31m\": not an IPv6 address"},
      {"host=pc1&ether=zz", "ether \"zz\": not a MAC address of six bytes"},
      {"host=pc1&version=1%202", "version \"1 2\": longer than 64 bytes or not printable ASCII"},
      {"host=pc1&version=" + std::string(65, '1'),
       "version \"" + std::string(65, '1') + "\": longer than 64 bytes or not printable ASCII"},
      {many, "inet \"10.0.0.64\": more than 64 values"},
  };
  for (const auto& c : cases) {
    const auto report = parse_report(c.query);
    if (c.text.empty()) {
      EXPECT_TRUE(report) << c.query;
    } else {
      ASSERT_FALSE(report) << c.query;
      EXPECT_EQ(describe(report.error()), c.text) << c.query;
    }
  }
}

}  // namespace
}  // namespace lanbeam::server::intake
