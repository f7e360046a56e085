#include "server/store/store_sqlite.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "server/store/migrated_host_check.h"
#include "server/store/schema.h"
#include "support/temp_dir.h"

namespace lanbeam::server::store {
namespace {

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
      {newer, "has schema version 99, newer than this server's " + std::to_string(SCHEMA_VERSION)},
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

// A file of each older schema keeps its hosts through the update, reads as
// written before any revision was counted (or at the revision it had), and
// takes changes to publish afterwards.
TEST(SqliteStore, AFileOfAnOlderSchemaIsBroughtUpToDateWithItsRows) {
  const std::string first_schema =
      "CREATE TABLE hosts(name TEXT PRIMARY KEY, version TEXT NOT NULL, first_seen INTEGER NOT NULL, "
      "last_seen INTEGER NOT NULL, last_changed INTEGER NOT NULL, source TEXT NOT NULL, credential "
      "TEXT NOT NULL); CREATE TABLE addresses(host TEXT NOT NULL REFERENCES hosts(name) ON DELETE "
      "CASCADE, kind INTEGER NOT NULL, address TEXT NOT NULL, PRIMARY KEY(host, kind, address)) "
      "WITHOUT ROWID; CREATE TABLE history(id INTEGER PRIMARY KEY, host TEXT NOT NULL, at INTEGER "
      "NOT NULL, kind INTEGER NOT NULL, detail TEXT NOT NULL); ";
  const struct {
    std::string sql;
    Revision revision;
  } cases[] = {
      {first_schema + "INSERT INTO hosts VALUES('pc1', '11.0.0', 100, 200, 150, '192.0.2.7', 'office'); "
                      "INSERT INTO addresses VALUES('pc1', 0, '10.0.0.1'); PRAGMA user_version = 1",
       1},
      {first_schema + "ALTER TABLE hosts ADD COLUMN revision INTEGER NOT NULL DEFAULT 0; ALTER TABLE hosts ADD COLUMN "
                      "touched INTEGER NOT NULL DEFAULT 0; CREATE INDEX hosts_by_touched ON hosts(touched); "
                      "INSERT INTO hosts VALUES('pc1', '11.0.0', 100, 200, 150, '192.0.2.7', 'office', 4, 7); "
                      "INSERT INTO addresses VALUES('pc1', 0, '10.0.0.1'); PRAGMA user_version = 2",
       7},
  };
  for (const auto& c : cases) {
    test::TempDir dir;
    const std::string path = dir.path() + "/lanbeam.db";
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, c.sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << c.sql;
    sqlite3_close(db);
    auto store = SqliteStore::open(path);
    ASSERT_TRUE(store) << store.error().message;
    expect_migrated_host_works(**store, c.revision, c.sql);
  }
}

}  // namespace
}  // namespace lanbeam::server::store
