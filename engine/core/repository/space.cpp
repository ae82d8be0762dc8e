/*
 * Lays out one space on disk, a folder named by its id with fixed subfolders and an SQLite file,
 * and reads and writes the version rows in that file. The constructor only computes paths;
 * initialize creates the folders and tables, and the other methods expect them to exist. Each
 * database method opens its own connection for the length of its work, so none is held between
 * calls. Rows and version folders are kept matched by removeAbandonedVersions, which drops marked
 * folders that have no row.
 */
#include "repository/space.h"

#include <filesystem>
#include <stdexcept>

#include "common/paths.h"
#include "common/text.h"
#include "common/uuid.h"
#include "io/temporary_names.h"
#include "repository/private_storage.h"
#include "repository/sql_access.h"

namespace tarvik {

namespace fs = std::filesystem;
namespace {

constexpr const char* kCreateSpaceTables =
    "CREATE TABLE IF NOT EXISTS models ("
    "child_id TEXT NOT NULL PRIMARY KEY, "
    "parent_id TEXT, "
    "datetime INTEGER NOT NULL, "
    "author TEXT NOT NULL, "
    "comment TEXT NOT NULL, "
    "model_id TEXT NOT NULL, "
    "name TEXT NOT NULL, "
    "n_bus INTEGER NOT NULL DEFAULT 0, "
    "n_connectivity_node INTEGER NOT NULL DEFAULT 0, "
    "n_branch INTEGER NOT NULL DEFAULT 0, "
    "n_time INTEGER NOT NULL DEFAULT 0, "
    "FOREIGN KEY (parent_id) REFERENCES models (child_id));"
    "CREATE TABLE IF NOT EXISTS info ("
    "parameter TEXT NOT NULL PRIMARY KEY, "
    "value TEXT);";

// The order is shared by three places: the SELECT in getModels, the positions read in entryFromRow
// and the values listed in addModelEntry. A column added or moved here has to change in all of
// them.
const std::vector<std::string> kModelColumns = {
    "child_id", "parent_id", "datetime", "author", "comment", "model_id",
    "name", "n_bus", "n_connectivity_node", "n_branch", "n_time"};

// A count column: a non-negative integer.
std::uint64_t parseCount(const std::string& text) {
  // A negative count is refused before the cast, which would otherwise turn -1 into
  // 18446744073709551615.
  const std::int64_t value = parseInt64(text);
  if (value < 0) throw std::out_of_range("stoll argument out of range");
  return static_cast<std::uint64_t>(value);
}

ModelDbEntry entryFromRow(const SqlRow& row) {
  ModelDbEntry entry;
  entry.child_id = requireValue(row, 0, "child_id");
  // The one column that may be NULL: it stays absent in the entry, which ModelTree reads as a
  // root.
  entry.parent_id = row.size() > 1 ? row[1] : std::nullopt;
  entry.created_on = parseInt64(requireValue(row, 2, "datetime"));
  entry.author = requireValue(row, 3, "author");
  entry.comment = requireValue(row, 4, "comment");
  entry.model_id = requireValue(row, 5, "model_id");
  entry.name = requireValue(row, 6, "name");
  entry.n_bus = parseCount(requireValue(row, 7, "n_bus"));
  entry.n_cn = parseCount(requireValue(row, 8, "n_connectivity_node"));
  entry.n_branch = parseCount(requireValue(row, 9, "n_branch"));
  entry.n_time = parseCount(requireValue(row, 10, "n_time"));
  return entry;
}

}  // namespace

// An id that isUuidText refuses is replaced by a new one, and the paths are built from the member
// id, not from the argument, so they follow the replacement.
Space::Space(const std::string& db_path, const std::string& id_, const std::string& name_)
    : id(isUuidText(id_) ? id_ : generateUuid()), name(name_) {
  space_path = joinPath({db_path, id});
  sessions_path = joinPath({space_path, "sessions"});
  deltas_path = joinPath({space_path, "deltas"});
  cache_path = joinPath({space_path, "cache"});
  data_path = joinPath({space_path, "data"});
  imports_path = joinPath({space_path, "imports"});
  exports_path = joinPath({space_path, "exports"});
  database_file = joinPath({space_path, "db.sqlite"});
}

void Space::initialize() const {
  requireStorableText(name, "The space name");
  for (const std::string* folder :
       {&sessions_path, &deltas_path, &cache_path, &data_path, &imports_path, &exports_path})
    createPrivateFolders(*folder);
  // Has to come after the folders, which hold the file, and before SQLite opens it, so that a new
  // database starts out with mode 0600 instead of one left to the umask.
  createPrivateFile(database_file);
  // A space made before its contents were private, or through another tool, is tightened: its
  // folders, the folder of each stored version and the database files.
  for (const std::string* path : {&space_path, &sessions_path, &deltas_path, &cache_path, &data_path,
                                  &imports_path, &exports_path})
    tightenPrivatePath(*path);
  std::error_code ec;
  for (fs::directory_iterator it(deltas_path, ec), end; !ec && it != end; it.increment(ec))
    if (it->is_directory(ec)) tightenPrivatePath(it->path().string());
  for (const char* suffix : {"", "-journal", "-wal", "-shm"}) tightenPrivatePath(database_file + suffix);
  SqliteConnection db = openSqliteDatabase(database_file);
  // Both statements use IF NOT EXISTS, so initializing a space again keeps its tables and rows.
  executeSql(db, kCreateSpaceTables);
  // Read first: a space that holds its rows takes no write lock, which every session of every
  // other process would otherwise wait for.
  for (const auto& [parameter, value] : {std::pair{"id", &id}, std::pair{"name", &name}}) {
    // The row must match in both parameter and value to count as stored; only a missing match
    // leads to the insert.
    const SqlRows stored =
        selectRows(db, "SELECT 1 FROM info WHERE parameter = ?1 AND value = ?2", {parameter, *value});
    if (stored.empty()) insertRowIfNotExists(db, "info", {"parameter", "value"}, {parameter, *value});
  }
}

std::vector<ModelDbEntry> Space::getModels() const {
  SqlRows rows;
  {
    SqliteConnection db = openSqliteDatabase(database_file);
    rows = selectRows(db, "SELECT " + joinStrings(kModelColumns, ", ", false) + " FROM models");
  }
  std::vector<ModelDbEntry> entries;
  // Row 0 holds the column names: three stored versions come back as four rows, and the loop reads
  // rows 1 to 3.
  if (rows.size() < 2) return entries;
  entries.reserve(rows.size() - 1);
  for (std::size_t r = 1; r < rows.size(); ++r) entries.push_back(entryFromRow(rows[r]));
  return entries;
}

void Space::removeAbandonedVersions() const {
  collectAbandonedTargets(deltas_path, [this](const fs::path& folder) {
    const std::string version = folder.filename().string();
    if (!isUuidText(version)) return;
    SqlRows rows;
    {
      SqliteConnection db = openSqliteDatabase(database_file, MissingDatabase::Fail);
      // The count is compared as text: "0" lets the folder be removed, while "1" means the save
      // got as far as its row and the folder is kept.
      rows = selectRows(db, "SELECT count(*) AS n FROM models WHERE child_id = ?1", {version});
    }
    // A count always comes back: without one the table could not be read, and nothing is judged.
    // A version killed after its row was stored is complete.
    if (rows.size() != 2 || rows[1].empty() || rows[1][0] != std::optional<std::string>("0")) return;
    std::error_code ec;
    // symlink_status looks at the entry itself, so a link named like a version is not taken for a
    // folder and stays.
    if (fs::is_directory(fs::symlink_status(folder, ec))) fs::remove_all(folder, ec);
  });
}

bool Space::addModelEntry(const ModelDbEntry& entry) const {
  // The result of the insert is passed on: Session::save treats false as a failed save and removes
  // the version's folder.
  SqliteConnection db = openSqliteDatabase(database_file);
  return insertRow(db, "models", kModelColumns,
                   {entry.child_id, entry.parent_id, std::to_string(entry.created_on),
                    entry.author, entry.comment, entry.model_id, entry.name,
                    std::to_string(entry.n_bus), std::to_string(entry.n_cn),
                    std::to_string(entry.n_branch), std::to_string(entry.n_time)});
}

}  // namespace tarvik
