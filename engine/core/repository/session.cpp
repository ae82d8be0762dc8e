/*
 * Keeps one user's circuit together with the record of the version its next save will write, and
 * moves both between memory and a space. New, imported and initial circuits go through
 * setSessionCircuit, which starts a record without a parent; open and save end in
 * startNextVersion, which makes the version just loaded or stored the parent of the next. A save
 * writes the folder first and the row second, and removes the folder again if the row is not
 * recorded. getDefaultSession finds the user and space from a configuration file before building a
 * session.
 */
#include "repository/session.h"

#include <deque>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "common/utils.h"
#include "common/uuid.h"
#include "io/file_handler.h"
#include "io/model_folder.h"
#include "io/temporary_names.h"
#include "model/hybrid_circuit.h"
#include "repository/password.h"
#include "repository/private_storage.h"

namespace tarvik {
namespace {

namespace fs = std::filesystem;

// Version ids name folders: only the ids this system generates are used as paths.
void requireVersionIds(const std::vector<std::string>& chain) {
  // Exactly 32 lowercase hexadecimal digits pass, which rules out separators, dots and the empty
  // text, so an id stays a single folder name when joined to a path.
  for (const std::string& id : chain) {
    bool ok = id.size() == 32;
    for (char c : id) ok = ok && ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'));
    if (!ok) throw std::runtime_error("Invalid model version id: " + id);
  }
}

}  // namespace

Session::Session(std::string uuid_, const TarvikConfiguration& config, std::string space_id_,
                 const std::string& user_id)
    : uuid(std::move(uuid_)), space_id(std::move(space_id_)) {
  // Only the length is looked at: the empty text that getDefaultSession passes is replaced here.
  if (uuid.size() != 32) uuid = generateUuid();
  users_database = std::make_unique<TarvikDataBase>(config.db_config.path);
  users_database->createIfNotExists(initialAdminPassword());
  if (!users_database->isUserInSpace(user_id, space_id))
    throw std::runtime_error("User not allowed in the space");
  setSessionCircuit(config.db_config.user, std::make_shared<HybridCircuit>("", "", 1, 100.0, 50.0));
}

std::shared_ptr<Space> Session::getSpace() const { return users_database->getSpaceFromId(space_id); }

void Session::setSessionCircuit(const std::string& author,
                                std::shared_ptr<HybridCircuit> new_circuit) {
  // The circuit is moved in first because the record below is filled from the member; new_circuit
  // is empty after the move.
  circuit = std::move(new_circuit);
  model_entry = std::make_unique<ModelDbEntry>(ModelDbEntry{
      .child_id = generateUuid(),
      .parent_id = std::nullopt,
      .created_on = epochSeconds(),
      .author = author,
      .comment = "",
      .model_id = circuit->getUuid(),
      .name = circuit->getName(),
      .n_bus = circuit->getCalculationNodeNumber(),
      .n_cn = circuit->getConnectivityNodeNumber(),
      .n_branch = circuit->getCalculationBranchNumber(),
      .n_time = circuit->getTimeSteps()});
}

void Session::startNextVersion() {
  // The order matters: the old id has to become the parent before it is overwritten. With child A
  // and no parent, the record becomes child B with parent A.
  model_entry->parent_id = model_entry->child_id;
  model_entry->child_id = generateUuid();
}

bool Session::open(const std::string& id, const std::string&) {
  const std::shared_ptr<Space> space = getSpace();
  space->removeAbandonedVersions();
  const ModelTree tree = space->getModelTree();
  const std::vector<std::string> chain = tree.getPath(id);
  // getPath returns an empty chain both for an unknown id and for a cycle. getLeaf throws for the
  // unknown id, so the check below is left with the cycle.
  const std::shared_ptr<ModelLeaf> leaf = tree.getLeaf(id);
  if (chain.empty()) throw std::runtime_error("Model " + id + " has no root version");
  requireVersionIds(chain);
  // The folder store would create a missing folder and load a partial model.
  for (const std::string& version : chain) {
    std::error_code ec;
    if (!fs::is_directory(fs::path(space->deltas_path) / version, ec))
      throw std::runtime_error("Model version folder missing: " + version);
  }
  // The record and the circuit are both built in locals, and the members are assigned only after
  // loading has succeeded. A throw before that point leaves the session on its previous circuit
  // and record.
  auto entry = std::make_unique<ModelDbEntry>(leaf->data);
  std::unique_ptr<HybridCircuit> loaded =
      loadModelFromFolders(std::deque<std::string>(chain.begin(), chain.end()), space->deltas_path);
  circuit = std::shared_ptr<HybridCircuit>(std::move(loaded));
  model_entry = std::move(entry);
  startNextVersion();
  return true;
}

ReturnValue<std::string> Session::save(const std::string& author, const std::string& comment) {
  const std::shared_ptr<Space> space = getSpace();
  space->removeAbandonedVersions();
  // Checked before anything is written: a version whose row cannot be stored is never saved.
  requireStorableText(author, "The author");
  requireStorableText(comment, "The comment");
  requireStorableText(model_entry->name, "The model name");
  requireStorableText(model_entry->model_id, "The model id");
  // The id was chosen when the record was made or advanced, and it advances only after success, so
  // a repeated save after a failure uses the same id.
  const std::string id = model_entry->child_id;
  model_entry->author = author;
  model_entry->comment = comment;
  model_entry->created_on = epochSeconds();
  model_entry->n_bus = circuit->getCalculationNodeNumber();
  model_entry->n_cn = circuit->getConnectivityNodeNumber();
  model_entry->n_branch = circuit->getCalculationBranchNumber();
  model_entry->n_time = circuit->getTimeSteps();

  std::vector<std::string> chain;
  // With root A and parent B the chain becomes A, B, id. If the parent is not in the tree, getPath
  // gives nothing and the chain holds the id alone.
  if (model_entry->parent_id.has_value()) chain = space->getModelTree().getPath(*model_entry->parent_id);
  chain.push_back(id);
  requireVersionIds(chain);
  // A parent that is not stored: the version is written in full and recorded as a root.
  ModelDbEntry row = *model_entry;
  if (chain.size() == 1) row.parent_id.reset();

  constexpr bool kOk = false;
  const ReturnValue<std::string> failed(id, "Error saving circuit state to the database", kOk);
  // The mark comes before the folder and goes once the row is stored: a save killed in between
  // leaves a folder that the next save or open of the space removes.
  const fs::path version_folder = fs::path(space->deltas_path) / id;
  WriterMark mark(version_folder);
  // take_back refers to this flag and reads it when the function is left, by return or by
  // exception. It is declared after the mark, so on failure the folder is removed before the mark
  // object is destroyed.
  bool recorded = false;
  struct TakeBack {
    const fs::path& folder;
    const bool& recorded;
    // A version without its row could never be opened: its folder goes with every failure.
    ~TakeBack() {
      std::error_code ec;
      if (!recorded) fs::remove_all(folder, ec);
    }
  } take_back{version_folder, recorded};
  // The version's folder is private before anything is written into it; the files, written
  // through the umask, are made private once complete.
  createPrivateFolders(version_folder.string());
  if (!saveModelToFolders(*circuit, std::deque<std::string>(chain.begin(), chain.end()),
                          space->deltas_path))
    return failed;
  tightenPrivateTree(version_folder.string());
  if (!space->addModelEntry(row)) return failed;
  // From here the folder stays, so this may be set only once the row is stored.
  recorded = true;
  mark.release();
  startNextVersion();
  return {id, "", true};
}

void Session::importFile(const std::string& file_name, const std::string& user_id) {
  // The file is read before the session is touched: if reading throws, the current circuit and its
  // record remain.
  auto read = std::make_shared<HybridCircuit>(FileHandler().open(file_name, 1));
  setSessionCircuit(user_id, std::move(read));
}

void Session::newGrid(const std::string& author, const std::string& id, const std::string& name,
                      uint64_t time_steps, double Sbase, double frequency) {
  setSessionCircuit(author, std::make_shared<HybridCircuit>(id, name, time_steps, Sbase, frequency));
}

Session getDefaultSession(const std::string& config_file_name) {
  const TarvikConfiguration config = readTarvikConfigFile(config_file_name);
  std::string id_user, id_space;
  {
    const std::string unregistered = "Unregistered user <" + config.db_config.user + "> (";
    const std::string file = config.file_name.empty() ? "the configuration" : "the configuration file " + config.file_name;
    if (config.db_config.user.empty())
      throw std::runtime_error(unregistered + file +
                               " names no user: set \"user\" and \"password\" in its \"database\" section)");
    TarvikDataBase db(config.db_config.path);
    std::error_code ec;
    // Checked before the lookup so that a wrong repository path is reported as such; otherwise the
    // Session constructor further on would create a new users database there.
    if (!fs::exists(db.database_file, ec))
      throw std::runtime_error(unregistered + "the repository " + config.db_config.path + " named by " + file +
                               " has no users database " + db.database_file + ")");
    const auto [found, user, admin] = db.checkUser(config.db_config.user, config.db_config.password);
    (void)admin;
    if (!found)
      throw std::runtime_error(unregistered + "no user of " + db.database_file +
                               " has that key and the password of " + file + ")");
    // Row 0 holds the column names, so fewer than two rows means no space is linked; spaces[1][0]
    // is the id of the first one.
    const SqlRows spaces = db.getUserSpaces(user);
    if (spaces.size() < 2) throw std::runtime_error("No spaces available :( for the user");
    id_space = spaces[1].empty() ? "" : spaces[1][0].value_or("");
    id_user = user;
  }
  return Session("", config, id_space, id_user);
}

}  // namespace tarvik
