#pragma once

#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "repository/space.h"
#include "repository/sql_access.h"

namespace tarvik {

// The users and spaces database "db.sqlite" in the repository's base folder: who the users are,
// which spaces exist and which user may work in which space. Every operation opens its own
// connection and closes it before returning; caller values are always bound, never written into
// SQL text (query alone runs the caller's SQL, as its purpose is).
class TarvikDataBase {
 public:
  // Loads the spaces of an existing database; creates nothing.
  explicit TarvikDataBase(std::string base_path);

  // Creates the base folder, the database (readable by its owner only) and its tables. A database
  // that did not exist also receives the default space, the administrator "root" with the given
  // password (an empty one leaves root locked, with a warning) and their link.
  void createIfNotExists(const std::string& initial_admin_password);

  // The id of the space as stored: a new one for an empty id or one that is not 32 lower-case
  // hexadecimal digits. An id that a stored space has throws std::invalid_argument and changes
  // nothing.
  std::string addSpace(const std::string& id, const std::string& name);

  // Stores the user with the hash of the password; returns the id (a new one when empty). An id
  // that a stored user has throws std::invalid_argument and changes nothing.
  std::string addUser(const std::string& id_user, const std::string& name,
                      const std::string& user_key, const std::string& password,
                      const std::string& email, bool admin);

  void associateUserAndSpace(const std::string& id_user, const std::string& id_space);

  // (found, id_user, admin) of the first user with that key whose password verifies.
  std::tuple<bool, std::string, bool> checkUser(const std::string& user_key,
                                                const std::string& password);

  bool isUserInSpace(const std::string& id_user, const std::string& id_space);

  // The first declared space with that id; throws when none has it.
  std::shared_ptr<Space> getSpaceFromId(const std::string& id_space) const;

  // Look-ups of one value; the empty text when nothing matches.
  std::string getSpaceId(const std::string& name);
  std::string getSpaceName(const std::string& id_space);
  std::string getUserIdFromKey(const std::string& user_key);
  std::string getUserIdFromName(const std::string& name);

  bool isUserAdminUsingId(const std::string& id_user);
  bool isUserAdminUsingKey(const std::string& user_key);

  // The user's spaces as rows (id_space, name) after the column-name row; empty when none.
  SqlRows getUserSpaces(const std::string& id_user);

  // Runs the caller's SQL on the users database.
  SqlRows query(const std::string& sql);

  // Reloads declared_spaces from the `spaces` table; a stored id that cannot name a folder is
  // skipped with a line on standard error.
  void loadSpaces();

  std::string base_path;
  std::string database_file;
  std::vector<std::shared_ptr<Space>> declared_spaces;

 private:
  // The base folder 0700 and the users database files 0600, when the user owns them; called
  // only once the base folder holds the users database.
  void tightenBase() const;
  // A connection to the existing users database. Only createIfNotExists creates the file: a
  // look-up before it must not leave an empty database that would never receive its defaults.
  SqliteConnection openDatabase() const;

  // Inserts a user row with the password already in its stored form; false when it was not stored.
  bool insertUser(const std::string& id_user, const std::string& name,
                  const std::string& user_key, const std::string& stored_password,
                  const std::string& email, bool admin);

  // The first data row's value of a one-column query with one bound value, or the empty text.
  std::string selectFirstValue(const std::string& sql, const std::string& value,
                               const char* column);
};

}  // namespace tarvik
