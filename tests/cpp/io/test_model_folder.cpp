/*
 * Saves a small circuit and the IEEE 14-bus grid into chains of version folders, then checks the
 * bytes on disk and the model read back. A chain is a list of folder names under one base folder:
 * a save writes into the last one and leaves out what the earlier ones already hold, and a load
 * replays the list from its first name. Tests grow a history by changing the model in memory and
 * saving again with a longer list, so the saves must run in order. Expected file counts start from
 * 36 index files per folder and add one per document or patch.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "../numeric/model_fixtures.h"
#include "common/json_utils.h"
#include "common/scoped_environment.h"
#include "io/codec/model_json.h"
#include "io/codec/type_table.h"
#include "io/json_patch.h"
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

// Equals uuidOf('c'). The devices in makeCircuit take other letters, which keeps the circuit's own
// document apart from theirs.
const std::string kCircuit(32, 'c');

// The same letter gives the same uuid, so a test can build the name of a device's file without
// holding the device.
std::string uuidOf(char c) { return std::string(32, c); }

// A circuit of two steps with three areas (listed out of uuid order) and a zone in the second.
std::unique_ptr<HybridCircuit> makeCircuit() {
  auto circuit = std::make_unique<HybridCircuit>(kCircuit, "grid", 2, 100.0, 50.0);
  // The insertion order b, a, d differs from the sorted order a, b, d, so a list rebuilt from
  // sorted file names would not match it.
  for (char c : {'b', 'a', 'd'}) circuit->addArea(std::make_shared<Area>(uuidOf(c), "", std::string("area ") + c, 2));
  auto zone = std::make_shared<Zone>(uuidOf('z'), "", "zone", 2);
  // The zone points at area a, which sits at position 1. Later checks compare the loaded zone's
  // area with the loaded list at that same position.
  zone->setArea(circuit->getAreas()[1]);
  circuit->addZone(zone);
  return circuit;
}

// The files of a folder, relative and sorted.
std::vector<std::string> filesIn(const fs::path& folder) {
  std::vector<std::string> files;
  // Folders are passed over, so an empty type folder adds nothing to a count and needs its own
  // is_directory check. The generic form uses forward slashes on any platform, so a name can be
  // compared with text such as "Load/" plus a file name.
  for (const auto& item : fs::recursive_directory_iterator(folder))
    if (item.is_regular_file()) files.push_back(fs::relative(item.path(), folder).generic_string());
  // Directory iteration has no specified order; sorting makes the result repeatable.
  std::sort(files.begin(), files.end());
  return files;
}

// Keeps the list's own order, unlike filesIn, because that order is part of what the tests
// compare.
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
  // 36 index files, one circuit document, three areas and one zone: 41 files.
  EXPECT_EQ(files.size(), 36u + 1u + 3u + 1u);
  EXPECT_TRUE(std::none_of(files.begin(), files.end(), [](const std::string& f) { return f.ends_with(".patch"); }));
  // The index lists uuids in model order, b, a, d. It is the record of the order, which file names
  // alone could not restore.
  EXPECT_EQ(readTextFile(base.path() / "v1" / "Area.json"),
            "[\"" + uuidOf('b') + "\",\"" + uuidOf('a') + "\",\"" + uuidOf('d') + "\"]");
  EXPECT_EQ(readTextFile(base.path() / "v1" / "Load.json"), "[]");
  // A type without devices gets an empty index but no folder.
  EXPECT_FALSE(fs::exists(base.path() / "v1" / "Load"));

  const auto loaded = loadModelFromFolders({"v1"}, base.path());
  EXPECT_EQ(loaded->getUuid(), kCircuit);
  EXPECT_EQ(uuidsOf(loaded->getAreas()), uuidsOf(circuit->getAreas()));
  ASSERT_EQ(loaded->getZones().size(), 1u);
  // Compares pointers, not contents: a zone holding an equal copy of area a would fail here.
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
  // Area has devices, so its folder is made even though no file goes into it. This differs from
  // Load in the test above, which has no devices and no folder.
  EXPECT_TRUE(fs::is_directory(base.path() / "v2" / "Area"));
  EXPECT_TRUE(fs::is_directory(base.path() / "v2" / "HybridCircuit"));

  // One area renamed: exactly its patch.
  circuit->getAreas()[0]->setName("renamed");
  // The comparison is with the state after v1 and v2 together. As v2 recorded no change, that is
  // still the full document of v1.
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
  // Pins the exact length of the deletion text, with no spaces: the root path "" replaced by null
  // stands for the whole document being gone.
  ASSERT_EQ(deletion.size(), 41u);
  // In v5 nothing changed since v4, yet the patch for d is there again. The count of 37 is the 36
  // indexes plus this patch, so the rename from v3 is not repeated.
  for (const char* v : {"v4", "v5"}) {
    EXPECT_EQ(readTextFile(base.path() / v / "Area" / (uuidOf('d') + ".patch")), deletion) << v;
    EXPECT_EQ(filesIn(base.path() / v).size(), 37u) << v;
  }

  // Loading a shorter list of names gives the model as it stood at that version; later folders do
  // not affect it.
  EXPECT_EQ(loadModelFromFolders({"v1"}, base.path())->getAreas()[0]->getName(), "area b");
  EXPECT_EQ(loadModelFromFolders({"v1", "v2", "v3"}, base.path())->getAreas()[0]->getName(), "renamed");
  const auto last = loadModelFromFolders({"v1", "v2", "v3", "v4", "v5"}, base.path());
  EXPECT_EQ(uuidsOf(last->getAreas()), (std::vector<std::string>{uuidOf('b'), uuidOf('a')}));
  // The zone's reference survives the replay of five folders and again points at the object in the
  // loaded list.
  EXPECT_EQ(last->getZones()[0]->getArea(), last->getAreas()[1]);
}

TEST(ModelFolder, ADeletedUuidComesBackAsAFullFileAndListsFollowTheNewestIndex) {
  TemporaryFolder base;
  auto circuit = makeCircuit();
  saveModelToFolders(*circuit, {"v1"}, base.path());
  // Holding the pointer keeps the area alive after its deletion, so the very same uuid can be
  // added again below.
  const auto removed = circuit->getAreas()[0];
  circuit->deleteAreaAt(0);
  saveModelToFolders(*circuit, {"v1", "v2"}, base.path());
  // The new name tells the document of v3 from the one in v1, which still says "area b".
  removed->setName("back");
  circuit->addArea(removed);  // now last in the list
  saveModelToFolders(*circuit, {"v1", "v2", "v3"}, base.path());
  // In v2 the document of b became null, so there is nothing to patch against and v3 holds it in
  // full.
  EXPECT_TRUE(fs::exists(base.path() / "v3" / "Area" / (uuidOf('b') + ".json")));
  const auto loaded = loadModelFromFolders({"v1", "v2", "v3"}, base.path());
  // The order comes from the index of v3, where b is last, and not from v1, where it was first.
  EXPECT_EQ(uuidsOf(loaded->getAreas()), (std::vector<std::string>{uuidOf('a'), uuidOf('d'), uuidOf('b')}));
  EXPECT_EQ(loaded->getAreas()[2]->getName(), "back");
}

TEST(ModelFolder, DamagedChainsFailWithTheirReason) {
  TemporaryFolder base;
  const auto circuit = makeCircuit();
  saveModelToFolders(*circuit, {"v1"}, base.path());
  saveModelToFolders(*circuit, {"v1", "v2"}, base.path());
  // The unchanged save to v2 made an empty Area folder, so a patch can be written there by hand.
  const fs::path area_patch = base.path() / "v2" / "Area" / (uuidOf('a') + ".patch");
  struct Case {
    const char* label;
    std::string patch;
    const char* message;
  };
  // The three cases fail at different stages: applying an operation to a path that is absent,
  // accepting the parsed value as a patch, and parsing the text at all. For the last, the message
  // is only required to contain ".patch".
  const std::vector<Case> cases = {
      {"failing operation", R"([{"op":"remove","path":"/missing"}])", "cannot erase key '/missing'; not found"},
      {"not a patch", R"({"op":"add"})", "JSON patch must be an array of objects"},
      {"not JSON", "[{", ".patch"},
  };
  for (const auto& c : cases) {
    writeTextFile(area_patch, c.patch);
    try {
      loadModelFromFolders({"v1", "v2"}, base.path());
      // Reached when the load succeeds; the loop then goes on to the next case.
      ADD_FAILURE() << c.label;
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.label << ": " << e.what();
    }
  }
  fs::remove(area_patch);
  writeTextFile(base.path() / "v2" / "Area" / (uuidOf('a') + ".json"), "{}");
  // An empty patch changes nothing by itself, so no failing operation stands in for the clash of
  // two files for one uuid.
  writeTextFile(area_patch, "[]");
  EXPECT_THROW(loadModelFromFolders({"v1", "v2"}, base.path()), std::runtime_error);  // both files
  // Clears the clash first, so the next failure comes from the index alone: v1 still supplies b
  // and d, but the newest index names a only. The error is std::out_of_range, which is not a
  // std::runtime_error, so the two cases cannot be confused.
  fs::remove_all(base.path() / "v2" / "Area");
  writeTextFile(base.path() / "v2" / "Area.json", "[\"" + uuidOf('a') + "\"]");  // two areas unlisted
  EXPECT_THROW(loadModelFromFolders({"v1", "v2"}, base.path()), std::out_of_range);
  // An empty chain has no last folder to write into.
  EXPECT_THROW(saveModelToFolders(*circuit, {}, base.path()), std::runtime_error);
}

// Only ".patch" exactly marks a patch: any other file of a type folder is a full document, and
// something that is not a file fails the load instead of being passed over.
TEST(ModelFolder, EveryFileOfATypeFolderCounts) {
  TemporaryFolder base;
  const auto circuit = makeCircuit();
  saveModelToFolders(*circuit, {"v1"}, base.path());
  const fs::path area = base.path() / "v1" / "Area";
  // The renamed file still holds the full document. Taken for a patch it would fail, as it is not
  // an array of operations.
  fs::rename(area / (uuidOf('a') + ".json"), area / (uuidOf('a') + ".PATCH"));
  EXPECT_EQ(loadModelFromFolders({"v1"}, base.path())->getAreas()[1]->getName(), "area a");
  fs::create_directory(area / "sub");
  EXPECT_THROW(loadModelFromFolders({"v1"}, base.path()), std::runtime_error);
}

// The circuit document follows the chain like any device: a new uuid starts a new history and the
// old one is deleted; a NaN member is patched again at every version, as NaN equals nothing.
TEST(ModelFolder, CircuitDocumentAcrossVersions) {
  TemporaryFolder base;
  auto circuit = makeCircuit();
  circuit->setSbase(std::nan(""));
  saveModelToFolders(*circuit, {"v1"}, base.path());
  saveModelToFolders(*circuit, {"v1", "v2"}, base.path());
  // Nothing was set between the two saves, yet a patch appears. NaN is written as a bare word,
  // which standard JSON does not have, so the reader has to accept it too.
  EXPECT_EQ(readTextFile(base.path() / "v2" / "HybridCircuit" / (kCircuit + ".patch")),
            R"([{"op":"replace","path":"/Sbase","value":NaN}])");
  EXPECT_TRUE(std::isnan(loadModelFromFolders({"v1", "v2"}, base.path())->getSbase()));

  // Both members change before v3 is saved. The new uuid has no history, so its full file carries
  // 100 and no patch for Sbase is needed.
  circuit->setSbase(100.0);
  circuit->setUuid(uuidOf('n'));
  saveModelToFolders(*circuit, {"v1", "v2", "v3"}, base.path());
  EXPECT_EQ(readTextFile(base.path() / "v3" / "HybridCircuit.json"), "[\"" + uuidOf('n') + "\"]");
  EXPECT_TRUE(fs::exists(base.path() / "v3" / "HybridCircuit" / (uuidOf('n') + ".json")));
  EXPECT_EQ(readTextFile(base.path() / "v3" / "HybridCircuit" / (kCircuit + ".patch")),
            R"([{"op":"replace","path":"","value":null}])");
  const auto loaded = loadModelFromFolders({"v1", "v2", "v3"}, base.path());
  EXPECT_EQ(loaded->getUuid(), uuidOf('n'));
  EXPECT_EQ(loaded->getSbase(), 100.0);
  // The areas keep their own documents from v1, so a new circuit uuid does not detach them.
  EXPECT_EQ(loaded->getAreas().size(), 3u);
}

// The IEEE 14-bus grid as a history: one load's P changed at one step, then a generator removed.
TEST(ModelFolder, GridVersionsRecordOnlyWhatChanged) {
  TemporaryFolder base;
  HybridCircuit grid = testing::ieee14Model(4);
  saveModelToFolders(grid, {"v1"}, base.path());
  // Both writers agree for every class: an unchanged grid writes no device file.
  saveModelToFolders(grid, {"v1", "same"}, base.path());
  EXPECT_EQ(filesIn(base.path() / "same").size(), 36u);

  const auto load = grid.getLoads()[2];
  // Changes one step of one member; the other steps keep 47.8, which the checks at the end rely
  // on.
  load->setPAt(1, 99.5);
  saveModelToFolders(grid, {"v1", "v2"}, base.path());
  const std::string patch_name = "Load/" + load->getUuid() + ".patch";
  std::vector<std::string> files = filesIn(base.path() / "v2");
  EXPECT_EQ(files.size(), 37u);
  EXPECT_NE(std::find(files.begin(), files.end(), patch_name), files.end());
  {
    // Builds the expected patch independently of the folder code: the document of v1 read from
    // disk against one built from the load in memory. The file goes beside the version folders,
    // not inside one, so it does not disturb their counts.
    const auto before = readModelJsonFile((base.path() / "v1" / "Load" / (load->getUuid() + ".json")).string());
    const auto after = buildModelDeviceDocument(modelTypeCodec(DeviceType::DeviceTypeLoad), *load);
    const std::string expected = (base.path() / "expected.patch").string();
    JsonFileWriter writer(expected, true);
    // At least one operation is required, otherwise two empty patches would compare as equal.
    EXPECT_GT(writeJsonPatch(writer, before, after), 0u);
    // Closed before the file is read back, so buffered text has reached it.
    writer.close();
    EXPECT_EQ(readTextFile(base.path() / "v2" / patch_name), readTextFile(expected));
  }

  const auto removed = grid.getGenerators()[3];
  grid.deleteGeneratorAt(3);
  const std::string deletion = R"([{"op":"replace","path":"","value":null}])";
  // Saves the same state twice. The count of 37 shows that the load's patch from v2 is not written
  // again, while the deletion is.
  for (const std::deque<std::string>& chain : {std::deque<std::string>{"v1", "v2", "v3"},
                                              std::deque<std::string>{"v1", "v2", "v3", "v4"}}) {
    saveModelToFolders(grid, chain, base.path());
    files = filesIn(base.path() / chain.back());
    EXPECT_EQ(files.size(), 37u);
    EXPECT_EQ(readTextFile(base.path() / chain.back() / "Generator" / (removed->getUuid() + ".patch")), deletion);
  }

  const auto v1 = loadModelFromFolders({"v1"}, base.path());
  const auto v2 = loadModelFromFolders({"v1", "v2"}, base.path());
  const auto v4 = loadModelFromFolders({"v1", "v2", "v3", "v4"}, base.path());
  EXPECT_EQ(v1->getLoads()[2]->getPAt(1), 47.8);
  EXPECT_EQ(v2->getLoads()[2]->getPAt(1), 99.5);
  EXPECT_EQ(v2->getLoads()[2]->getPAt(0), 47.8);
  // The generator went in v3, so the chain ending at v2 still has five.
  EXPECT_EQ(v2->getGenerators().size(), 5u);
  ASSERT_EQ(v4->getGenerators().size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(v4->getGenerators()[i]->getUuid(), grid.getGenerators()[i]->getUuid());
  // Compares pointers: the load's node at step 1 must be the object in the loaded node list.
  EXPECT_EQ(v4->getLoads()[2]->getCalcNodeAt(1), v4->getCalculationNodes()[3]);
}

}  // namespace
}  // namespace tarvik
