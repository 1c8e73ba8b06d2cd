#include "common/sqlite.h"

#include <array>

#include <gtest/gtest.h>

#include "common/testing/test_files.h"
#include "common/utf8_path.h"

namespace murmex::sqlite {
namespace {

using test_support::ScratchDir;

TEST(Sqlite, BoundParametersRoundTripTextThatLooksLikeSql) {
  ScratchDir dir;
  auto db = Connection::open(dir / "t.db");
  ASSERT_TRUE(db) << db.error();
  ASSERT_TRUE(db->exec("CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT NOT NULL, n INTEGER)"));
  const std::string hostile = "x'); DROP TABLE t; --";
  ASSERT_TRUE(db->execute("INSERT INTO t (name, n) VALUES (?1, ?2)", hostile, std::int64_t{-7}));
  ASSERT_TRUE(db->execute("INSERT INTO t (name, n) VALUES (?1, ?2)", std::string(), INT64_MAX));
  EXPECT_EQ(db->last_insert_rowid(), 2);

  auto stmt = db->prepare("SELECT name, n FROM t ORDER BY id");
  ASSERT_TRUE(stmt);
  ASSERT_TRUE(*stmt->step());
  EXPECT_EQ(stmt->column_text(0), hostile);
  EXPECT_EQ(stmt->column_int64(1), -7);
  ASSERT_TRUE(*stmt->step());
  EXPECT_EQ(stmt->column_text(0), "");  // the empty text, not NULL (NOT NULL holds)
  EXPECT_EQ(stmt->column_int64(1), INT64_MAX);
  EXPECT_FALSE(*stmt->step());
}

// SQLite takes UTF-8 file names on every platform; a name outside ASCII
// must come out on disk as it was given.
TEST(Sqlite, ADatabaseNameOutsideAsciiIsKeptAsGiven) {
  ScratchDir dir;
  const std::filesystem::path folder = dir.path() / std::filesystem::path(u8"Bücher-病历");
  std::filesystem::create_directories(folder);
  const auto db = folder / std::filesystem::path(u8"historía.db");
  auto connection = Connection::open(db);
  ASSERT_TRUE(connection.ok()) << connection.error();
  EXPECT_TRUE(std::filesystem::exists(db));
  const std::string separator(1, static_cast<char>(std::filesystem::path::preferred_separator));
  EXPECT_EQ(utf8_path(db), utf8_path(dir.path()) + separator + "Bücher-病历" + separator + "historía.db");
}

TEST(Sqlite, ErrorsCarrySqlitesOwnText) {
  ScratchDir dir;
  auto db = Connection::open(dir / "t.db");
  ASSERT_TRUE(db);
  auto bad = db->prepare("SELECT * FROM missing");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "no such table: missing");

  auto absent = Connection::open(dir / "none.db", {.create = false});
  ASSERT_FALSE(absent);
  EXPECT_EQ(absent.error(), "unable to open database file");
}

TEST(Sqlite, CachedStatementsAreReusedAfterAFailure) {
  ScratchDir dir;
  auto db = Connection::open(dir / "t.db");
  ASSERT_TRUE(db);
  ASSERT_TRUE(db->exec("CREATE TABLE t (v INTEGER NOT NULL UNIQUE)"));
  constexpr std::string_view insert = "INSERT INTO t VALUES (?1)";
  ASSERT_TRUE(db->execute(insert, 1));
  auto repeated = db->execute(insert, 1);
  ASSERT_FALSE(repeated);
  EXPECT_EQ(repeated.error(), "UNIQUE constraint failed: t.v");
  ASSERT_TRUE(db->execute(insert, 2));  // the same statement, reset after its failure
  EXPECT_EQ(*db->query_int64("SELECT COUNT(*) FROM t WHERE v > ?1", 0), 2);
  // A finished query holds no read lock: another connection can write at once.
  auto other = Connection::open(dir / "t.db", {.busy_timeout_ms = 0});
  ASSERT_TRUE(other->execute(insert, 3));
  EXPECT_EQ(*db->query_int64("SELECT COUNT(*) FROM t WHERE v > ?1", 0), 3);
}

TEST(Sqlite, TransactionRollsBackUnlessCommitted) {
  ScratchDir dir;
  auto db = Connection::open(dir / "t.db");
  ASSERT_TRUE(db);
  ASSERT_TRUE(db->exec("CREATE TABLE t (v INTEGER)"));
  {
    auto tx = Transaction::begin(*db, TransactionKind::Immediate);
    ASSERT_TRUE(tx);
    ASSERT_TRUE(db->execute("INSERT INTO t VALUES (?1)", 1));
    EXPECT_TRUE(db->in_transaction());
  }
  EXPECT_FALSE(db->in_transaction());
  EXPECT_EQ(*db->query_int64("SELECT COUNT(*) FROM t"), 0);
  {
    auto tx = Transaction::begin(*db);
    ASSERT_TRUE(db->execute("INSERT INTO t VALUES (?1)", 2));
    ASSERT_TRUE(tx->commit());
  }
  EXPECT_EQ(*db->query_int64("SELECT COUNT(*) FROM t"), 1);
}

TEST(Sqlite, ImmediateTransactionMakesOtherWritersWaitThenFail) {
  ScratchDir dir;
  auto a = Connection::open(dir / "t.db");
  auto b = Connection::open(dir / "t.db", {.busy_timeout_ms = 0});
  ASSERT_TRUE(a && b);
  ASSERT_TRUE(a->exec("CREATE TABLE t (v INTEGER)"));
  auto tx = Transaction::begin(*a, TransactionKind::Immediate);
  ASSERT_TRUE(tx);
  auto blocked = b->execute("INSERT INTO t VALUES (?1)", 1);
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error(), "database is locked");
}

constexpr std::array<std::string_view, 2> kSteps = {
    "CREATE TABLE a (x INTEGER)",
    "CREATE TABLE b (y INTEGER)",
};

TEST(SqliteMigrate, AppliesPendingStepsOnceAndRecordsTheVersion) {
  ScratchDir dir;
  auto db = Connection::open(dir / "m.db");
  ASSERT_TRUE(db);
  ASSERT_TRUE(migrate(*db, std::span(kSteps).first(1)));
  EXPECT_EQ(*db->user_version(), 1);
  ASSERT_TRUE(migrate(*db, kSteps));  // only step 2 runs; step 1 would fail again
  EXPECT_EQ(*db->user_version(), 2);
  ASSERT_TRUE(migrate(*db, kSteps));
  EXPECT_TRUE(db->exec("INSERT INTO b VALUES (1)"));
}

TEST(SqliteMigrate, FailingStepLeavesTheOldSchemaWhole) {
  ScratchDir dir;
  auto db = Connection::open(dir / "m.db");
  ASSERT_TRUE(db);
  constexpr std::array<std::string_view, 2> broken = {"CREATE TABLE a (x INTEGER)", "NOT SQL"};
  auto migrated = migrate(*db, broken);
  ASSERT_FALSE(migrated);
  EXPECT_EQ(*db->user_version(), 0);
  EXPECT_FALSE(db->exec("INSERT INTO a VALUES (1)"));  // step 1 was rolled back with it
}

TEST(SqliteMigrate, RefusesAFileFromANewerProgramOrWithANegativeCount) {
  struct Case {
    std::int64_t stored;
    const char* error;
  };
  const Case cases[] = {
      {3, "database schema version 3 is newer than this program supports (2)"},
      {-1, "database schema version -1 is not valid"},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    auto db = Connection::open(dir / "m.db");
    ASSERT_TRUE(db);
    ASSERT_TRUE(db->set_user_version(c.stored));
    auto migrated = migrate(*db, kSteps);
    ASSERT_FALSE(migrated);
    EXPECT_EQ(migrated.error(), c.error);
    EXPECT_EQ(*db->user_version(), c.stored);
  }
}

}  // namespace
}  // namespace murmex::sqlite
