#include "server/inventory/packed_report.h"

#include <gtest/gtest.h>

namespace lanbeam::server::inventory {
namespace {

intake::Report report(std::string version, std::vector<std::string> inet, std::vector<std::string> inet6 = {},
                      std::vector<std::string> ether = {}) {
  return intake::Report{"pc1", std::move(version), std::move(inet), std::move(inet6), std::move(ether)};
}

// Reports that differ from each other in one way each: a value moved to the
// next list, two values run together, one missing, a long value whose length
// takes more than one byte, a zero byte, empty lists beside full ones.
std::vector<intake::Report> variety() {
  std::vector<std::string> many;
  for (int i = 0; i < 64; ++i) many.push_back("10.0.0." + std::to_string(i));
  return {
      report("", {}),
      report("11.0.0", {}),
      report("11.0.0", {"10.0.0.1"}),
      report("11.0.0", {}, {"10.0.0.1"}),
      report("11.0.0", {}, {}, {"10.0.0.1"}),
      report("11.0.0", {"10.0.0.1", "10.0.0.2"}),
      report("11.0.0", {"10.0.0.110.0.0.2"}),
      report("11.0.0", {"10.0.0.1"}, {"10.0.0.2"}),
      report("11.0.0", {"10.0.0.1", ""}),
      report("11.0.010.0.0.1", {}),
      report(std::string(200, 'v'), {"10.0.0.1"}),
      report(std::string(201, 'v'), {"10.0.0.1"}),
      report(std::string("1\0", 2), {"10.0.0.1"}),
      report("11.0.0", many, {"2001:db8::1", "fe80::1"}, {"00:1a:2b:3c:4d:5e"}),
      report("11.0.0", {many.begin(), many.end() - 1}, {"2001:db8::1", "fe80::1"}, {"00:1a:2b:3c:4d:5e"}),
  };
}

TEST(PackedReport, AgreesWithTheReportsOwnComparisonAndUnpacksToIt) {
  const auto reports = variety();
  for (std::size_t i = 0; i < reports.size(); ++i) {
    const PackedReport packed(reports[i]);
    EXPECT_EQ(packed.unpack("pc1"), reports[i]) << i;
    for (std::size_t j = 0; j < reports.size(); ++j) {
      EXPECT_EQ(packed.same_as(reports[j]), reports[i] == reports[j]) << i << " against " << j;
    }
  }
}

TEST(PackedReport, LeavesTheNameToTheCaller) {
  intake::Report named = report("11.0.0", {"10.0.0.1"});
  const PackedReport packed(named);
  named.host = "another";
  EXPECT_TRUE(packed.same_as(named));
  EXPECT_EQ(packed.unpack("another"), named);
  EXPECT_TRUE(PackedReport().same_as(intake::Report{"any", "", {}, {}, {}}));
}

}  // namespace
}  // namespace lanbeam::server::inventory
