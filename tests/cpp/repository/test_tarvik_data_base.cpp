/*
 * Checks how users, spaces and the links between them are created, stored and looked up below one
 * base folder. createIfNotExists makes the folder and its database and, when the database file was
 * absent, a default space, the user root and their link; addSpace, addUser and
 * associateUserAndSpace add to these. Spaces also live in memory in declared_spaces, which the
 * constructor loads from an existing database and addSpace extends. Many tests therefore look
 * twice, through the object and straight into the SQLite file. Refused input throws, while a
 * look-up that fails in SQL prints a message and answers "no match".
 */
#include <filesystem>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>
#include <sodium.h>
#include <sys/stat.h>

#include "common/uuid.h"
#include "repository/tarvik_data_base.h"
#include "repository_fixture.h"

namespace tarvik {
namespace {

namespace fs = std::filesystem;
using test_support::RepositoryTest;
using ::testing::internal::CaptureStderr;
using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStderr;
using ::testing::internal::GetCapturedStdout;

const std::string kDefaultSpace(32, '0');
// The quote and the statement inside would break any SQL text the password was pasted into, so
// creation and login both depend on bound values.
const std::string kPassword = "s3cret'; DROP TABLE users; --";

class TarvikDataBaseTest : public RepositoryTest {
 protected:
  // The database of users and spaces sits directly in the base folder; each space has another
  // db.sqlite in its own folder.
  std::string usersDb() const { return base() + "/db.sqlite"; }
  SqlRows users(const std::string& sql) const { return rowsOf(usersDb(), sql); }

  // A created repository whose root has kPassword.
  TarvikDataBase created() {
    // Tests that start from here already have one declared space, one user and one link, which
    // their expected counts include.
    TarvikDataBase db(base());
    db.createIfNotExists(kPassword);
    return db;
  }
};

TEST_F(TarvikDataBaseTest, CreateMakesTheDatabaseDefaultSpaceAndAdministrator) {
  TarvikDataBase db(base());
  // Constructing the object on a missing folder loads nothing and creates nothing; the folder
  // appears with createIfNotExists.
  EXPECT_TRUE(db.declared_spaces.empty());
  EXPECT_FALSE(fs::exists(base()));
  CaptureStderr();
  db.createIfNotExists(kPassword);
  EXPECT_EQ(GetCapturedStderr(), "");

  struct stat info {};
  ASSERT_EQ(::stat(usersDb().c_str(), &info), 0);
  // The mask removes the file type bits from st_mode and leaves the permissions: 0600 is read and
  // write for the owner, nothing for others.
  EXPECT_EQ(info.st_mode & 0777, 0600u);  // it holds password hashes

  EXPECT_EQ(users("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name"),
            (SqlRows{{"name"}, {"spaces"}, {"users"}, {"users_spaces"}}));
  EXPECT_EQ(users("SELECT id_space, name FROM spaces"),
            (SqlRows{{"id_space", "name"}, {kDefaultSpace, "default"}}));
  const SqlRows root = users("SELECT id_user, name, user_key, password, email, admin FROM users");
  // One row of column names plus one user makes 2. The assertion must stop the test here, because
  // the lines below index into root[1].
  ASSERT_EQ(root.size(), 2u);
  const std::string id_root = *root[1][0];
  EXPECT_TRUE(isUuidText(id_root));
  EXPECT_EQ(root[1][1], "root");
  EXPECT_EQ(root[1][2], "root");
  const std::string stored = *root[1][3];
  // rfind with position 0 can match just at the start, so this is a prefix test. The hash carries
  // its own salt and differs at each creation, hence the check with libsodium, where 0 means a
  // match, instead of a comparison of texts.
  EXPECT_EQ(stored.rfind("$argon2id$", 0), 0u);
  EXPECT_EQ(crypto_pwhash_str_verify(stored.c_str(), kPassword.data(), kPassword.size()), 0);
  EXPECT_EQ(stored.find(kPassword), std::string::npos);
  EXPECT_EQ(root[1][4], "");
  EXPECT_EQ(root[1][5], "1");
  EXPECT_EQ(users("SELECT id_space, id_user FROM users_spaces"),
            (SqlRows{{"id_space", "id_user"}, {kDefaultSpace, id_root}}));

  ASSERT_EQ(db.declared_spaces.size(), 1u);
  EXPECT_EQ(db.getSpaceFromId(kDefaultSpace)->name, "default");
  // Adding a space also sets up its folder, with a database that repeats the id and the name in
  // its info table.
  EXPECT_TRUE(fs::is_directory(base() + "/" + kDefaultSpace + "/deltas"));
  EXPECT_EQ(rowsOf(base() + "/" + kDefaultSpace + "/db.sqlite", "SELECT value FROM info"),
            (SqlRows{{"value"}, {kDefaultSpace}, {"default"}}));

  // The tuple holds whether the login passed, the user's id and the admin flag, in this order.
  EXPECT_EQ(db.checkUser("root", kPassword), std::make_tuple(true, id_root, true));
  EXPECT_TRUE(db.isUserInSpace(id_root, kDefaultSpace));

  // A second call adds nothing and prints nothing.
  CaptureStdout();
  CaptureStderr();
  db.createIfNotExists("another");
  EXPECT_EQ(GetCapturedStderr(), "");
  EXPECT_EQ(GetCapturedStdout(), "");
  EXPECT_EQ(users("SELECT count(*) AS n FROM users"), (SqlRows{{"n"}, {"1"}}));
  EXPECT_EQ(db.declared_spaces.size(), 1u);

  // A new object loads the declared spaces.
  EXPECT_EQ(TarvikDataBase(base()).declared_spaces.size(), 1u);
}

TEST_F(TarvikDataBaseTest, WithoutAnInitialPasswordRootIsLocked) {
  TarvikDataBase db(base());
  CaptureStderr();
  db.createIfNotExists("");
  EXPECT_EQ(GetCapturedStderr(), "Warning: TARVIK_ADMIN_PASSWORD is not set; user root is locked\n");
  EXPECT_EQ(users("SELECT password FROM users"), (SqlRows{{"password"}, {"!locked"}}));
  // The stored marker itself is among the guesses: compared as a plain password it would pass, so
  // the leading "!" has to rule out a login before any comparison.
  for (const std::string& guess : {"", "!locked", "locked", "root"})
    EXPECT_EQ(db.checkUser("root", guess), std::make_tuple(false, std::string(), false)) << guess;
}

TEST_F(TarvikDataBaseTest, AnExistingEmptyFileGetsTablesButNoDefaultRows) {
  fs::create_directories(base());
  // SQLite accepts a file of zero bytes as an empty database. The default rows depend on the file
  // having been absent, not on its tables being empty, so root is not created here.
  test_support::writeTextFile(usersDb(), "");
  TarvikDataBase db(base());
  db.createIfNotExists(kPassword);
  EXPECT_EQ(users("SELECT count(*) AS n FROM sqlite_master WHERE type = 'table'"), (SqlRows{{"n"}, {"3"}}));
  EXPECT_TRUE(users("SELECT * FROM users").empty());
  EXPECT_TRUE(users("SELECT * FROM spaces").empty());
}

// A look-up before the database exists must not leave an empty file behind: the later
// createIfNotExists would take it for an existing database and never create root.
TEST_F(TarvikDataBaseTest, LookUpsBeforeCreationCreateNoDatabase) {
  // With the folder in place just the file is missing, so a look-up that opened the database in
  // creating mode would succeed and leave a file behind.
  fs::create_directories(base());
  TarvikDataBase db(base());
  CaptureStderr();
  EXPECT_EQ(db.getSpaceId("default"), "");
  EXPECT_EQ(db.checkUser("root", kPassword), std::make_tuple(false, std::string(), false));
  EXPECT_TRUE(db.query("SELECT 1").empty());
  EXPECT_NE(GetCapturedStderr().find("Can't open database: " + usersDb()), std::string::npos);
  EXPECT_FALSE(fs::exists(usersDb()));
  db.createIfNotExists(kPassword);
  EXPECT_TRUE(std::get<0>(db.checkUser("root", kPassword)));
}

TEST_F(TarvikDataBaseTest, ABaseFolderThatCannotBeMadeThrows) {
  test_support::writeTextFile(path("file"), "x");
  // A regular file stands where the parent folder would be. The constructor accepts such a path;
  // the error comes when createIfNotExists has to make the folder.
  TarvikDataBase db(path("file/repo"));
  EXPECT_THROW(db.createIfNotExists(kPassword), fs::filesystem_error);
}

// Space ids become folder names: anything but 32 lower-case hexadecimal digits gets a new id,
// and nothing is created outside the base folder.
TEST_F(TarvikDataBaseTest, AddSpaceKeepsOnlyIdsThatCanNameAFolder) {
  TarvikDataBase db = created();
  // The 33 letters are hexadecimal but one too many. The path ending in xy has 32 characters, ten
  // times three plus two, so a check of the length alone would let it through.
  const std::vector<std::string> replaced = {"", "abc", std::string(33, 'a'),
                                             "../../../../../../../../../../xy",
                                             "../../../../../../../../../../x/../../../../.."};
  for (const std::string& id : replaced) {
    SCOPED_TRACE(id);
    // The returned id is the one in use, and callers have to go on with it instead of the id they
    // passed.
    const std::string stored = db.addSpace(id, "s");
    EXPECT_NE(stored, id);
    EXPECT_TRUE(isUuidText(stored));
    EXPECT_TRUE(fs::is_directory(base() + "/" + stored));
  }
  const std::string valid = generateUuid();
  // A well-formed id is kept. The name s has been stored five times by now, as space names need
  // not be unique.
  EXPECT_EQ(db.addSpace(valid, "s"), valid);
  std::vector<std::string> outside;
  // This lists the folder that holds the base folder: an id that climbed out with ".." would leave
  // a second entry there.
  for (const auto& entry : fs::directory_iterator(folder_.path())) outside.push_back(entry.path());
  EXPECT_EQ(outside, std::vector<std::string>{base()});
}

TEST_F(TarvikDataBaseTest, AStoredSpaceIdIsRefusedAndNothingChanges) {
  TarvikDataBase db = created();
  const std::string id = generateUuid();
  db.addSpace(id, "first");
  // The same name and a new one are both refused: repeating an identical call is an error too, and
  // a new name does not rename the stored space.
  for (const std::string name : {"first", "renamed"}) {
    CaptureStderr();
    try {
      db.addSpace(id, name);
      ADD_FAILURE() << "no error for " << name;
    } catch (const std::invalid_argument& e) {
      EXPECT_EQ(std::string(e.what()),
                "addSpace: a space with the id '" + id + "' exists already (named 'first'); nothing was changed");
    }
    EXPECT_EQ(GetCapturedStderr(), "");
    EXPECT_EQ(users("SELECT name FROM spaces WHERE id_space = '" + id + "'"), (SqlRows{{"name"}, {"first"}}));
    ASSERT_EQ(db.declared_spaces.size(), 2u);
    EXPECT_EQ(db.getSpaceFromId(id)->name, "first");
  }
}

TEST_F(TarvikDataBaseTest, StoredSpacesWithIdsThatCannotNameAFolderAreSkipped) {
  TarvikDataBase db = created();
  const std::string good = generateUuid();
  // Direct SQL bypasses the id check of addSpace, which is how unsuitable ids get into the table.
  // The one of 31 letters is a single character short.
  db.query("INSERT INTO spaces VALUES ('../../escape', 'bad'), ('" + std::string(31, 'a') +
           "', 'short'), ('" + good + "', 'good')");
  CaptureStderr();
  TarvikDataBase loaded(base());
  const std::string messages = GetCapturedStderr();
  EXPECT_NE(messages.find("Skipping space with an invalid id: ../../escape\n"), std::string::npos);
  EXPECT_NE(messages.find("Skipping space with an invalid id: " + std::string(31, 'a')),
            std::string::npos);
  // The default space and good are declared; the other two rows stay in the table but are left out
  // of memory.
  ASSERT_EQ(loaded.declared_spaces.size(), 2u);
  EXPECT_EQ(loaded.getSpaceFromId(good)->name, "good");
  // The row for good was inserted without a folder, so loading has to create what a stored space
  // lacks.
  EXPECT_TRUE(fs::is_directory(base() + "/" + good + "/imports"));
  EXPECT_FALSE(fs::exists(path("escape")));
  // Loading again makes no further folder.
  CaptureStderr();
  TarvikDataBase again(base());
  // Ends the capture; the text is dropped because the messages were checked at the first loading.
  GetCapturedStderr();
  // The three entries are db.sqlite, the folder of the default space and the folder of good.
  EXPECT_EQ(std::distance(fs::directory_iterator(base()), fs::directory_iterator{}), 3);
  try {
    // The declared spaces decide, not the table: this id has a row but was skipped at loading, so
    // asking for it throws.
    loaded.getSpaceFromId("../../escape");
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Space ../../escape asked for, but not declared.");
  }
}

TEST_F(TarvikDataBaseTest, UsersAreCheckedByKeyAndPassword) {
  TarvikDataBase db = created();
  const std::string id = db.addUser("", "Ann O'Neil", "ann;key", "pa'ss", "a@b", false);
  EXPECT_TRUE(isUuidText(id));
  EXPECT_EQ(db.addUser("u-1", "Bob", "bob", "pw", "", true), "u-1");  // user ids need no shape
  EXPECT_EQ(db.declared_spaces.size(), 1u);                          // a user brings no space

  struct Case {
    std::string key, password;
    std::tuple<bool, std::string, bool> expected;
  };
  // A failed login has to return an empty id and no admin flag, so a wrong password reveals
  // nothing about the user behind the key.
  const std::vector<Case> cases = {
      {"ann;key", "pa'ss", {true, id, false}},
      {"ann;key", "pa'sS", {false, "", false}},
      {"ann;key", "", {false, "", false}},
      {"bob", "pw", {true, "u-1", true}},
      {"nobody", "pw", {false, "", false}},
      {"' OR '1'='1", "' OR '1'='1", {false, "", false}},
  };
  for (const Case& c : cases) EXPECT_EQ(db.checkUser(c.key, c.password), c.expected) << c.key;

  EXPECT_EQ(db.getUserIdFromKey("ann;key"), id);
  EXPECT_EQ(db.getUserIdFromName("Ann O'Neil"), id);
  EXPECT_EQ(db.getUserIdFromName("nobody"), "");
  EXPECT_FALSE(db.isUserAdminUsingKey("ann;key"));
  EXPECT_TRUE(db.isUserAdminUsingId("u-1"));
  // An unknown key answers false and does not throw, so the caller cannot tell it from a user
  // without admin rights.
  EXPECT_FALSE(db.isUserAdminUsingKey("nobody"));

  // The stored id again: refused, the stored user stays and nothing is printed.
  CaptureStderr();
  EXPECT_THROW(db.addUser("u-1", "Eve", "eve", "x", "", true), std::invalid_argument);
  EXPECT_EQ(GetCapturedStderr(), "");
  EXPECT_EQ(db.getUserIdFromName("Eve"), "");
  EXPECT_EQ(db.checkUser("bob", "pw"), std::make_tuple(true, std::string("u-1"), true));
}

TEST_F(TarvikDataBaseTest, TheFirstUserOfASharedKeyWhosePasswordPassesWins) {
  TarvikDataBase db = created();
  db.addUser("first", "A", "shared", "one", "", false);
  db.addUser("second", "B", "shared", "two", "", true);
  // Keys may repeat, so checkUser cannot stop at the first row with the key: "two" fails against
  // the first user and passes against the second, whose id and admin flag are returned.
  EXPECT_EQ(db.checkUser("shared", "two"), std::make_tuple(true, std::string("second"), true));
  EXPECT_EQ(db.checkUser("shared", "one"), std::make_tuple(true, std::string("first"), false));
}

// Rows written by other tools: plain passwords of older databases, locked and broken hashes.
TEST_F(TarvikDataBaseTest, StoredPasswordsAreVerifiedByTheirForm) {
  TarvikDataBase db = created();
  db.query(
      "INSERT INTO users VALUES "
      "('p', 'p', 'plain', 'letmein', '', 0), "
      "('l', 'l', 'locked', '!letmein', '', 0), "
      "('h', 'h', 'hash', '$argon2id$not-a-hash', '', 0), "
      "('t', 't', 'texts', 'x', '', 'true'), "
      "('n', 'n', 'null', 'x', '', NULL)");
  struct Case {
    std::string key, password;
    bool found;
  };
  // Plain texts must match exactly, down to a trailing space. A stored text starting with "!"
  // refuses its own text, and a broken hash does not fall back to plain comparison, so typing the
  // stored text fails there as well.
  const std::vector<Case> cases = {
      {"plain", "letmein", true},   {"plain", "letmei", false},
      {"plain", "letmein ", false}, {"locked", "!letmein", false},
      {"locked", "letmein", false}, {"hash", "$argon2id$not-a-hash", false},
      {"texts", "x", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(std::get<0>(db.checkUser(c.key, c.password)), c.found) << c.key << " " << c.password;

  // checkUser grants admin only for "1"; the look-ups read the flag as a boolean text.
  EXPECT_EQ(db.checkUser("texts", "x"), std::make_tuple(true, std::string("t"), false));
  EXPECT_TRUE(db.isUserAdminUsingKey("texts"));
  EXPECT_THROW(db.isUserAdminUsingId("n"), std::runtime_error);  // a NULL flag is an error
}

TEST_F(TarvikDataBaseTest, SpacesOfAUserComeFromTheLinks) {
  TarvikDataBase db = created();
  const std::string id = db.addUser("", "u", "u", "p", "", false);
  // addUser creates no link, not even to the default space; membership starts with
  // associateUserAndSpace.
  EXPECT_TRUE(db.getUserSpaces(id).empty());
  const std::string space = db.addSpace("", "x'); DROP TABLE spaces; --");
  db.associateUserAndSpace(id, space);
  CaptureStderr();
  db.associateUserAndSpace(id, space);  // an existing link is left alone, silently
  EXPECT_EQ(GetCapturedStderr(), "");
  EXPECT_EQ(db.getUserSpaces(id),
            (SqlRows{{"id_space", "name"}, {space, "x'); DROP TABLE spaces; --"}}));
  EXPECT_EQ(db.getSpaceId("x'); DROP TABLE spaces; --"), space);
  EXPECT_TRUE(db.isUserInSpace(id, space));
  EXPECT_FALSE(db.isUserInSpace(id, kDefaultSpace));

  // A link that names a space missing from `spaces`, or a user missing from `users`, is refused
  // and nothing is stored.
  const std::string ghost = generateUuid();
  // The id is well formed, so the refusal comes from the missing row and not from the shape of the
  // id.
  EXPECT_THROW(db.associateUserAndSpace(id, ghost), std::invalid_argument);
  EXPECT_THROW(db.associateUserAndSpace("nobody", space), std::invalid_argument);
  EXPECT_FALSE(db.isUserInSpace(id, ghost));
  EXPECT_FALSE(db.isUserInSpace("nobody", space));
  // The two links are root with the default space and the new user with the new space; neither the
  // repeated call nor the refused ones added a row.
  EXPECT_EQ(db.query("SELECT COUNT(*) AS n FROM users_spaces"), (SqlRows{{"n"}, {"2"}}));
}

TEST_F(TarvikDataBaseTest, QueryRunsTheCallersSql) {
  TarvikDataBase db = created();
  EXPECT_TRUE(db.query("CREATE TABLE extra (a)").empty());
  EXPECT_TRUE(db.query("SELECT a FROM extra").empty());
  db.query("INSERT INTO extra VALUES (NULL), ('it''s')");
  // The doubled quote is SQL's way to write one quote inside a literal, so the stored text is
  // it's; the NULL comes back as an empty optional.
  EXPECT_EQ(db.query("SELECT a FROM extra"), (SqlRows{{"a"}, {std::nullopt}, {"it's"}}));
}

// A dropped table: look-ups print the failure and answer "no match".
TEST_F(TarvikDataBaseTest, ADroppedTableGivesNoMatchAndAMessage) {
  TarvikDataBase db = created();
  // The id has to be fetched before the table is dropped, since afterwards the same look-up
  // answers with an empty text.
  const std::string root = db.getUserIdFromKey("root");
  db.query("DROP TABLE users");
  db.query("DROP TABLE users_spaces");
  CaptureStderr();
  EXPECT_EQ(db.checkUser("root", kPassword), std::make_tuple(false, std::string(), false));
  EXPECT_EQ(db.getUserIdFromKey("root"), "");
  EXPECT_FALSE(db.isUserAdminUsingKey("root"));
  EXPECT_FALSE(db.isUserInSpace(root, kDefaultSpace));
  EXPECT_TRUE(db.getUserSpaces(root).empty());
  const std::string messages = GetCapturedStderr();
  // The brackets come from the message of a failed select. Finding both table names shows that the
  // user look-ups and the link look-ups each reported their failure.
  EXPECT_NE(messages.find("[no such table: users]"), std::string::npos);
  EXPECT_NE(messages.find("[no such table: users_spaces]"), std::string::npos);
}

}  // namespace
}  // namespace tarvik
