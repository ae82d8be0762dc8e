#include "repository/model_tree.h"

#include <deque>
#include <iostream>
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
      std::cerr << "Model " << id << ": parent version " << parent
                << " not found, read as a root version\n";
      parent.clear();
    }
  }
  for (const ModelDbEntry& entry : entries) {
    const std::shared_ptr<ModelLeaf>& leaf = model_map.at(entry.child_id);
    const std::string& parent = entry.parent_id.value_or("");
    if (entry.parent_id.has_value() && model_map.count(parent) != 0)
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
  if (found == parent_map.end()) throw std::out_of_range("invalid map<K, T> key");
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
