#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "common/configuration.h"
#include "repository/model_db_entry.h"
#include "repository/return_value.h"
#include "repository/space.h"
#include "repository/tarvik_data_base.h"

namespace tarvik {

class HybridCircuit;

// One user's working copy of a grid model in one space: the current circuit and the record of
// the version its next save writes. Each save stores the circuit as a folder of the space's
// "deltas" folder (changes against the chain of versions it descends from) and a row of the
// space's `models` table.
class Session {
 public:
  // A uuid that is not 32 characters long is replaced by a new one. Creates the users database
  // when missing (root's first password from the deployment's environment) and fails with
  // "User not allowed in the space" when the user is not linked to the space.
  Session(std::string uuid, const TarvikConfiguration& config, std::string space_id,
          const std::string& user_id);
  Session(Session&&) = default;
  Session& operator=(Session&&) = default;
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  std::shared_ptr<Space> getSpace() const;

  // Loads a stored version; the next save descends from it. Every failure throws and leaves the
  // session as it was. Versions whose save was killed are removed first.
  bool open(const std::string& uuid, const std::string& user);

  // Stores the circuit as a new version. `ok` false (message "Error saving circuit state to the
  // database", value the unsaved id) when the folder or the row could not be stored; DatabaseBusy
  // when the space's database stayed locked for the busy timeout. Either way, and on every other
  // failure, nothing of the version stays. Versions whose save was killed are removed first.
  ReturnValue<std::string> save(const std::string& author, const std::string& comment);

  // Reads a grid file (one time step for formats without their own); a missing file throws.
  void importFile(const std::string& file_name, const std::string& user_id);

  void newGrid(const std::string& author, const std::string& uuid, const std::string& name,
               uint64_t time_steps, double Sbase, double frequency);

  std::string uuid;
  std::shared_ptr<HybridCircuit> circuit;
  std::unique_ptr<ModelDbEntry> model_entry;
  std::string space_id;
  std::string current_channel;
  std::unique_ptr<TarvikDataBase> users_database;

 private:
  void setSessionCircuit(const std::string& author, std::shared_ptr<HybridCircuit> new_circuit);
  void startNextVersion();
};

// The session of the configured user on the first space linked to that user.
Session getDefaultSession(const std::string& config_file_name);

}  // namespace tarvik
