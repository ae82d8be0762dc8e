#pragma once

#include <string>
#include <vector>

#include "repository/model_db_entry.h"
#include "repository/model_tree.h"

namespace tarvik {

// A shared work area of the repository: the folder <base>/<id> with six sub-folders and a model
// database "db.sqlite" whose `models` table records the saved versions and whose `info` table
// names the space. Every operation opens its own connection and closes it before returning.
class Space {
 public:
  // Nothing is created. The id names a folder, so only 32 lower-case hexadecimal digits are kept;
  // any other id is replaced by a new one.
  Space(const std::string& db_path, const std::string& id, const std::string& name);

  // Creates the sub-folders (with their parents), the tables and the info rows "id" and "name"
  // when missing. A folder that cannot be created throws the file system's error.
  void initialize() const;

  // The rows of `models` in their stored order. A stored number that does not read, or a count
  // that is negative or out of range, throws.
  std::vector<ModelDbEntry> getModels() const;

  // The version tree of the stored versions, read afresh.
  ModelTree getModelTree() const { return ModelTree(getModels()); }

  // Removes the folders of versions whose save was killed before their row was stored: the
  // folders that a writer's mark names, whose writer is gone and which no row of `models` names.
  // A folder without a mark, or whose writer still works, is left alone.
  void removeAbandonedVersions() const;

  // Records a version. False when the row was not stored (a stored child_id, a missing table or
  // database): the failure is printed, not thrown.
  bool addModelEntry(const ModelDbEntry& entry) const;

  std::string id;
  std::string name;
  std::string space_path;
  std::string sessions_path;
  std::string deltas_path;
  std::string cache_path;
  std::string data_path;
  std::string imports_path;
  std::string exports_path;
  std::string database_file;
};

}  // namespace tarvik
