#include "server/store/store_sqlite.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "support/temp_dir.h"

namespace lanbeam::server::store {
namespace {

HostRecord record(std::string host, Seconds at, std::vector<std::string> inet) {
  HostRecord r;
  r.report.host = std::move(host);
  r.report.version = "11.0.0";
  r.report.inet = std::move(inet);
  r.report.inet6 = {"2001:db8::1"};
  r.report.ether = {"00:1a:2b:3c:4d:5e"};
  r.first_seen = r.last_seen = r.last_changed = at;
  r.source = "192.0.2.7";
  r.credential = "office";
  return r;
}

TEST(SqliteStore, WhatIsCommittedIsThereAfterReopening) {
  test::TempDir dir;
  const std::string path = dir.path() + "/lanbeam.db";
  HostRecord pc1 = record("pc1", 100, {"10.0.0.1", "192.0.2.10"});
  const HostRecord pc2 = record("pc2", 110, {});
  {
    auto store = SqliteStore::open(path);
    ASSERT_TRUE(store) << store.error().message;
    ASSERT_TRUE((*store)->commit(
        {{pc1, {{"pc1", 100, EventKind::FirstSeen, ""}}}, {pc2, {{"pc2", 110, EventKind::FirstSeen, ""}}}}));
    pc1.report.inet = {"10.0.0.2"};
    pc1.last_seen = pc1.last_changed = 200;
    ASSERT_TRUE((*store)->commit({{pc1,
                                   {{"pc1", 200, EventKind::AddressDisappeared, "inet 10.0.0.1"},
                                    {"pc1", 200, EventKind::AddressDisappeared, "inet 192.0.2.10"},
                                    {"pc1", 200, EventKind::AddressAppeared, "inet 10.0.0.2"}}}}));
    pc1.last_seen = 300;
    ASSERT_TRUE((*store)->record_seen({{pc1.report.host, pc1.last_seen, pc1.source}}));
  }
  auto store = SqliteStore::open(path);
  ASSERT_TRUE(store) << store.error().message;
  const auto hosts = (*store)->load_hosts();
  ASSERT_TRUE(hosts);
  ASSERT_EQ(hosts->size(), 2u);
  EXPECT_EQ((*hosts)[0].report, pc1.report);
  EXPECT_EQ((*hosts)[0].first_seen, 100);  // a later change keeps the first sighting
  EXPECT_EQ((*hosts)[0].last_changed, 200);
  EXPECT_EQ((*hosts)[0].last_seen, 300);
  EXPECT_EQ((*hosts)[1].report, pc2.report);
  const auto events = (*store)->history("pc1", 10);
  ASSERT_TRUE(events);
  ASSERT_EQ(events->size(), 4u);
  EXPECT_EQ((*events)[0].detail, "inet 10.0.0.2");  // newest first
  EXPECT_EQ((*events)[3].kind, EventKind::FirstSeen);
  ASSERT_TRUE((*store)->prune(150));
  EXPECT_EQ((*store)->history("pc1", 10)->size(), 3u);
}

TEST(SqliteStore, AFileItCannotUseIsRefusedAndLeftAsItWas) {
  test::TempDir dir;
  const std::string not_a_database = dir.write_file("text.db", std::string(8192, 'x'));
  const std::string newer = dir.path() + "/newer.db";
  const std::string foreign = dir.path() + "/foreign.db";
  for (const auto& [path, sql] : {std::pair{newer, "PRAGMA user_version = 99; CREATE TABLE t(x)"},
                                  std::pair{foreign, "CREATE TABLE customers(name)"}}) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
  }
  const struct {
    std::string path, message;
  } cases[] = {
      {not_a_database, "file is not a database"},
      {newer, "has schema version 99, newer than this server's 1"},
      {foreign, "holds tables of another program"},
  };
  for (const auto& c : cases) {
    const std::string before = test::read_file(c.path);
    const auto store = SqliteStore::open(c.path);
    ASSERT_FALSE(store) << c.path;
    EXPECT_NE(store.error().message.find(c.message), std::string::npos) << store.error().message;
    EXPECT_FALSE(store.error().unavailable);
    EXPECT_EQ(test::read_file(c.path), before) << c.path;
  }
}

}  // namespace
}  // namespace lanbeam::server::store
