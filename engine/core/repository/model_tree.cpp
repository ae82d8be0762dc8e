#include "repository/model_tree.h"
#include "common/console.h"
#include "common/missing_key.h"

#include <deque>
#include <set>
#include <stdexcept>

namespace tarvik {

ModelTree::ModelTree(const std::vector<ModelDbEntry>& entries) {
  for (const ModelDbEntry& entry : entries) {
    model_map.emplace(entry.child_id, std::make_shared<ModelLeaf>(entry));
    parent_map.emplace(entry.child_id, entry.parent_id.value_or(""));
  }
  // A parent that no entry holds: the version is a root of its own.
  for (auto& [id, parent] : parent_map) {
    if (!parent.empty() && model_map.find(parent) == model_map.end()) {
      ConsoleText(ConsoleStream::Err) << "Model " << id << ": parent version " << parent
                << " not found, read as a root version\n";
      parent.clear();
    }
  }
  // Versions whose parent links run in a cycle reach no root: they stay out of the children
  // lists, which would otherwise hold each other and never be freed.
  std::map<std::string, bool> reaches_root;
  for (const auto& [id, parent] : parent_map) {
    std::vector<std::string> chain;
    std::set<std::string> on_chain;
    std::string current = id;
    bool reached = false;
    while (true) {
      const auto known = reaches_root.find(current);
      if (known != reaches_root.end()) {
        reached = known->second;
        break;
      }
      if (!on_chain.insert(current).second) break;  // back at a version of this chain: a cycle
      chain.push_back(current);
      const std::string& up = parent_map.at(current);
      if (up.empty()) {
        reached = true;
        break;
      }
      current = up;
    }
    for (const std::string& walked : chain) reaches_root[walked] = reached;
  }
  std::set<std::string> linked;  // a repeated id is linked once, as its first entry
  for (const ModelDbEntry& entry : entries) {
    if (!reaches_root.at(entry.child_id) || !linked.insert(entry.child_id).second) continue;
    const std::shared_ptr<ModelLeaf>& leaf = model_map.at(entry.child_id);
    const std::string& parent = parent_map.at(entry.child_id);
    if (!parent.empty())
      model_map.at(parent)->children.push_back(leaf);
    else
      root_models.push_back(leaf);
  }
}

std::shared_ptr<ModelLeaf> ModelTree::getLeaf(const std::string& id_model) const {
  const auto found = model_map.find(id_model);
  if (found == model_map.end())
    throw std::runtime_error("Model " + id_model + " not found in the tree :(");
  return found->second;
}

std::shared_ptr<ModelLeaf> ModelTree::getParentOf(const ModelLeaf& leaf) const {
  const auto found = parent_map.find(leaf.data.child_id);
  if (found == parent_map.end()) throw MissingKeyError("model", leaf.data.child_id);
  if (found->second.empty()) return nullptr;
  return getLeaf(found->second);
}

std::vector<std::string> ModelTree::getPath(const std::string& id_model) const {
  if (model_map.find(id_model) == model_map.end()) return {};
  std::deque<std::string> path{id_model};
  std::set<std::string> seen{id_model};
  std::string current = id_model;
  while (true) {
    const auto found = parent_map.find(current);
    if (found == parent_map.end() || found->second.empty()) break;
    current = found->second;
    if (!seen.insert(current).second) return {};  // a cycle: no root to start from
    path.push_front(current);
  }
  return {path.begin(), path.end()};
}

}  // namespace tarvik
