#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/scoped_environment.h"
#include "io/model_folder.h"
#include "model/area.h"
#include "model/hybrid_circuit.h"
#include "model/zone.h"

namespace tarvik {
namespace {

namespace fs = std::filesystem;
using test_support::readTextFile;
using test_support::TemporaryFolder;
using test_support::writeTextFile;

const std::string kCircuit(32, 'c');

std::string uuidOf(char c) { return std::string(32, c); }

// A circuit of two steps with three areas (listed out of uuid order) and a zone in the second.
std::unique_ptr<HybridCircuit> makeCircuit() {
  auto circuit = std::make_unique<HybridCircuit>(kCircuit, "grid", 2, 100.0, 50.0);
  for (char c : {'b', 'a', 'd'}) circuit->addArea(std::make_shared<Area>(uuidOf(c), "", std::string("area ") + c, 2));
  auto zone = std::make_shared<Zone>(uuidOf('z'), "", "zone", 2);
  zone->setArea(circuit->getAreas()[1]);
  circuit->addZone(zone);
  return circuit;
}

// The files of a folder, relative and sorted.
std::vector<std::string> filesIn(const fs::path& folder) {
  std::vector<std::string> files;
  for (const auto& item : fs::recursive_directory_iterator(folder))
    if (item.is_regular_file()) files.push_back(fs::relative(item.path(), folder).generic_string());
  std::sort(files.begin(), files.end());
  return files;
}

std::vector<std::string> uuidsOf(const AssetList<Area>& areas) {
  std::vector<std::string> uuids;
  for (const auto& a : areas) uuids.push_back(a->getUuid());
  return uuids;
}

TEST(ModelFolder, ChainOfOneFolderHoldsFullFilesAndLoadsInIndexOrder) {
  TemporaryFolder base;
  const auto circuit = makeCircuit();
  ASSERT_TRUE(saveModelToFolders(*circuit, {"v1"}, base.path()));
  const std::vector<std::string> files = filesIn(base.path() / "v1");
  EXPECT_EQ(files.size(), 36u + 1u + 3u + 1u);
  EXPECT_TRUE(std::none_of(files.begin(), files.end(), [](const std::string& f) { return f.ends_with(".patch"); }));
  EXPECT_EQ(readTextFile(base.path() / "v1" / "Area.json"),
            "[\"" + uuidOf('b') + "\",\"" + uuidOf('a') + "\",\"" + uuidOf('d') + "\"]");
  EXPECT_EQ(readTextFile(base.path() / "v1" / "Load.json"), "[]");
  EXPECT_FALSE(fs::exists(base.path() / "v1" / "Load"));

  const auto loaded = loadModelFromFolders({"v1"}, base.path());
  EXPECT_EQ(loaded->getUuid(), kCircuit);
  EXPECT_EQ(uuidsOf(loaded->getAreas()), uuidsOf(circuit->getAreas()));
  ASSERT_EQ(loaded->getZones().size(), 1u);
  EXPECT_EQ(loaded->getZones()[0]->getArea(), loaded->getAreas()[1]);  // the reopened object itself
}

TEST(ModelFolder, VersionsHoldOnlyTheirDifferences) {
  TemporaryFolder base;
  auto circuit = makeCircuit();
  saveModelToFolders(*circuit, {"v1"}, base.path());

  // Unchanged: index files and empty type folders only, the circuit's included.
  saveModelToFolders(*circuit, {"v1", "v2"}, base.path());
  std::vector<std::string> files = filesIn(base.path() / "v2");
  EXPECT_EQ(files.size(), 36u);
  EXPECT_TRUE(fs::is_directory(base.path() / "v2" / "Area"));
  EXPECT_TRUE(fs::is_directory(base.path() / "v2" / "HybridCircuit"));

  // One area renamed: exactly its patch.
  circuit->getAreas()[0]->setName("renamed");
  saveModelToFolders(*circuit, {"v1", "v2", "v3"}, base.path());
  files = filesIn(base.path() / "v3");
  EXPECT_EQ(files.size(), 37u);
  EXPECT_EQ(readTextFile(base.path() / "v3" / "Area" / (uuidOf('b') + ".patch")),
            R"([{"op":"replace","path":"/name","value":"renamed"}])");

  // One area removed: the deletion patch, written again in every later version.
  circuit->deleteAreaAt(2);
  saveModelToFolders(*circuit, {"v1", "v2", "v3", "v4"}, base.path());
  saveModelToFolders(*circuit, {"v1", "v2", "v3", "v4", "v5"}, base.path());
  const std::string deletion = R"([{"op":"replace","path":"","value":null}])";
  ASSERT_EQ(deletion.size(), 41u);
  for (const char* v : {"v4", "v5"}) {
    EXPECT_EQ(readTextFile(base.path() / v / "Area" / (uuidOf('d') + ".patch")), deletion) << v;
    EXPECT_EQ(filesIn(base.path() / v).size(), 37u) << v;
  }

  EXPECT_EQ(loadModelFromFolders({"v1"}, base.path())->getAreas()[0]->getName(), "area b");
  EXPECT_EQ(loadModelFromFolders({"v1", "v2", "v3"}, base.path())->getAreas()[0]->getName(), "renamed");
  const auto last = loadModelFromFolders({"v1", "v2", "v3", "v4", "v5"}, base.path());
  EXPECT_EQ(uuidsOf(last->getAreas()), (std::vector<std::string>{uuidOf('b'), uuidOf('a')}));
  EXPECT_EQ(last->getZones()[0]->getArea(), last->getAreas()[1]);
}

TEST(ModelFolder, ADeletedUuidComesBackAsAFullFileAndListsFollowTheNewestIndex) {
  TemporaryFolder base;
  auto circuit = makeCircuit();
  saveModelToFolders(*circuit, {"v1"}, base.path());
  const auto removed = circuit->getAreas()[0];
  circuit->deleteAreaAt(0);
  saveModelToFolders(*circuit, {"v1", "v2"}, base.path());
  removed->setName("back");
  circuit->addArea(removed);  // now last in the list
  saveModelToFolders(*circuit, {"v1", "v2", "v3"}, base.path());
  EXPECT_TRUE(fs::exists(base.path() / "v3" / "Area" / (uuidOf('b') + ".json")));
  const auto loaded = loadModelFromFolders({"v1", "v2", "v3"}, base.path());
  EXPECT_EQ(uuidsOf(loaded->getAreas()), (std::vector<std::string>{uuidOf('a'), uuidOf('d'), uuidOf('b')}));
  EXPECT_EQ(loaded->getAreas()[2]->getName(), "back");
}

TEST(ModelFolder, DamagedChainsFailWithTheirReason) {
  TemporaryFolder base;
  const auto circuit = makeCircuit();
  saveModelToFolders(*circuit, {"v1"}, base.path());
  saveModelToFolders(*circuit, {"v1", "v2"}, base.path());
  const fs::path area_patch = base.path() / "v2" / "Area" / (uuidOf('a') + ".patch");
  struct Case {
    const char* label;
    std::string patch;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"failing operation", R"([{"op":"remove","path":"/missing"}])", "cannot erase key '/missing'; not found"},
      {"not a patch", R"({"op":"add"})", "JSON patch must be an array of objects"},
      {"not JSON", "[{", ".patch"},
  };
  for (const auto& c : cases) {
    writeTextFile(area_patch, c.patch);
    try {
      loadModelFromFolders({"v1", "v2"}, base.path());
      ADD_FAILURE() << c.label;
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.label << ": " << e.what();
    }
  }
  fs::remove(area_patch);
  writeTextFile(base.path() / "v2" / "Area" / (uuidOf('a') + ".json"), "{}");
  writeTextFile(area_patch, "[]");
  EXPECT_THROW(loadModelFromFolders({"v1", "v2"}, base.path()), std::runtime_error);  // both files
  fs::remove_all(base.path() / "v2" / "Area");
  writeTextFile(base.path() / "v2" / "Area.json", "[\"" + uuidOf('a') + "\"]");  // two areas unlisted
  EXPECT_THROW(loadModelFromFolders({"v1", "v2"}, base.path()), std::out_of_range);
  EXPECT_THROW(saveModelToFolders(*circuit, {}, base.path()), std::runtime_error);
}

}  // namespace
}  // namespace tarvik
