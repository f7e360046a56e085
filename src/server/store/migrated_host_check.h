#pragma once
// The check both engines' migration tests make of a store opened on an older
// schema holding one host: the host read back whole, and a commit of it that
// reaches the outbox.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server/store/store.h"

namespace lanbeam::server::store {

// `pc1` at 10.0.0.1, last seen at 200, read at `revision`; `what` names the case.
inline void expect_migrated_host_works(Store& store, Revision revision, const std::string& what) {
  const auto hosts = store.hosts_changed_since(0);
  ASSERT_TRUE(hosts);
  ASSERT_EQ(hosts->hosts.size(), 1u) << what;
  HostRecord pc1 = hosts->hosts[0];
  EXPECT_EQ(pc1.report.inet, std::vector<std::string>{"10.0.0.1"});
  EXPECT_EQ(pc1.last_seen, 200);
  EXPECT_EQ(hosts->revision, revision) << what;
  pc1.report.inet = {"10.0.0.2"};
  ASSERT_TRUE(store.commit({{.record = pc1, .events = {}, .based_on = pc1.revision, .publish = true}}));
  const auto entries = store.outbox(10);
  ASSERT_TRUE(entries) << entries.error().message;
  ASSERT_EQ(entries->size(), 1u);
  EXPECT_EQ(entries->front().inet, std::vector<std::string>{"10.0.0.2"});
}

}  // namespace lanbeam::server::store
