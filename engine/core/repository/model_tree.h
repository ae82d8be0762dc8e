#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "repository/model_db_entry.h"

namespace tarvik {

// One saved version in the version tree, with the versions saved from it.
struct ModelLeaf {
  explicit ModelLeaf(ModelDbEntry data_) : data(std::move(data_)) {}

  ModelDbEntry data;
  std::vector<std::shared_ptr<ModelLeaf>> children;  // in the order of the entries
};

// The tree that the parent links of a space's versions form. Each version is stored as changes
// against the versions before it, so a version is rebuilt from its chain: the ids from its root
// down to itself.
class ModelTree {
 public:
  ModelTree() = default;
  // A repeated id keeps its first entry. An entry whose parent is not among the entries becomes
  // a root, with a line on standard error: one damaged row must not lock every version.
  explicit ModelTree(const std::vector<ModelDbEntry>& entries);

  // Throws "Model <id> not found in the tree :(" for an id the tree does not hold.
  std::shared_ptr<ModelLeaf> getLeaf(const std::string& id_model) const;
  // The parent's leaf, or none for a root. A leaf of another tree: std::out_of_range.
  std::shared_ptr<ModelLeaf> getParentOf(const ModelLeaf& leaf) const;
  // The chain from the root down to the id; empty for an id the tree does not hold and for a
  // version whose parent links run in a cycle (rows edited outside the system).
  std::vector<std::string> getPath(const std::string& id_model) const;

  std::map<std::string, std::shared_ptr<ModelLeaf>> model_map;
  std::vector<std::shared_ptr<ModelLeaf>> root_models;
  std::map<std::string, std::string> parent_map;  // id -> parent id, "" for a root
};

}  // namespace tarvik
