// Every look-up that fails on an absent key throws MissingKeyError: still a std::out_of_range with
// the text callers have always seen, now carrying what kind of key failed and the key itself.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/missing_key.h"
#include "common/report_log.h"
#include "io/error_text.h"
#include "io/import/external_json_items.h"
#include "lp_interface/highs_driver.h"
#include "lp_interface/lp_model.h"
#include "lp_interface/outside_drivers.h"
#include "model/area.h"
#include "model/calculation_node.h"
#include "model/connectivity_node.h"
#include "model/enums.h"
#include "model/transformer_3w.h"
#include "numeric/circuit_compiler.h"
#include "opf/linear_opf_network.h"
#include "power_flow/power_flow_options.h"
#include "repository/model_tree.h"

namespace tarvik {
namespace {

// One row of the table: a look-up that must fail, and the kind, key and full text its error must
// carry. The call is stored as a function so that it throws inside the test's try block and not
// while the table is being built.
struct MissingKeyCase {
  const char* name;
  std::function<void()> look_up;
  const char* kind;
  std::string key;
  std::string text;
};

const std::string kMissingKeyText = "invalid map<K, T> key";

// Sets just the identifier, which is all that the model tree case needs to tell its entries apart.
ModelDbEntry modelEntry(const std::string& id) {
  ModelDbEntry e;
  e.child_id = id;
  return e;
}

TEST(MissingKeyError, EveryLookUpCarriesItsKindAndKeyAndKeepsItsText) {
  // A fixed identifier that belongs to no model or column map, so both solver look-ups must fail
  // on it.
  const LpVarId stray_id = LpVarId::fromText("0123456789abcdef4123456789abcdef");
  const auto stray = std::make_shared<LpVar>(0, stray_id, "stray", 0.0, 1.0, LpVarType::Continuous);
  const auto area = std::make_shared<Area>(1);
  const auto cn3 = std::make_shared<ConnectivityNode>(1);
  // The callbacks capture shared pointers by value, so the objects stay alive until the rows run.
  // Generated uuids are read from the same objects for the expected key, since they cannot be
  // written down in advance.
  const std::vector<MissingKeyCase> cases = {
      {"winding end of a three-winding transformer",
       [cn3] {
         Transformer3W transformer(1);
         transformer.setCn3(cn3);
         // The collection passed in is empty, so the node set just above cannot be found in it and
         // its uuid becomes the missing key.
         transformer.setCalcNodesAt(0, {});
       },
       "connectivity node", cn3->getUuid(), kMissingKeyText},
      {"device type name", [] { (void)deviceTypeName(static_cast<DeviceType>(9999)); }, "device type", "9999",
       kMissingKeyText},
      {"solver type name", [] { (void)getSolverTypeName(static_cast<SolverType>(8)); }, "solver type", "8",
       kMissingKeyText},
      {"report severity",
       [] {
         ReportLog log;
         log.entries.emplace_back();
         // The severity is stored without complaint; the failure comes only when getTable() looks
         // up its name.
         log.entries.back().severity = 5;
         (void)log.getTable();
       },
       "severity", "5", kMissingKeyText},
      {"parent in the model tree", [] { (void)ModelTree({modelEntry("a")}).getParentOf(ModelLeaf(modelEntry("x"))); },
       "model", "x", kMissingKeyText},
      {"bus by uuid", [] { (void)busIndexOf(UuidIndexMap{{"b1", 0}}, "b2"); }, "bus", "b2", kMissingKeyText},
      {"bus of the compiled index", [] { (void)busIndexOf(BusIndexMap{}, "b3"); }, "bus", "b3", kMissingKeyText},
      {"area of the exchange", [area] { (void)getAreaIndices({area}, UuidIndexMap{{"south", 0}}); }, "area",
       area->getUuid(), kMissingKeyText},
      {"column of an outside solver", [stray] { (void)columnOf(LpVarColumnMap{}, stray); }, "LP variable",
       stray_id.toText(), kMissingKeyText},
      {"column of HiGHS",
       [stray] {
         LpModel model("m", LpSense::Minimize);
         // The model has a variable of its own, so the look-up fails because the objective's
         // variable is foreign and not because the model is empty.
         model.addVar("x", 0, 1, LpVarType::Continuous);
         auto objective = makeLpSequence();
         // The objective refers to a variable that was never added to this model, so it has no
         // column when the solver's input is built.
         objective->merge(1.0, stray);
         model.minimize(objective);
         (void)HighsDriver::buildModel(model, 1e-12);
       },
       "LP variable", stray_id.toText(), kMissingKeyText},
      {"item of an outside document",
       [] { (void)external_json::lookup(std::map<std::string, int>{{"B1", 1}}, "B9"); }, "item", "B9",
       kMissingKeyText + ": no item with the id 'B9'"},
      {"place added by a reader",
       [] {
         try {
           throw MissingKeyError("item", "B9");
         } catch (...) {
           // Called inside the handler, where the current exception is still available. It adds
           // the file name to the text, yet the error must arrive as a MissingKeyError with its
           // kind and key intact.
           rethrowInFile("grid.json");
         }
       },
       "item", "B9", kMissingKeyText + " (in the file 'grid.json')"},
  };
  // Other exception types are not caught here, so a look-up that throws a plain std::out_of_range
  // fails the test.
  for (const MissingKeyCase& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      c.look_up();
      ADD_FAILURE() << "no error";
    } catch (const MissingKeyError& e) {
      EXPECT_EQ(e.kind(), c.kind);
      EXPECT_EQ(e.key(), c.key);
      // The whole text is compared, because callers may already depend on its wording; only the
      // last two rows add details after the common part.
      EXPECT_EQ(e.what(), c.text);
    }
  }
}

TEST(MissingKeyError, IsAnOutOfRangeErrorThatCopiesItsKey) {
  const MissingKeyError error("area", "north");
  const MissingKeyError copy = error;
  // Reading the text through the base class shows that existing handlers for std::out_of_range
  // still get the same message.
  const std::out_of_range& base = copy;
  EXPECT_STREQ(base.what(), "invalid map<K, T> key");
  EXPECT_EQ(copy.kind(), "area");
  EXPECT_EQ(copy.key(), "north");
  EXPECT_EQ(&copy.key(), &error.key());  // shared, so a copy in flight cannot fail
}

}  // namespace
}  // namespace tarvik
