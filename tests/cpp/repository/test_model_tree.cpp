/*
 * Checks how a flat list of version entries becomes a tree of parents and children. The entry
 * helper makes the input, and ids turns a list of leaves into plain ids, so that links and their
 * order can be compared at once. One test feeds sound entries and the other damaged ones, where
 * missing parents, cycles and repeated ids must still give a usable tree.
 */
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "repository/model_tree.h"

namespace tarvik {
namespace {

ModelDbEntry entry(const std::string& id, std::optional<std::string> parent = std::nullopt) {
  ModelDbEntry e;
  e.child_id = id;
  e.parent_id = std::move(parent);
  return e;
}

std::vector<std::string> ids(const std::vector<std::shared_ptr<ModelLeaf>>& leaves) {
  std::vector<std::string> out;
  for (const auto& leaf : leaves) out.push_back(leaf->data.child_id);
  return out;
}

using Path = std::vector<std::string>;

TEST(ModelTree, ChainsRootsAndChildrenKeepTheOrderOfTheEntries) {
  // "c" comes before its parent "b", and "b" before its sibling "d", so parents must be found
  // wherever they stand in the list.
  const ModelTree tree({entry("c", "b"), entry("a"), entry("b", "a"), entry("d", "a"), entry("e")});
  EXPECT_EQ(ids(tree.root_models), (Path{"a", "e"}));
  EXPECT_EQ(ids(tree.getLeaf("a")->children), (Path{"b", "d"}));
  EXPECT_EQ(tree.getPath("c"), (Path{"a", "b", "c"}));
  EXPECT_EQ(tree.getPath("a"), (Path{"a"}));
  EXPECT_EQ(tree.getPath("zz"), Path{});
  EXPECT_EQ(tree.getParentOf(*tree.getLeaf("b")), tree.getLeaf("a"));
  EXPECT_EQ(tree.getParentOf(*tree.getLeaf("a")), nullptr);
  // The map lists its ids sorted, although the entries came as c, a, b, d, e.
  Path keys;
  for (const auto& [id, leaf] : tree.model_map) keys.push_back(id);
  EXPECT_EQ(keys, (Path{"a", "b", "c", "d", "e"}));
  try {
    tree.getLeaf("x");
    ADD_FAILURE();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Model x not found in the tree :(");
  }
  // A root gives a null parent, but a leaf whose id the tree does not hold is an error.
  EXPECT_THROW(tree.getParentOf(ModelLeaf(entry("x"))), std::out_of_range);
}

TEST(ModelTree, DamagedParentLinksNeitherThrowNorLoop) {
  ::testing::internal::CaptureStderr();
  const ModelTree tree({entry("a", "gone"), entry("b", "a"), entry("x", "y"), entry("y", "x"),
                        entry("s", "s"), entry("b", "x")});
  const std::string printed = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(printed.find("Model a: parent version gone not found, read as a root version"),
            std::string::npos);
  // "x", "y" and "s" are no roots either: each names a parent that exists, so they stay reachable
  // only through the map.
  EXPECT_EQ(ids(tree.root_models), (Path{"a"}));
  EXPECT_EQ(tree.getPath("b"), (Path{"a", "b"}));
  EXPECT_EQ(tree.getParentOf(*tree.getLeaf("a")), nullptr);
  EXPECT_EQ(tree.getPath("x"), Path{});
  EXPECT_EQ(tree.getPath("s"), Path{});
  // The repeated "b" keeps its first parent and is linked once; versions in a cycle hold no
  // links to each other, so the tree frees them.
  EXPECT_EQ(ids(tree.getLeaf("a")->children), (Path{"b"}));
  EXPECT_TRUE(tree.getLeaf("x")->children.empty());
  EXPECT_TRUE(tree.getLeaf("s")->children.empty());
  // A child link from "y" to "x" would make this count 3.
  EXPECT_EQ(tree.getLeaf("x").use_count(), 2);  // the map's and this one
}

}  // namespace
}  // namespace tarvik
