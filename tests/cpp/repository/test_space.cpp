/*
 * Checks a space, a folder named by an id that holds a SQLite database of model versions.
 * Construction only settles the id and the paths, initialize creates the folders and tables, and
 * after that entries are added and read back. The tests reach the database by two ways: through
 * the space itself, and through the fixture's rowsOf and exec, which see or change rows behind its
 * back. Database errors are printed to stderr, which the tests capture and compare, while stored
 * values that cannot be read are thrown.
 */
#include <filesystem>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/uuid.h"
#include "repository/space.h"
#include "repository_fixture.h"

namespace tarvik {
namespace {

namespace fs = std::filesystem;
using test_support::RepositoryTest;
using ::testing::internal::CaptureStderr;
using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStderr;
using ::testing::internal::GetCapturedStdout;

// Already in the form a space accepts, so the paths and rows of the tests can be predicted from
// it.
const std::string kId = "0123456789abcdef0123456789abcdef";

class SpaceTest : public RepositoryTest {};

// The id names a folder: only 32 lower-case hexadecimal digits are kept.
TEST_F(SpaceTest, AnIdThatCannotNameAFolderIsReplaced) {
  // Lengths 0, 31 and 33 miss the required 32. The upper-case id and those ending in "/" and "g"
  // do have 32 characters, so a check of the length alone would keep them.
  const std::vector<std::string> replaced = {
      "", std::string(31, 'a'), std::string(33, 'a'), "0123456789ABCDEF0123456789ABCDEF",
      "../../../../../../../../../../xy", "0123456789abcdef0123456789abcde/",
      "0123456789abcdef0123456789abcdeg"};
  for (const std::string& id : replaced) {
    SCOPED_TRACE(id);
    const Space space(base(), id, "s");
    EXPECT_NE(space.id, id);
    EXPECT_TRUE(isUuidText(space.id));
    EXPECT_EQ(space.space_path, base() + "/" + space.id);
  }
  const Space kept(base(), kId, "s");
  EXPECT_EQ(kept.id, kId);
  EXPECT_EQ(kept.deltas_path, base() + "/" + kId + "/deltas");
  EXPECT_EQ(kept.database_file, base() + "/" + kId + "/db.sqlite");
  EXPECT_FALSE(fs::exists(base()));  // construction touches no file
}

TEST_F(SpaceTest, InitializeCreatesTheFoldersTablesAndInfoRowsOnce) {
  // The quote and the semicolon would break or split a statement if the name were pasted into SQL
  // unescaped.
  const Space space(base(), kId, "Grid 'A'; main");
  space.initialize();
  for (const char* folder : {"sessions", "deltas", "cache", "data", "imports", "exports"})
    EXPECT_TRUE(fs::is_directory(fs::path(space.space_path) / folder)) << folder;
  // The first row returned holds the column names, so two stored rows compare as three.
  EXPECT_EQ(rowsOf(space.database_file, "SELECT parameter, value FROM info"),
            (SqlRows{{"parameter", "value"}, {"id", kId}, {"name", "Grid 'A'; main"}}));
  EXPECT_TRUE(space.getModels().empty());

  CaptureStdout();
  CaptureStderr();
  // Running it again with the same id and name must be silent: the rows already there are no
  // conflict.
  space.initialize();
  EXPECT_EQ(GetCapturedStderr(), "");
  EXPECT_EQ(GetCapturedStdout(), "");

  // The same id under another name: the stored name stays, the conflict is printed.
  const Space renamed(base(), kId, "other");
  CaptureStderr();
  // The id gives the folder, so this space opens the same database. Its id row agrees with the
  // stored one and only the name differs, hence a single message.
  renamed.initialize();
  EXPECT_EQ(GetCapturedStderr(), "SQL error: UNIQUE constraint failed: info.parameter\n");
  EXPECT_EQ(rowsOf(space.database_file, "SELECT value FROM info WHERE parameter = 'name'"),
            (SqlRows{{"value"}, {"Grid 'A'; main"}}));
}

TEST_F(SpaceTest, AFileWhereAFolderBelongsFailsInitialize) {
  const Space space(base(), kId, "s");
  // The space's own folder must exist first, so that a file can take the place of its deltas
  // folder.
  fs::create_directories(space.space_path);
  test_support::writeTextFile(space.deltas_path, "not a folder");
  EXPECT_THROW(space.initialize(), fs::filesystem_error);
  EXPECT_TRUE(fs::is_directory(space.sessions_path));  // the folders made before it stay
}

TEST_F(SpaceTest, EntriesComeBackAsTheyWereRecorded) {
  const Space space(base(), kId, "s");
  space.initialize();
  // The values sit at the edges of the types: 4102444800 exceeds the signed 32-bit limit of
  // 2147483647, -86400 is one day before the epoch, and 1 << 40 needs more than 32 bits. The
  // parents cover both an absent one and a named one.
  const std::vector<ModelDbEntry> recorded = {
      {.child_id = "a1", .parent_id = std::nullopt, .created_on = 1700000000, .author = "ann",
       .comment = "first; 'quoted'", .model_id = "m", .name = "grid", .n_bus = 14, .n_cn = 3,
       .n_branch = 20, .n_time = 24},
      {.child_id = "b2", .parent_id = "a1", .created_on = 4102444800,  // after 2038
       .author = "bob", .comment = "", .model_id = "m", .name = "grid", .n_bus = 0, .n_cn = 0,
       .n_branch = 0, .n_time = 1},
      {.child_id = "c3", .parent_id = "b2", .created_on = -86400, .author = "eve",
       .comment = "before 1970", .model_id = "m2", .name = "", .n_bus = 5,
       .n_cn = std::uint64_t{1} << 40, .n_branch = 7, .n_time = 9}};
  for (const auto& entry : recorded) EXPECT_TRUE(space.addModelEntry(entry));
  const std::vector<ModelDbEntry> read = space.getModels();
  // Must stop the test on a mismatch, since the loop below indexes both lists by the same i.
  ASSERT_EQ(read.size(), recorded.size());
  for (std::size_t i = 0; i < read.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(read[i].child_id, recorded[i].child_id);
    EXPECT_EQ(read[i].parent_id, recorded[i].parent_id);
    EXPECT_EQ(read[i].created_on, recorded[i].created_on);
    EXPECT_EQ(read[i].author, recorded[i].author);
    EXPECT_EQ(read[i].comment, recorded[i].comment);
    EXPECT_EQ(read[i].model_id, recorded[i].model_id);
    EXPECT_EQ(read[i].name, recorded[i].name);
    EXPECT_EQ(read[i].n_bus, recorded[i].n_bus);
    EXPECT_EQ(read[i].n_cn, recorded[i].n_cn);
    EXPECT_EQ(read[i].n_branch, recorded[i].n_branch);
    EXPECT_EQ(read[i].n_time, recorded[i].n_time);
  }
  // Read directly, to show that n_cn is stored in the column n_connectivity_node and in full: 1 <<
  // 40 is 1099511627776.
  EXPECT_EQ(rowsOf(space.database_file, "SELECT n_connectivity_node FROM models"),
            (SqlRows{{"n_connectivity_node"}, {"3"}, {"0"}, {"1099511627776"}}));

  // A stored child_id: not stored again, and the caller is told.
  CaptureStderr();
  // Only the child_id repeats a stored one; the other fields differ, so an overwrite would show as
  // author "x" below.
  EXPECT_FALSE(space.addModelEntry({"a1", std::nullopt, 0, "x", "x", "x", "x", 0, 0, 0, 0}));
  EXPECT_EQ(GetCapturedStderr(), "SQL error: UNIQUE constraint failed: models.child_id\n");
  EXPECT_EQ(space.getModels().front().author, "ann");
}

// Rows written by other programs: numbers as SQLite holds them, a NULL parent.
TEST_F(SpaceTest, RowsWrittenByOtherProgramsAreRead) {
  const Space space(base(), kId, "s");
  space.initialize();
  // 2147483648 is one more than a signed 32-bit integer holds. The second row gives its time as
  // the text '12' and leaves out the four counts.
  exec(space.database_file,
       "INSERT INTO models VALUES ('x', NULL, 2147483648, 'a', 'c', 'm', 'n', 1, 2, 3, 4);"
       "INSERT INTO models (child_id, parent_id, datetime, author, comment, model_id, name) "
       "VALUES ('y', 'x', '12', 'a', 'c', 'm', 'n');");
  const std::vector<ModelDbEntry> read = space.getModels();
  ASSERT_EQ(read.size(), 2u);
  EXPECT_FALSE(read[0].parent_id.has_value());
  EXPECT_EQ(read[0].created_on, 2147483648);
  EXPECT_EQ(read[0].n_time, 4u);
  EXPECT_EQ(read[1].parent_id, "x");
  EXPECT_EQ(read[1].created_on, 12);
  EXPECT_EQ(read[1].n_bus, 0u);  // the column's default
}

TEST_F(SpaceTest, StoredValuesThatDoNotReadFailGetModels) {
  // The values fill the eleven columns of the models table in order; the message is the exact text
  // expected from the exception.
  struct Case {
    const char* values;
    const char* message;
  };
  // 'noon' and 'many' hold no digits to read. The twenty nines exceed the 64-bit limit of about
  // 9.22e18, and the " s" after them keeps SQLite from turning the text into a rounded number. A
  // count of -1 is out of range, although a negative time is accepted.
  const std::vector<Case> cases = {
      {"'x', NULL, 'noon', 'a', 'c', 'm', 'n', 0, 0, 0, 0", "invalid stoll argument"},
      {"'x', NULL, '99999999999999999999 s', 'a', 'c', 'm', 'n', 0, 0, 0, 0",
       "stoll argument out of range"},
      {"'x', NULL, 0, 'a', 'c', 'm', 'n', -1, 0, 0, 0", "stoll argument out of range"},
      {"'x', NULL, 0, 'a', 'c', 'm', 'n', 0, 'many', 0, 0", "invalid stoll argument"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.values);
    // A new id for each case gives it a database of its own, so a bad row cannot make the next
    // case fail.
    const Space space(base(), generateUuid(), "s");
    space.initialize();
    exec(space.database_file, std::string("INSERT INTO models VALUES (") + c.values + ")");
    try {
      space.getModels();
      // Reached only if the bad row was read without an exception, which would otherwise let the
      // case pass unnoticed.
      ADD_FAILURE() << "no error";
    } catch (const std::exception& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
  // A table made by someone else without the NOT NULL rules.
  const Space loose(base(), generateUuid(), "s");
  // initialize is left out on purpose, as it would create the table with its own rules; the folder
  // it would have made is needed for the database file.
  fs::create_directories(loose.space_path);
  exec(loose.database_file,
       "CREATE TABLE models (child_id, parent_id, datetime, author, comment, model_id, name, "
       "n_bus, n_connectivity_node, n_branch, n_time);"
       "INSERT INTO models VALUES ('x', NULL, 0, NULL, 'c', 'm', 'n', 0, 0, 0, 0);");
  // The NULL author is what fails here: a NULL is accepted for the parent, but not for a text that
  // each entry must have.
  EXPECT_THROW(loose.getModels(), std::runtime_error);
}

// Faults: a dropped table, a space never initialised. Nothing throws; nothing is reported stored.
TEST_F(SpaceTest, AMissingTableOrDatabaseIsPrintedAndNothingIsStored) {
  // The fields not named keep their defaults; the failures below come from the database, not from
  // the entry.
  const ModelDbEntry entry{.child_id = "a", .author = "x", .comment = "x", .model_id = "x",
                           .name = "x"};
  const Space space(base(), kId, "s");
  space.initialize();
  exec(space.database_file, "DROP TABLE models");
  CaptureStderr();
  // An empty list alone could also mean a space without versions, so the printed messages are
  // checked to tell the two apart.
  EXPECT_FALSE(space.addModelEntry(entry));
  EXPECT_TRUE(space.getModels().empty());
  const std::string dropped = GetCapturedStderr();
  EXPECT_NE(dropped.find("SQL error: no such table: models"), std::string::npos);
  EXPECT_NE(dropped.find("Error in select statement SELECT child_id"), std::string::npos);

  const Space never(base(), generateUuid(), "s");
  CaptureStderr();
  EXPECT_FALSE(never.addModelEntry(entry));
  EXPECT_TRUE(never.getModels().empty());
  // A position of 0 means that the output begins with this message, with nothing printed before
  // it.
  EXPECT_EQ(GetCapturedStderr().find("Can't open database: " + never.database_file), 0u);
  // Neither adding nor reading may create the folder as a side effect; that is left to initialize.
  EXPECT_FALSE(fs::exists(never.space_path));
}

}  // namespace
}  // namespace tarvik
