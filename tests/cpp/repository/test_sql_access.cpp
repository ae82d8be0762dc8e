/*
 * Runs the SQLite helper functions against real database files and checks both their results and
 * their printed messages. The fixture opens a file and creates one table; a test then writes
 * through the insert functions or executeSql and reads back with selectRows, whose result starts
 * with a row of column names. An SQL failure shows up as false or an empty result plus text on
 * stderr, so a capture has to begin before the call it observes. A lock held too long and a NULL
 * where a value is required throw instead.
 */
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "repository/sql_access.h"
#include "repository_fixture.h"

namespace tarvik {
namespace {

using test_support::RepositoryTest;
using ::testing::internal::CaptureStderr;
using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStderr;
using ::testing::internal::GetCapturedStdout;

class SqlAccessTest : public RepositoryTest {
 protected:
  void SetUp() override {
    file_ = path("test.sqlite");
    db_ = openSqliteDatabase(file_);
    executeSql(db_, "CREATE TABLE t (k TEXT NOT NULL PRIMARY KEY, v TEXT, n INTEGER DEFAULT 0);");
  }

  // Kept beside the connection so that a test can open further connections to the same database,
  // as the lock test does.
  std::string file_;
  SqliteConnection db_;
};

TEST_F(SqlAccessTest, QueryResultsCarryTheColumnNamesOnlyWithData) {
  // An empty result has no row of column names either, with or without bound values, so empty() is
  // enough to detect "no match".
  EXPECT_TRUE(selectRows(db_, "SELECT k, v FROM t").empty());
  EXPECT_TRUE(selectRows(db_, "SELECT k FROM t WHERE k = ?1", {"absent"}).empty());

  ASSERT_TRUE(insertRow(db_, "t", {"k", "v", "n"}, {"a", std::nullopt, "7"}));
  // The value 7 goes in as text and typeof reports integer: the column's affinity converts it on
  // storing, and selectRows turns it back into text.
  const SqlRows rows = selectRows(db_, "SELECT k, v, n, typeof(n) AS type FROM t");
  const SqlRows expected = {{"k", "v", "n", "type"}, {"a", std::nullopt, "7", "integer"}};
  EXPECT_EQ(rows, expected);

  // Several statements: the column names once, before the first row.
  const SqlRows two = selectRows(db_, "SELECT 1 AS x; SELECT 2 AS y");
  // The second statement's column name y is dropped and its row is appended under x, so callers
  // should give such statements matching columns.
  EXPECT_EQ(two, (SqlRows{{"x"}, {"1"}, {"2"}}));
}

TEST_F(SqlAccessTest, ExecutePrintsEachRowAndStopsAtTheFirstFailure) {
  CaptureStdout();
  executeSql(db_, "SELECT 'x' AS a, NULL AS b");
  EXPECT_EQ(GetCapturedStdout(), "a = x\nb = NULL\n\n");

  CaptureStderr();
  // Each statement takes effect by itself: the first table stays although the second statement
  // fails, and the third statement is not reached.
  executeSql(db_, "CREATE TABLE before (x); NOT SQL; CREATE TABLE after (x);");
  EXPECT_EQ(GetCapturedStderr(), "SQL error: near \"NOT\": syntax error\n");
  EXPECT_EQ(selectRows(db_, "SELECT name FROM sqlite_master WHERE name IN ('before', 'after')"),
            (SqlRows{{"name"}, {"before"}}));
}

// Values are bound, never spliced: whatever they hold is stored and compared as it is.
TEST_F(SqlAccessTest, ValuesAreStoredAndComparedCharacterForCharacter) {
  const std::vector<std::string> values = {
      "O'Hare", "a;b", "x'); DROP TABLE t; --", "\"double\"", "?1", "", "Zürich \xe2\x82\xac",
      "' OR '1'='1"};
  for (const std::string& value : values) {
    SCOPED_TRACE(value);
    CaptureStderr();
    EXPECT_TRUE(insertRowIfNotExists(db_, "t", {"k", "v"}, {value, value}));
    // k is the primary key, so a repeated INSERT would return false and print a UNIQUE error. True
    // with an empty stderr means that the stored row was found first.
    EXPECT_TRUE(insertRowIfNotExists(db_, "t", {"k", "v"}, {value, value}));  // no second row
    EXPECT_EQ(GetCapturedStderr(), "");
    const SqlRows rows = selectRows(db_, "SELECT k, v FROM t WHERE v = ?1", {value});
    EXPECT_EQ(rows, (SqlRows{{"k", "v"}, {value, value}}));
  }
  EXPECT_EQ(selectRows(db_, "SELECT count(*) AS c FROM t"),
            (SqlRows{{"c"}, {std::to_string(values.size())}}));
}

TEST_F(SqlAccessTest, InsertIfNotExistsAgainstAStoredKeyKeepsTheStoredRow) {
  ASSERT_TRUE(insertRowIfNotExists(db_, "t", {"k", "v", "n"}, {"key", "first", "1"}));
  // Texts meet the INTEGER column through its affinity: "1" equals the stored 1.
  CaptureStderr();
  EXPECT_TRUE(insertRowIfNotExists(db_, "t", {"k", "v", "n"}, {"key", "first", "1"}));
  EXPECT_EQ(GetCapturedStderr(), "");

  CaptureStderr();
  // The look-up compares every given column, not just the key: (key, second) matches no stored
  // row, so the insert is tried and the primary key refuses it.
  EXPECT_FALSE(insertRowIfNotExists(db_, "t", {"k", "v"}, {"key", "second"}));
  EXPECT_EQ(GetCapturedStderr(), "SQL error: UNIQUE constraint failed: t.k\n");
  CaptureStderr();
  EXPECT_FALSE(insertRow(db_, "t", {"k", "v"}, {"key", "third"}));
  EXPECT_EQ(GetCapturedStderr(), "SQL error: UNIQUE constraint failed: t.k\n");
  EXPECT_EQ(selectRows(db_, "SELECT v, n FROM t"), (SqlRows{{"v", "n"}, {"first", "1"}}));
}

TEST_F(SqlAccessTest, FailuresArePrintedAndNeverThrown) {
  executeSql(db_, "DROP TABLE t");
  CaptureStderr();
  EXPECT_FALSE(insertRow(db_, "t", {"k"}, {"a"}));
  EXPECT_FALSE(insertRowIfNotExists(db_, "t", {"k"}, {"a"}));
  // A failed select returns the same empty result as one without matches; the printed message is
  // what tells them apart.
  EXPECT_TRUE(selectRows(db_, "SELECT k FROM t").empty());
  EXPECT_TRUE(selectRows(db_, "SELECT k FROM t WHERE k = ?1", {"a"}).empty());
  EXPECT_EQ(GetCapturedStderr(),
            "SQL error: no such table: t\n"
            "SQL error: no such table: t\n"
            "Error in select statement SELECT k FROM t[no such table: t]\n"
            "Error in select statement SELECT k FROM t WHERE k = ?1[no such table: t]\n");
}

// A missing folder, or a folder where the database file belongs: the opening fails, and so does
// every statement on the connection, each with the message of the failed opening.
TEST_F(SqlAccessTest, AConnectionThatDidNotOpenFailsEveryStatement) {
  std::filesystem::create_directory(path("folder.sqlite"));
  for (const std::string& file : {path("missing/db.sqlite"), path("folder.sqlite")}) {
    SCOPED_TRACE(file);
    CaptureStderr();
    SqliteConnection db = openSqliteDatabase(file);
    executeSql(db, "CREATE TABLE x (a)");
    EXPECT_FALSE(insertRow(db, "x", {"a"}, {"1"}));
    EXPECT_TRUE(selectRows(db, "SELECT a FROM x").empty());
    EXPECT_EQ(GetCapturedStderr(), "Can't open database: " + file +
                                       " unable to open database file\n"
                                       "SQL error: unable to open database file\n"
                                       "SQL error: unable to open database file\n"
                                       "Error in select statement SELECT a FROM x"
                                       "[unable to open database file]\n");
    closeSqliteDatabase(db);
    closeSqliteDatabase(db);
  }
  EXPECT_FALSE(std::filesystem::exists(path("missing")));
}

TEST_F(SqlAccessTest, OpeningWithoutCreateLeavesAMissingFileMissing) {
  CaptureStderr();
  SqliteConnection db = openSqliteDatabase(path("absent.sqlite"), MissingDatabase::Fail);
  // This statement needs no table, so the empty result can come just from the connection that did
  // not open.
  EXPECT_TRUE(selectRows(db, "SELECT 1").empty());
  EXPECT_NE(GetCapturedStderr().find("Can't open database: "), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(path("absent.sqlite")));
}

TEST_F(SqlAccessTest, ClosingTwiceIsHarmlessAndAMovedConnectionStaysOpen) {
  SqliteConnection moved = std::move(db_);
  // The move empties the source handle, so the fixture's own connection no longer refers to the
  // database that moved now owns.
  EXPECT_EQ(db_.handle, nullptr);
  EXPECT_EQ(selectRows(moved, "SELECT 1 AS one"), (SqlRows{{"one"}, {"1"}}));
  closeSqliteDatabase(moved);
  closeSqliteDatabase(moved);
  EXPECT_EQ(moved.handle, nullptr);
}

TEST(SqlRowValue, ANullValueIsAnErrorNamingItsColumn) {
  const SqlRow row = {"a", std::nullopt};
  EXPECT_EQ(requireValue(row, 0, "first"), "a");
  // The inner handler checks the text and rethrows, which lets EXPECT_THROW still see the
  // exception and check its type.
  EXPECT_THROW(
      {
        try {
          requireValue(row, 1, "second");
        } catch (const std::runtime_error& e) {
          EXPECT_STREQ(e.what(), "Unexpected NULL value in column second");
          throw;
        }
      },
      std::runtime_error);
  // Index 2 lies past the two values of the row. The error must be a runtime_error; the
  // out_of_range of a plain at() is a logic_error and would not match.
  EXPECT_THROW(requireValue(row, 2, "third"), std::runtime_error);
}

// Another connection keeps the file locked: every kind of statement waits for the busy timeout and
// then throws, never answering "no row" or "not stored".
TEST_F(SqlAccessTest, ALockKeptBeyondTheBusyTimeoutThrowsForReadsAndWrites) {
  ASSERT_TRUE(insertRow(db_, "t", {"k"}, {"a"}));
  ::setenv(kBusyTimeoutVariable, "0.2", 1);
  // The timeout variable is read when a connection opens, so it has to be set before this line;
  // db_ was opened earlier, in SetUp.
  SqliteConnection holder = openSqliteDatabase(file_);
  // EXCLUSIVE takes the lock at once instead of at the first write, and here it keeps readers out
  // too.
  executeSql(holder, "BEGIN EXCLUSIVE");
  SqliteConnection other = openSqliteDatabase(file_);
  const std::vector<std::pair<const char*, std::function<void()>>> statements = {
      {"select", [&] { selectRows(other, "SELECT k FROM t"); }},
      {"select with values", [&] { selectRows(other, "SELECT k FROM t WHERE k = ?1", {"a"}); }},
      {"insert", [&] { insertRow(other, "t", {"k"}, {"b"}); }},
      {"insert if not exists", [&] { insertRowIfNotExists(other, "t", {"k"}, {"c"}); }},
      {"execute", [&] { executeSql(other, "DELETE FROM t"); }},
  };
  for (const auto& [name, run] : statements) {
    const auto start = std::chrono::steady_clock::now();
    try {
      run();
      ADD_FAILURE() << name << ": no error";
    } catch (const DatabaseBusy& e) {
      EXPECT_NE(std::string(e.what()).find(file_ + " is locked by another connection"), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find("busy timeout of 0.2 s (TARVIK_DB_BUSY_TIMEOUT)"), std::string::npos);
    }
    // The timeout of 0.2 s is 200 ms; the bound of 190 leaves 10 ms of tolerance while still
    // proving that the statement waited.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(190)) << name;
  }
  executeSql(holder, "ROLLBACK");
  // The connection works again once the lock is gone, and the single row a shows that neither the
  // inserts of b and c nor the DELETE took effect later.
  EXPECT_EQ(selectRows(other, "SELECT k FROM t"), (SqlRows{{"k"}, {"a"}}));
  ::setenv(kBusyTimeoutVariable, "soon", 1);
  EXPECT_THROW(openSqliteDatabase(file_), std::invalid_argument);
  ::unsetenv(kBusyTimeoutVariable);
}

}  // namespace
}  // namespace tarvik
