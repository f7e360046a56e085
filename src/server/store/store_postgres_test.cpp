// What only the PostgreSQL engine does: its own refusals, a server it cannot
// reach or loses, and connection strings whose passwords never show.
#include "server/store/store_postgres.h"

#include <gtest/gtest.h>

#include "server/store/migrated_host_check.h"
#include "server/store/schema.h"
#include "support/postgres_cluster.h"
#include "support/temp_dir.h"

namespace lanbeam::server::store {
namespace {

// What a database holds, to see that a refusal left it alone.
std::string contents(const test::PostgresCluster& cluster, const std::string& database) {
  return cluster
      .sql(database,
           "SELECT string_agg(table_name || ':' || column_name, ',' ORDER BY table_name, column_name) FROM "
           "information_schema.columns WHERE table_schema = 'public'")
      .out;
}

TEST(PostgresStore, ADatabaseItCannotUseIsRefusedAndLeftAsItWas) {
  SKIP_UNLESS_POSTGRES(cluster);
  const struct {
    std::string sql, message;
  } cases[] = {
      {"CREATE TABLE schema_version(version INTEGER NOT NULL); INSERT INTO schema_version VALUES(99); "
       "CREATE TABLE hosts(name TEXT)",
       "has schema version 99, newer than this server's " + std::to_string(SCHEMA_VERSION)},
      {"CREATE TABLE customers(name TEXT)", "holds tables of another program"},
  };
  for (const auto& c : cases) {
    const std::string database = cluster->create_database();
    ASSERT_EQ(cluster->sql(database, c.sql).status, 0);
    const std::string before = contents(*cluster, database);
    const auto store = PostgresStore::open(cluster->url(database));
    ASSERT_FALSE(store) << c.sql;
    EXPECT_NE(store.error().message.find(c.message), std::string::npos) << store.error().message;
    EXPECT_FALSE(store.error().unavailable);
    EXPECT_EQ(contents(*cluster, database), before) << c.sql;
  }
}

// A database of each older schema keeps its hosts through the update, reads
// as written before any revision was counted (or at the revision it had), and
// takes changes to publish afterwards.
TEST(PostgresStore, AnOlderSchemaIsBroughtUpToDateWithItsRows) {
  SKIP_UNLESS_POSTGRES(cluster);
  const std::string first_schema =
      "CREATE TABLE schema_version(version INTEGER NOT NULL); "
      "CREATE TABLE hosts(name TEXT PRIMARY KEY, version TEXT NOT NULL, first_seen BIGINT NOT NULL, "
      "last_seen BIGINT NOT NULL, last_changed BIGINT NOT NULL, source TEXT NOT NULL, credential "
      "TEXT NOT NULL); CREATE TABLE addresses(host TEXT NOT NULL REFERENCES hosts(name) ON DELETE "
      "CASCADE, kind INTEGER NOT NULL, address TEXT NOT NULL, PRIMARY KEY(host, kind, address)); "
      "CREATE TABLE history(id BIGINT GENERATED ALWAYS AS IDENTITY PRIMARY KEY, host TEXT NOT NULL, "
      "at BIGINT NOT NULL, kind INTEGER NOT NULL, detail TEXT NOT NULL); ";
  const struct {
    std::string sql;
    Revision revision;
  } cases[] = {
      {first_schema + "INSERT INTO schema_version VALUES(1); "
                      "INSERT INTO hosts VALUES('pc1', '11.0.0', 100, 200, 150, '192.0.2.7', 'office'); "
                      "INSERT INTO addresses VALUES('pc1', 0, '10.0.0.1')",
       1},
      {first_schema +
           "INSERT INTO schema_version VALUES(2); ALTER TABLE hosts ADD COLUMN revision BIGINT NOT NULL DEFAULT 0, "
           "ADD COLUMN touched BIGINT NOT NULL DEFAULT 0; CREATE INDEX hosts_by_touched ON hosts(touched); "
           "INSERT INTO hosts VALUES('pc1', '11.0.0', 100, 200, 150, '192.0.2.7', 'office', 4, 7); "
           "INSERT INTO addresses VALUES('pc1', 0, '10.0.0.1')",
       7},
  };
  for (const auto& c : cases) {
    const std::string database = cluster->create_database();
    ASSERT_EQ(cluster->sql(database, c.sql).status, 0) << c.sql;
    auto store = PostgresStore::open(cluster->url(database));
    ASSERT_TRUE(store) << store.error().message;
    EXPECT_EQ(cluster->sql(database, "SELECT version FROM schema_version").out, std::to_string(SCHEMA_VERSION) + "\n");
    expect_migrated_host_works(**store, c.revision, c.sql);
  }
}

TEST(PostgresStore, ALostConnectionIsUnavailableAndTheNextCallConnectsAgain) {
  SKIP_UNLESS_POSTGRES(cluster);
  const std::string database = cluster->create_database();
  auto store = PostgresStore::open(cluster->url(database));
  ASSERT_TRUE(store) << store.error().message;
  ASSERT_TRUE((*store)->history("pc1", 10));
  ASSERT_EQ(
      cluster
          ->sql("postgres", "SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = '" + database + "'")
          .status,
      0);
  const auto lost = (*store)->history("pc1", 10);
  ASSERT_FALSE(lost);
  EXPECT_TRUE(lost.error().unavailable) << lost.error().message;
  EXPECT_TRUE((*store)->history("pc1", 10)) << "not connected again";
}

// Wherever a password is written, and whatever fails, it never shows.
TEST(PostgresStore, NoErrorShowsThePassword) {
  SKIP_UNLESS_POSTGRES(cluster);
  test::TempDir nobody_listens;
  const struct {
    std::string url;
    bool unavailable;
  } cases[] = {
      {cluster->url("missing", "s3cret-one"), true},
      {cluster->url("missing") + "&password=s3cret-two", true},
      {"postgres://lanbeam:s3cret-three@/x?host=" + nobody_listens.path(), true},
      {"postgresql://lanbeam:s3cret-four@/x?host=" + nobody_listens.path() + "&sslmode=nonsense", true},
  };
  for (const auto& c : cases) {
    const auto store = PostgresStore::open(c.url);
    ASSERT_FALSE(store) << c.url;
    EXPECT_EQ(store.error().unavailable, c.unavailable) << store.error().message;
    EXPECT_EQ(store.error().message.find("s3cret"), std::string::npos) << store.error().message;
    EXPECT_NE(store.error().message.find("****"), std::string::npos) << store.error().message;
  }
}

TEST(PostgresStore, MasksThePasswordOfAUrl) {
  const struct {
    std::string url, masked;
  } cases[] = {
      {"postgresql://u:pw@db.example/lanbeam", "postgresql://u:****@db.example/lanbeam"},
      {"postgres://u@db.example/lanbeam?password=pw&sslmode=require",
       "postgres://u@db.example/lanbeam?password=****&sslmode=require"},
      {"postgresql:///lanbeam?host=/run/postgresql&password=pw",
       "postgresql:///lanbeam?host=/run/postgresql&password=****"},
      {"postgresql:///lanbeam?passfile=/etc/pw", "postgresql:///lanbeam?passfile=/etc/pw"},
      {"postgresql://db.example/lanbeam", "postgresql://db.example/lanbeam"},
  };
  for (const auto& c : cases) EXPECT_EQ(masked_postgres_url(c.url), c.masked) << c.url;
}

}  // namespace
}  // namespace lanbeam::server::store
