/*
 * Checks both filters against a table of addresses under each rule, one address at a time so that
 * a failure names it, and then that a longer list keeps its order.
 */
#include "server/dns/publish_rule.h"

#include <gtest/gtest.h>

namespace lanbeam::server::dns {
namespace {

TEST(PublishRule, WhichAddressesEachRuleKeeps) {
  struct Case {
    std::string address;
    bool all, global;
  };
  const std::vector<Case> inet = {
      {"192.0.2.10", true, true},  {"198.51.100.1", true, true},     {"8.8.8.8", true, true},
      {"10.1.2.3", true, false},   {"172.16.0.1", true, false},      {"172.31.255.255", true, false},
      {"172.32.0.1", true, true},  {"192.168.1.1", true, false},     {"100.64.0.1", true, false},
      {"100.128.0.1", true, true}, {"127.0.0.1", true, false},       {"169.254.1.1", true, false},
      {"224.0.0.1", true, false},  {"255.255.255.255", true, false}, {"0.1.2.3", true, false},
      {"192.0.0.8", true, false},  {"not an address", false, false},
  };
  // febf::1 is still link-local and fec0::1 is just past it; 3fff::1 is still in 2000::/3 and
  // 4000::1 is not.
  const std::vector<Case> inet6 = {
      {"2001:db8::10", true, true}, {"2a00:1450::1", true, true}, {"fe80::1", false, false}, {"febf::1", false, false},
      {"fec0::1", true, false},     {"fd00::1", true, false},     {"::1", true, false},      {"ff02::1", true, false},
      {"3fff::1", true, true},      {"4000::1", true, false},
  };
  // Both filters have the same signature, so one loop can run either through a pointer.
  for (const auto& [list, publish] : {std::pair{&inet, &published_inet}, std::pair{&inet6, &published_inet6}}) {
    for (const auto& c : *list) {
      EXPECT_EQ(publish({c.address}, Publish::All).size(), c.all ? 1u : 0u) << c.address << " under all";
      EXPECT_EQ(publish({c.address}, Publish::Global).size(), c.global ? 1u : 0u) << c.address << " under global";
    }
  }
  EXPECT_EQ(published_inet({"10.0.0.1", "192.0.2.1", "192.0.2.2"}, Publish::Global),
            (std::vector<std::string>{"192.0.2.1", "192.0.2.2"}))
      << "the order is kept";
}

}  // namespace
}  // namespace lanbeam::server::dns
