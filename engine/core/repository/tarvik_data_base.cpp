/*
 * Keeps users, spaces and the links between them in one SQLite database, with a list of Space
 * objects in memory beside it. Construction fills that list from an existing database, and
 * createIfNotExists prepares the folder, file and tables, adding the first space and user only
 * when the file is new. getSpaceFromId answers from the list while the other look-ups read the
 * tables, so addSpace has to update both and loadSpaces rebuilds the list. Results carry the
 * column names in row 0, which is why loops start at 1 and a match needs at least two rows.
 */
#include "repository/tarvik_data_base.h"

#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <utility>

#include "common/console.h"
#include "common/paths.h"
#include "common/text.h"
#include "common/uuid.h"
#include "repository/password.h"
#include "repository/private_storage.h"

namespace tarvik {
namespace {

constexpr const char* kDefaultSpaceId = "00000000000000000000000000000000";
constexpr const char* kDefaultSpaceName = "default";
constexpr const char* kAdminName = "root";

// IF NOT EXISTS lets this text run on every start without touching existing tables. The key of
// users_spaces is the pair, so a user may be in many spaces but only once in each. Neither name
// nor user_key is declared unique, so look-ups by them must allow for more than one row.
constexpr const char* kCreateTables =
    "CREATE TABLE IF NOT EXISTS users ("
    "id_user TEXT NOT NULL PRIMARY KEY, "
    "name TEXT NOT NULL, "
    "user_key TEXT NOT NULL, "
    "password TEXT NOT NULL, "
    "email TEXT NOT NULL, "
    "admin INTEGER DEFAULT 0);"
    "CREATE TABLE IF NOT EXISTS spaces ("
    "id_space TEXT NOT NULL PRIMARY KEY, "
    "name TEXT NOT NULL);"
    "CREATE TABLE IF NOT EXISTS users_spaces ("
    "id_space TEXT NOT NULL, "
    "id_user TEXT NOT NULL, "
    "PRIMARY KEY (id_space, id_user));";

}  // namespace

// Members are initialized in the order of their declaration, and database_file reads the member
// base_path, because the parameter has been moved from by then. Declaring database_file before
// base_path would break this.
TarvikDataBase::TarvikDataBase(std::string base_path_)
    : base_path(std::move(base_path_)), database_file(joinPath({base_path, "db.sqlite"})) {
  loadSpaces();
}

void TarvikDataBase::tightenBase() const {
  // A repository made before its contents were private keeps no looser modes once opened: the
  // folder that holds the users database, and that database's files.
  tightenPrivatePath(base_path);
  // SQLite can keep database content in the files with these suffixes next to the main one, so
  // they need the same modes.
  for (const char* suffix : {"", "-journal", "-wal", "-shm"}) tightenPrivatePath(database_file + suffix);
}

SqliteConnection TarvikDataBase::openDatabase() const {
  return openSqliteDatabase(database_file, MissingDatabase::Fail);
}

void TarvikDataBase::loadSpaces() {
  // Without a database the list stays as it is, so an object can be constructed before
  // createIfNotExists has run.
  if (!std::filesystem::exists(database_file)) return;
  tightenRepository(base_path);
  SqlRows rows;
  {
    // The block ends the connection before the spaces are initialized below.
    SqliteConnection db = openDatabase();
    rows = selectRows(db, "SELECT id_space, name FROM spaces");
  }
  // Every row is read before any folder is made, so a row that fails changes nothing.
  std::vector<std::shared_ptr<Space>> spaces;
  // Row 0 holds the column names. A failed or empty query gives no rows at all, and the list then
  // becomes empty.
  for (std::size_t r = 1; r < rows.size(); ++r) {
    const std::optional<std::string>& id = rows[r][0];
    if (!id || !isUuidText(*id)) {
      // Such an id cannot name a folder; a new id on every load would leave a new folder each time.
      ConsoleText(ConsoleStream::Err) << "Skipping space with an invalid id: " << id.value_or("NULL") << "\n";
      continue;
    }
    // A NULL name throws here, while the new list is still local and no folder has been made.
    spaces.push_back(std::make_shared<Space>(base_path, *id, requireValue(rows[r], 1, "name")));
  }
  // The list is replaced only after every space is initialized, so an exception from one of them
  // leaves the previous declared_spaces in place.
  for (const auto& space : spaces) space->initialize();
  declared_spaces = std::move(spaces);
}

void TarvikDataBase::createIfNotExists(const std::string& initial_admin_password) {
  // Must be read before the file is created below, since it decides whether the default space and
  // user are added.
  const bool existed = std::filesystem::exists(database_file);
  // The database holds password hashes; the spaces' folders below hold every model version.
  createPrivateFolders(base_path);
  // The file is made before SQLite opens it, so that SQLite finds it with its private mode already
  // set. An empty file is a valid empty database to SQLite.
  if (!existed) createPrivateFile(database_file);
  // A folder that already held other things before it became a repository keeps its mode.
  if (existed) tightenBase();
  {
    // The only place that opens with Create. The block closes this connection before addSpace and
    // insertUser open their own.
    SqliteConnection db = openSqliteDatabase(database_file, MissingDatabase::Create);
    executeSql(db, kCreateTables);
  }
  // A database that was there before gains only the tables it lacked. Its users and spaces are
  // left as they are, and the given password is not used.
  if (existed) return;

  // The space and the user must both be stored before the link, because associateUserAndSpace
  // refuses ids that have no row.
  const std::string id_space = addSpace(kDefaultSpaceId, kDefaultSpaceName);
  if (initial_admin_password.empty())
    ConsoleText(ConsoleStream::Err) << "Warning: " << kAdminPasswordVariable << " is not set; user " << kAdminName
              << " is locked\n";
  const std::string id_user = generateUuid();
  // Calls insertUser directly and uses the same text as name and as key. The result is not tested
  // here, but if the row was not stored, the next call finds no such user and throws.
  insertUser(id_user, kAdminName, kAdminName, hashPassword(initial_admin_password), "", true);
  associateUserAndSpace(id_user, id_space);
}

std::string TarvikDataBase::addSpace(const std::string& id, const std::string& name) {
  requireStorableText(name, "The space name");
  // Constructing a Space creates nothing, and its constructor may replace the id. From here on
  // space->id is the id to use, not the parameter.
  auto space = std::make_shared<Space>(base_path, id.empty() ? generateUuid() : id, name);
  // An id that is stored already would give a second Space over the first one's folder and an
  // answer that says stored while nothing was: refused before anything is made.
  SqliteConnection db = openDatabase();
  // More than one row means the header plus a stored space. The primary key also guards the id: if
  // another connection stores it after this query, the insert below fails and throws.
  const SqlRows stored = selectRows(db, "SELECT name FROM spaces WHERE id_space = ?1", {space->id});
  if (stored.size() > 1)
    throw std::invalid_argument("addSpace: a space with the id '" + space->id + "' exists already (named '" +
                                stored[1][0].value_or("") + "'); nothing was changed");
  // Done before the insert, so a folder that cannot be created throws while the table still has no
  // row for the space.
  space->initialize();
  if (!insertRow(db, "spaces", {"id_space", "name"}, {space->id, space->name}))
    throw std::runtime_error("addSpace: the space '" + space->id + "' could not be stored in " + database_file +
                             " (see the SQL error above)");
  // Reached only when the row is stored, so getSpaceFromId does not find a space that the table
  // refused.
  declared_spaces.push_back(space);
  return space->id;
}

std::string TarvikDataBase::addUser(const std::string& id_user, const std::string& name,
                                    const std::string& user_key, const std::string& password,
                                    const std::string& email, bool admin) {
  requireStorableText(id_user, "The user id");
  requireStorableText(name, "The user name");
  requireStorableText(user_key, "The user key");
  requireStorableText(password, "The password");
  requireStorableText(email, "The e-mail address");
  // The check below runs on the final id, whether it was given or generated.
  const std::string id = id_user.empty() ? generateUuid() : id_user;
  // An empty answer means that no row has this id.
  if (!selectFirstValue("SELECT id_user FROM users WHERE id_user = ?1", id, "id_user").empty())
    throw std::invalid_argument("addUser: a user with the id '" + id + "' exists already; nothing was changed");
  // Only the hash is handed on, so the plain password does not reach the database.
  if (!insertUser(id, name, user_key, hashPassword(password), email, admin))
    throw std::runtime_error("addUser: the user '" + id + "' could not be stored in " + database_file +
                             " (see the SQL error above)");
  return id;
}

bool TarvikDataBase::insertUser(const std::string& id_user, const std::string& name,
                                const std::string& user_key, const std::string& stored_password,
                                const std::string& email, bool admin) {
  SqliteConnection db = openDatabase();
  // The flag is bound as text, and the INTEGER column converts it to a number. Read back through
  // selectRows it is text again, "1" or "0", which is the form checkUser compares with.
  return insertRow(db, "users", {"id_user", "name", "user_key", "password", "email", "admin"},
                   {id_user, name, user_key, stored_password, email, std::string(admin ? "1" : "0")});
}

void TarvikDataBase::associateUserAndSpace(const std::string& id_user,
                                           const std::string& id_space) {
  SqliteConnection db = openDatabase();
  // A link to an id that names nothing would be a user or space that exists only in the link.
  if (selectRows(db, "SELECT 1 FROM users WHERE id_user = ?1", {id_user}).empty())
    throw std::invalid_argument("associateUserAndSpace: there is no user with the id '" + id_user + "'");
  if (selectRows(db, "SELECT 1 FROM spaces WHERE id_space = ?1", {id_space}).empty())
    throw std::invalid_argument("associateUserAndSpace: there is no space with the id '" + id_space + "'");
  // Linking a pair that is linked already succeeds and leaves the single row unchanged.
  insertRowIfNotExists(db, "users_spaces", {"id_space", "id_user"}, {id_space, id_user});
}

std::tuple<bool, std::string, bool> TarvikDataBase::checkUser(const std::string& user_key,
                                                              const std::string& password) {
  SqlRows rows;
  {
    SqliteConnection db = openDatabase();
    rows = selectRows(db, "SELECT id_user, password, admin FROM users WHERE user_key = ?1",
                      {user_key});
  }
  // Several users can share a key, so a password that does not fit moves on to the next row
  // instead of ending the search. With two such users there are three rows, and indexes 1 and 2
  // are tried.
  for (std::size_t r = 1; r < rows.size(); ++r) {
    if (!verifyPassword(requireValue(rows[r], 1, "password"), password)) continue;
    // The admin column may hold NULL, which counts here as not being an administrator.
    const bool admin = rows[r][2] && *rows[r][2] == "1";
    return {true, requireValue(rows[r], 0, "id_user"), admin};
  }
  // An unknown key and a wrong password give the same answer, so the caller cannot tell them
  // apart.
  return {false, "", false};
}

bool TarvikDataBase::isUserInSpace(const std::string& id_user, const std::string& id_space) {
  SqlRows rows;
  {
    SqliteConnection db = openDatabase();
    // The inner joins require rows in all three tables, so a link whose user or space is gone does
    // not count. The query lists all spaces of the user, and the wanted id is looked for in the
    // loop below.
    rows = selectRows(db,
                      "SELECT spaces.id_space FROM spaces "
                      "INNER JOIN users_spaces ON spaces.id_space = users_spaces.id_space "
                      "INNER JOIN users ON users.id_user = users_spaces.id_user "
                      "WHERE users.id_user = ?1",
                      {id_user});
  }
  for (std::size_t r = 1; r < rows.size(); ++r)
    if (rows[r][0] && *rows[r][0] == id_space) return true;
  return false;
}

// Searches only the list in memory: a space that another process added is not found until
// loadSpaces runs again. The returned pointer shares ownership, so the Space stays alive even if
// the list is replaced meanwhile.
std::shared_ptr<Space> TarvikDataBase::getSpaceFromId(const std::string& id_space) const {
  for (const auto& space : declared_spaces)
    if (space->id == id_space) return space;
  throw std::runtime_error("Space " + id_space + " asked for, but not declared.");
}

// The SQL must use ?1 for the value and select the wanted column first, because only column 0 is
// read. The column argument serves just the error text.
std::string TarvikDataBase::selectFirstValue(const std::string& sql, const std::string& value,
                                             const char* column) {
  SqlRows rows;
  {
    SqliteConnection db = openDatabase();
    rows = selectRows(db, sql, {value});
  }
  // One match gives two rows, the header and the data. A query that failed and was printed also
  // ends here, so an empty answer can mean an error as well as no match.
  if (rows.size() < 2) return {};
  // With several matches the first row wins, and a NULL in it throws instead of giving the empty
  // text.
  return requireValue(rows[1], 0, column);
}

std::string TarvikDataBase::getSpaceId(const std::string& name) {
  // Names are not unique, and the query sets no order, so which of two spaces with the same name
  // is returned is up to SQLite.
  return selectFirstValue("SELECT id_space FROM spaces WHERE name = ?1", name, "id_space");
}

std::string TarvikDataBase::getSpaceName(const std::string& id_space) {
  return selectFirstValue("SELECT name FROM spaces WHERE id_space = ?1", id_space, "name");
}

std::string TarvikDataBase::getUserIdFromKey(const std::string& user_key) {
  return selectFirstValue("SELECT id_user FROM users WHERE user_key = ?1", user_key, "id_user");
}

std::string TarvikDataBase::getUserIdFromName(const std::string& name) {
  return selectFirstValue("SELECT id_user FROM users WHERE name = ?1", name, "id_user");
}

bool TarvikDataBase::isUserAdminUsingId(const std::string& id_user) {
  // For an unknown id parseBool receives the empty text, since selectFirstValue does not report a
  // missing row.
  return parseBool(selectFirstValue("SELECT admin FROM users WHERE id_user = ?1", id_user,
                                    "admin"));
}

bool TarvikDataBase::isUserAdminUsingKey(const std::string& user_key) {
  return parseBool(selectFirstValue("SELECT admin FROM users WHERE user_key = ?1", user_key,
                                    "admin"));
}

SqlRows TarvikDataBase::getUserSpaces(const std::string& id_user) {
  SqliteConnection db = openDatabase();
  // The AS names fix the header row as id_space and name. The inner join leaves out links to
  // spaces that have no row.
  return selectRows(db,
                    "SELECT spaces.id_space AS id_space, spaces.name AS name FROM users_spaces "
                    "INNER JOIN spaces ON users_spaces.id_space = spaces.id_space "
                    "WHERE users_spaces.id_user = ?1",
                    {id_user});
}

SqlRows TarvikDataBase::query(const std::string& sql) {
  SqliteConnection db = openDatabase();
  // The text may hold several statements and may also write, as the connection is opened for
  // reading and writing. It has no placeholders to fill, so values in it are already part of the
  // SQL.
  return selectRows(db, sql);
}

}  // namespace tarvik
