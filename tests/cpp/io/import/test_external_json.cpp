/*
 * Feeds JSON texts to importExternalJsonModel and checks either the circuit it builds or the
 * exception it throws. The helpers at the top assemble a small valid document around the part
 * under test, run the import with standard output captured, and compare failures by exception type
 * and message. The first half holds tables of failing documents by subject; the second half checks
 * how accepted keys map to model values, with defaults, precedence and unit cases worked out in
 * numbers. Step count matters throughout: device profiles are read only when the circuit has
 * several time steps, so the profile cases ask for two or three.
 */
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/json.h"
#include "io/import/external_json.h"
#include "model/ac_dc_converter.h"
#include "model/ac_line.h"
#include "model/area.h"
#include "model/battery.h"
#include "model/calculation_node.h"
#include "model/capacitor.h"
#include "model/contingencies_group.h"
#include "model/contingency.h"
#include "model/dc_line.h"
#include "model/generator.h"
#include "model/hvdc_line.h"
#include "model/hybrid_circuit.h"
#include "model/load.h"
#include "model/transformer_2w.h"
#include "model/transformer_2w_full.h"
#include "model/transformer_2w_phase_shifter.h"
#include "model/transformer_2w_voltage_regulator.h"

namespace tarvik {
namespace {

// Uses a non-fatal check because the fatal gtest assertions need a function that returns void. The
// text is printed, so a typing error in a test document is told apart from an import failure.
rapidjson::Document parseDocument(const std::string& text) {
  rapidjson::Document document;
  document.Parse(text.c_str(), text.size());
  EXPECT_FALSE(document.HasParseError()) << text;
  return document;
}

// Imports a document, keeping what the import prints.
HybridCircuit import(const std::string& text, std::string* printed = nullptr) {
  const rapidjson::Document document = parseDocument(text);
  ::testing::internal::CaptureStdout();
  // Declared outside the try block so that it outlives it; emplace then builds the circuit inside,
  // where an exception can be caught.
  std::optional<HybridCircuit> circuit;
  try {
    circuit.emplace(importExternalJsonModel(document));
  } catch (...) {
    ::testing::internal::GetCapturedStdout();
    // gtest allows one capture of standard output at a time, so it is ended before the exception
    // leaves; otherwise the next import would abort. A bare throw keeps the dynamic type that
    // expectFailures tests for.
    throw;
  }
  const std::string out = ::testing::internal::GetCapturedStdout();
  if (printed != nullptr) *printed = out;
  // Dereferencing the optional gives an lvalue, so without the move the circuit would be copied.
  return std::move(*circuit);
}

// Hourly time stamps in seconds, joined by commas without brackets: three steps give 0,3600,7200.
std::string timeAxis(int steps) {
  std::string axis;
  for (int k = 0; k < steps; ++k) axis += (k ? "," : "") + std::to_string(k * 3600);
  return axis;
}

// A document of `steps` steps with the 110 kV buses "B1" and "B2" and the given further members
// of "devices" and "profiles" (JSON member lists, without braces).
std::string grid(const std::string& devices, const std::string& profiles = "", int steps = 1) {
  // Commas are added only when further members are given, so the text stays valid JSON without
  // them. The "Circuit" item has to be there, because the time axis is not read without it.
  return R"({"devices":{"Circuit":{"id":"c"},"Bus":[{"id":"B1","vnom":110},{"id":"B2","vnom":110}])" +
         (devices.empty() ? "" : "," + devices) + R"(},"profiles":{"Circuit":{"time":[)" +
         timeAxis(steps) + "]}" + (profiles.empty() ? "" : "," + profiles) + "}}";
}

// The exception families a case can expect. They do not overlap: out_of_range and invalid_argument
// derive from logic_error, not from runtime_error.
enum class Kind { kRuntime, kOutOfRange, kInvalidArgument };

// One document that must be refused, with the label shown on failure and the exception it must
// cause.
struct ImportFailureCase {
  const char* what;
  std::string document;
  Kind kind;
  std::string message;  // exact, or the start of it when it ends in "...", before the place
};

// Runs the cases one after another with non-fatal checks, so one wrong message does not hide the
// results of the rest.
void expectFailures(const std::vector<ImportFailureCase>& cases) {
  for (const ImportFailureCase& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      import(c.document);
      // Reached when the import accepted the document; without this line such a case would pass
      // unnoticed.
      ADD_FAILURE() << "imported: " << c.document;
    } catch (const std::exception& e) {
      switch (c.kind) {
        // The cast yields null when the exception is of another family; a type derived from the
        // expected one is accepted.
        case Kind::kRuntime: EXPECT_NE(dynamic_cast<const std::runtime_error*>(&e), nullptr); break;
        case Kind::kOutOfRange: EXPECT_NE(dynamic_cast<const std::out_of_range*>(&e), nullptr); break;
        case Kind::kInvalidArgument:
          EXPECT_NE(dynamic_cast<const std::invalid_argument*>(&e), nullptr);
          break;
      }
      // The place the readers add at the end (" (at member ..., the item ..., the category ...)")
      // is checked in its own test.
      const std::string full = e.what();
      // Cuts at the last " (at ". When a message has no place, rfind returns npos and substr keeps
      // the whole text, so both forms go through the same comparison.
      const std::string what = full.substr(0, full.rfind(" (at "));
      // The three dots are a marker, not expected text: they are dropped and the rest must be a
      // prefix. kMapKey + "..." thus accepts whatever detail follows the key error.
      if (c.message.ends_with("..."))
        EXPECT_TRUE(what.starts_with(c.message.substr(0, c.message.size() - 3))) << what;
      else
        EXPECT_EQ(what, c.message);
    }
  }
}

// Copies an Armadillo column into a std::vector, because comparing two columns with == gives an
// elementwise result rather than one truth value for EXPECT_EQ.
std::vector<double> values(const arma::vec& column) { return {column.begin(), column.end()}; }

// Start of the messages about a value of the wrong JSON kind. The name of the failed check
// follows, then the kind expected and the kind found.
const std::string kAssert = "rapidjson internal assertion failure: ";
// Text of a failed lookup by id, for a bus, a group or a profile entry; in the tables it goes with
// kOutOfRange.
const std::string kMapKey = "invalid map<K, T> key";
// Text for a profile whose length differs from the circuit's step count; in the tables it goes
// with kRuntime.
const std::string kStepsMismatch = "different time steps when adding component :/";

// Compares the whole message, including the place that expectFailures cuts off. The exception type
// is left to the other tests.
TEST(ExternalJson, FailuresNameTheCategoryItemAndMember) {
  // The expected texts stop right after the category name with its quote still open; this ending
  // closes the quote, names the section and closes the bracket.
  const std::string where = R"(" of "devices"))";
  // The place is listed from the inside out: member, item, category, section. Parts that do not
  // apply are left out, and positions count from 0, so the second load of a list is "the item 1".
  const struct {
    std::string document;
    std::string message;
  } cases[] = {
      {R"({"devices":{"Bus":[]}})",
       kAssert + R"(IsObject(): the document has no "profiles" object (at the category "Bus)" + where},
      {grid(R"("Load":[{"id":"L1","bus":"B1","p":"x"}])"),
       kAssert + R"(IsNumber(): expected a number, found a text (at member "p", the item "L1", the category "Load)" +
           where},
      // An item that cannot be named by its id is named by its position.
      {grid(R"("Load":[{"id":"L1","bus":"B1"},3])"),
       kAssert + R"(IsObject(): expected an object, found a number (at the item 1, the category "Load)" + where},
      {grid(R"("Load":[{"id":["L1"],"bus":"B1"}])"),
       kAssert + R"(IsString(): expected a text, found an array (at member "id", the item 0, the category "Load)" +
           where},
      {grid(R"("Load":[{"bus":"B1"}])"), R"(Json gen does not have the id property! (at the item 0, the category "Load)" + where},
      {grid(R"("Transformer":[{"id":"T","bus_from":"B1","bus_to":"B2","tap_module":[1]}])"),
       kAssert + R"(IsNumber(): expected a number, found an array (at member "tap_module", the item "T", the category "Transformer)" +
           where},
      {grid(R"("Load":[{"id":"L1","bus":"B1"}])", R"("Load":{})", 2),
       kAssert + R"(IsArray(): expected an array, found an object (at the profiles of the category, the category "Load)" +
           where},
      {grid(R"("Load":[{"id":"L1","bus":"B7"}])"),
       kMapKey + R"(: no item with the id 'B7' (at the item "L1", the category "Load)" + where},
      {grid(R"("Load":[{"id":"L1","bus":"B1"}])", R"("Load":[{"id":"L1","p":[1,"a"]}])", 2),
       R"(a profile value is not a number (at member "p", the profiles of the item "L1", the category "Load)" +
           where},
      {grid(R"("Load":[{"id":"L1","bus":"B1"}])", R"("Load":[{"id":"L2"}])", 2),
       kMapKey + R"(: no item with the id 'L1' (at the profiles of the item "L1", the category "Load)" + where},
  };
  // Each document is printed with its message, since these cases carry no label of their own.
  for (const auto& c : cases) {
    try {
      import(c.document);
      ADD_FAILURE() << "imported: " << c.document;
    } catch (const std::exception& e) {
      EXPECT_EQ(std::string(e.what()), c.message) << c.document;
    }
  }
}

// Failures of the general document structure, of ids and of profiles. grid() supplies two valid
// buses, so in the cases built with it the fault lies in the fragment passed.
TEST(ExternalJson, DocumentFailures) {
  // A valid load for the profile cases. They ask for 3 steps, because with one step the entry
  // would be skipped and the import would succeed.
  const std::string load = R"("Load":[{"id":"L1","bus":"B1"}])";
  // The expected texts differ by category on purpose: without "profiles", buses report a failed
  // IsObject() while loads report "false". Ids are refused when empty, when "..", when they hold a
  // slash and at 65 bytes. Uniqueness is checked within a category, except that a line and a
  // transformer may not share an id. A profile of 2 or 4 values against 3 steps is a step
  // mismatch.
  expectFailures({
      {"not an object", "[1]", Kind::kRuntime, kAssert + "IsObject(): the document is not a JSON object but an array"},
      {"no devices", R"({"profiles":{"Circuit":{}}})", Kind::kRuntime, "Json file does not contain devices :("},
      {"devices not an object", R"({"devices":[]})", Kind::kRuntime, kAssert + "IsObject(): expected an object, found an array"},
      {"bus without profiles", R"({"devices":{"Bus":[]}})", Kind::kRuntime,
       kAssert + "IsObject(): the document has no \"profiles\" object"},
      {"load without profiles", R"({"devices":{"Load":[]}})", Kind::kRuntime,
       kAssert + "false: the document has no \"profiles\" object"},
      {"profiles not an object", R"({"devices":{"Line":[]},"profiles":[]})", Kind::kRuntime,
       kAssert + "IsObject(): expected an object, found an array"},
      {"category not an array", grid(R"("Load":{})"), Kind::kRuntime, kAssert + "IsArray(): expected an array, found an object"},
      {"item not an object", grid(R"("Load":[3])"), Kind::kRuntime,
       kAssert + "IsObject(): expected an object, found a number"},
      {"item without id", grid(R"("Load":[{"bus":"B1"}])"), Kind::kRuntime,
       "Json gen does not have the id property!"},
      {"id not a text", grid(R"("Load":[{"id":7,"bus":"B1"}])"), Kind::kRuntime,
       kAssert + "IsString(): expected a text, found a number"},
      {"name not a text", grid(R"("Load":[{"id":"L1","bus":"B1","name":5}])"), Kind::kRuntime,
       kAssert + "IsString(): expected a text, found a number"},
      {"number given as text", grid(R"("Load":[{"id":"L1","bus":"B1","p":"5"}])"),
       Kind::kRuntime, kAssert + "IsNumber(): expected a number, found a text"},
      {"active as a word", grid(R"("Line":[{"id":"X","bus_from":"B1","bus_to":"B2","active":"yes"}])"),
       Kind::kRuntime, "Unrecognized json type :("},
      // Ids name the files of a saved model.
      {"id with a slash", grid(R"("Load":[{"id":"L1","bus":"B1"},{"id":"a/b","bus":"B1"}])"),
       Kind::kRuntime, "Json Load item 1 has an invalid id"},
      {"id ..", grid(R"("Area":[{"id":".."}])"), Kind::kRuntime, "Json Area item 0 has an invalid id"},
      {"empty id", grid(R"("Contingency":[{"id":""}])"), Kind::kRuntime,
       "Json Contingency item 0 has an invalid id"},
      {"id of 65 bytes", grid(R"("Shunt":[{"id":")" + std::string(65, 'x') + R"(","bus":"B1"}])"),
       Kind::kRuntime, "Json Shunt item 0 has an invalid id"},
      {"repeated id", grid(R"("Load":[{"id":"L1","bus":"B1"},{"id":"L1","bus":"B2"}])"),
       Kind::kRuntime, "Json Load id L1 is used more than once"},
      {"repeated bus id", R"({"devices":{"Bus":[{"id":"B1"},{"id":"B1"}]},"profiles":{"Circuit":{}}})",
       Kind::kRuntime, "Json Bus id B1 is used more than once"},
      {"a line and a transformer of one id",
       grid(R"("Line":[{"id":"T","bus_from":"B1","bus_to":"B2"}],)"
            R"("Transformer":[{"id":"T","bus_from":"B1","bus_to":"B2"}])"),
       Kind::kRuntime, "Json Transformer id T is used more than once"},
      // Ids are checked before anything is read: a repeat among the last category wins over a
      // bad bus link in an earlier one.
      {"ids before links",
       grid(R"("Load":[{"id":"L1","bus":"B9"}],"Contingency Group":[{"id":"G"},{"id":"G"}])"),
       Kind::kRuntime, "Json Contingency Group id G is used more than once"},
      // Profiles, used with several steps when "profiles" holds the category.
      {"no profile entry", grid(load, R"("Load":[])", 3), Kind::kOutOfRange, kMapKey + "..."},
      {"profiles not an array", grid(load, R"("Load":{})", 3), Kind::kRuntime, kAssert + "IsArray(): expected an array, found an object"},
      {"entry not an object", grid(load, R"("Load":[5])", 3), Kind::kRuntime, kAssert + "IsObject(): expected an object, found a number"},
      {"entry without id", grid(load, R"("Load":[{"p":[1,2,3]}])", 3), Kind::kRuntime,
       kAssert + "IsString(): the member \"id\" is missing"},
      {"short profile", grid(load, R"("Load":[{"id":"L1","p":[1,2]}])", 3), Kind::kRuntime, kStepsMismatch},
      {"short dense profile",
       grid(load, R"("Load":[{"id":"L1","q":{"type":"dense","data":[1,2,3,4]}}])", 3),
       Kind::kRuntime, kStepsMismatch},
      // A size far beyond the circuit's is refused before anything of that size exists.
      {"huge sparse profile",
       grid(load, R"("Load":[{"id":"L1","p":{"type":"sparse","base":0,"size":4000000000,)"
                  R"("indptr":[1,2,3,4,5],"data":[1,2,3,4,5]}}])", 3),
       Kind::kRuntime, kStepsMismatch},
      {"unknown profile type", grid(load, R"("Load":[{"id":"L1","p":{"type":"csv"}}])", 3),
       Kind::kRuntime, "Unrecognized profile strategy :("},
      {"sparse profile without base",
       grid(load, R"("Load":[{"id":"L1","p":{"type":"sparse","size":3,"indptr":[],"data":[]}}])", 3),
       Kind::kRuntime, "Missing base vector from json sparse array"},
      {"profile not an array", grid(load, R"("Load":[{"id":"L1","p":7}])", 3), Kind::kRuntime,
       "Not an array! :("},
  });
}

// Failures in the parts read before other devices can be linked: the circuit with its time axis,
// the areas and the buses.
TEST(ExternalJson, CircuitAreaAndBusFailures) {
  // An unfinished document that stops inside the item "B1". A case appends further members, or
  // closes the item and adds another, and then closes the open brackets itself.
  const std::string bus = R"({"devices":{"Circuit":{},"Bus":[{"id":"B1")";
  // The message for a missing id says "Json bus" for areas as well as buses. A null "name_code" is
  // refused, although numbers, booleans and texts are accepted, as BusKeys shows. The bus profile
  // case gives 3 values for 2 steps.
  expectFailures({
      {"circuit not an object", R"({"devices":{"Circuit":3}})", Kind::kRuntime, kAssert + "IsObject(): expected an object, found a number"},
      {"profiles without Circuit", R"({"devices":{"Circuit":{}},"profiles":{}})", Kind::kRuntime,
       kAssert + "false: the section \"profiles\" has no \"Circuit\" member"},
      {"profiles Circuit not an object", R"({"devices":{"Circuit":{}},"profiles":{"Circuit":[]}})",
       Kind::kRuntime, kAssert + "IsObject(): expected an object, found an array"},
      {"time not an array", R"({"devices":{"Circuit":{}},"profiles":{"Circuit":{"time":5}}})",
       Kind::kRuntime, kAssert + "IsArray(): expected an array, found a number"},
      {"time as text", R"({"devices":{"Circuit":{}},"profiles":{"Circuit":{"time":["0"]}}})",
       Kind::kRuntime, "Unrecognized json type :("},
      {"sbase as text", R"({"devices":{"Circuit":{"sbase":"100"}}})", Kind::kRuntime,
       kAssert + "IsNumber(): expected a number, found a text"},
      {"only a circuit, no devices", R"({"devicez":{}})", Kind::kRuntime,
       "Json file does not contain devices :("},
      {"areas not an array", grid(R"("Area":{})"), Kind::kRuntime, kAssert + "IsArray(): expected an array, found an object"},
      {"area without id", grid(R"("Area":[{"name":"x"}])"), Kind::kRuntime,
       "Json bus does not have the id property!"},
      {"bus without id", bus + R"(},{"name":"x"}]},"profiles":{"Circuit":{}}})", Kind::kRuntime,
       "Json bus does not have the id property!"},
      {"slack as a number", bus + R"(,"is_slack":1}]},"profiles":{"Circuit":{}}})", Kind::kRuntime,
       kAssert + "IsBool(): expected true or false, found a number"},
      {"name_code null", bus + R"(,"name_code":null}]},"profiles":{"Circuit":{}}})", Kind::kRuntime,
       "Unrecognized json type :("},
      {"bus without profile entry", grid("", R"("Bus":[{"id":"B1"}])", 2), Kind::kOutOfRange, kMapKey + "..."},
      {"bus active profile too long",
       grid("", R"("Bus":[{"id":"B1","active":[1,1,1]},{"id":"B2"}])", 2), Kind::kRuntime, kStepsMismatch},
  });
}

// Failures of generators, batteries and shunts, which hang on a single bus.
TEST(ExternalJson, InjectionFailures) {
  // Reactive power follows from P and the power factor by a division by the factor and a root of 1
  // minus its square, so 0 and magnitudes above 1 have no result. In the profile [0.9,-1.2] the
  // second value is the one refused. Those cases pin the category and id but leave the rest of the
  // wording open. In the last case S1 has a profile entry and S2 has none, which fails the lookup.
  expectFailures({
      {"generator without profiles", R"({"devices":{"Generator":[]}})", Kind::kRuntime,
       kAssert + "IsObject(): the document has no \"profiles\" object"},
      {"shunt without profiles", R"({"devices":{"Shunt":[]}})", Kind::kRuntime, kAssert + "false: the document has no \"profiles\" object"},
      {"no bus", grid(R"("Generator":[{"id":"G1"}])"), Kind::kRuntime,
       "Json gen does not have the bus property!"},
      {"unknown bus", grid(R"("Battery":[{"id":"S1","bus":"B9"}])"), Kind::kOutOfRange, kMapKey + "..."},
      {"bus as a number", grid(R"("Shunt":[{"id":"S1","bus":1}])"), Kind::kRuntime,
       kAssert + "IsString(): expected a text, found a number"},
      {"controlled as a number", grid(R"("Generator":[{"id":"G1","bus":"B1","is_controlled":1}])"),
       Kind::kRuntime, kAssert + "IsBool(): expected true or false, found a number"},
      // "pf" is a power factor: 0 and magnitudes above 1 have no reactive power.
      {"power factor 0", grid(R"("Generator":[{"id":"G1","bus":"B1","p":10,"pf":0}])"),
       Kind::kInvalidArgument, "Json Generator G1: ..."},
      {"power factor above 1", grid(R"("Battery":[{"id":"S1","bus":"B1","pf":1.5}])"),
       Kind::kInvalidArgument, "Json Battery S1: ..."},
      {"power factor profile",
       grid(R"("Generator":[{"id":"G1","bus":"B1"}])", R"("Generator":[{"id":"G1","pf":[0.9,-1.2]}])", 2),
       Kind::kInvalidArgument, "Json Generator G1: ..."},
      {"short power factor profile",
       grid(R"("Generator":[{"id":"G1","bus":"B1"}])", R"("Generator":[{"id":"G1","pf":[0.9]}])", 2),
       Kind::kRuntime, kStepsMismatch},
      {"one entry missing",
       grid(R"("Shunt":[{"id":"S1","bus":"B1"},{"id":"S2","bus":"B1"}])", R"("Shunt":[{"id":"S1"}])", 2),
       Kind::kOutOfRange, kMapKey + "..."},
  });
}

// Failures of devices between two buses: lines, DC lines, transformers, HVDC lines and converters.
TEST(ExternalJson, BranchFailures) {
  // Converter modes must be unsigned integers, and the message adds the value found when it is a
  // number, so the cases append their own ending.
  const std::string kUint = kAssert + "IsUint(): expected an unsigned 32-bit integer, found ";
  // Takes the mode as raw JSON, so a case can pass a number such as 2.5 or a quoted text such as
  // "3" through the same document.
  const auto vsc = [](const std::string& mode) {
    return grid(R"("VSC":[{"id":"V","bus_from":"B1","bus_to":"B2","control_mode":)" + mode + "}]");
  };
  // Text modes are case-sensitive: "PF" fails here while "pf" is accepted in the test of the
  // transformer classes. The tap module of 0.9 makes that transformer a controllable one. For
  // converters, 3.0 is refused although its value is whole, because RapidJSON stores a number with
  // a decimal point as a double; it is then printed as 3. The mode 4294967296 is one above the
  // largest 32-bit unsigned value.
  expectFailures({
      {"transformer without profiles", R"({"devices":{"Transformer":[]}})", Kind::kRuntime, kAssert + "false: the document has no \"profiles\" object"},
      {"no bus_from", grid(R"("Line":[{"id":"X","bus_to":"B2"}])"), Kind::kRuntime,
       "Json gen does not have the bus_from property!"},
      {"no bus_to", grid(R"("DC line":[{"id":"X","bus_from":"B1"}])"), Kind::kRuntime,
       "Json gen does not have the bus_to property!"},
      {"unknown bus_to", grid(R"("HVDC Line":[{"id":"X","bus_from":"B1","bus_to":"B3"}])"),
       Kind::kOutOfRange, kMapKey + "..."},
      {"tap angle as text", grid(R"("Transformer":[{"id":"T","bus_from":"B1","bus_to":"B2","tap_angle":"0"}])"),
       Kind::kRuntime, kAssert + "IsNumber(): expected a number, found a text"},
      {"control mode in capitals",
       grid(R"("Transformer":[{"id":"T","bus_from":"B1","bus_to":"B2","tap_module":0.9,"control_mode":"PF"}])"),
       Kind::kRuntime, "Unrecognized branch control:PF"},
      {"converter mode -1", vsc("-1"), Kind::kRuntime, kUint + "a number -1"},
      {"converter mode 2.5", vsc("2.5"), Kind::kRuntime, kUint + "a number 2.5"},
      {"converter mode 3.0", vsc("3.0"), Kind::kRuntime, kUint + "a number 3"},
      {"converter mode 2^32", vsc("4294967296"), Kind::kRuntime, kUint + "a number 4294967296"},
      {"converter mode as text", vsc(R"("3")"), Kind::kRuntime, kUint + "a text"},
      {"hvdc set point profile",
       grid(R"("HVDC Line":[{"id":"H","bus_from":"B1","bus_to":"B2"}])",
            R"("HVDC Line":[{"id":"H","Pset":[1,2,3]}])", 2),
       Kind::kRuntime, kStepsMismatch},
      {"line profile entry missing",
       grid(R"("Line":[{"id":"X","bus_from":"B1","bus_to":"B2"}])", R"("Line":[])", 2),
       Kind::kOutOfRange, kMapKey + "..."},
  });
}

// Failures of contingencies and their groups. The link to a group is mandatory and must resolve,
// in contrast to the area of a bus.
TEST(ExternalJson, ContingencyFailures) {
  // A contingency naming a group fails the same way whether the document has no groups at all or
  // just not that one. A missing id reads "Json bus" for a group and "Json gen" for a contingency.
  expectFailures({
      {"groups not an array", grid(R"("Contingency Group":{})"), Kind::kRuntime, kAssert + "IsArray(): expected an array, found an object"},
      {"group without id", grid(R"("Contingency Group":[{"name":"n"}])"), Kind::kRuntime,
       "Json bus does not have the id property!"},
      {"contingency without id", grid(R"("Contingency Group":[{"id":"G"}],"Contingency":[{"group":"G"}])"),
       Kind::kRuntime, "Json gen does not have the id property!"},
      {"contingency without group", grid(R"("Contingency Group":[{"id":"G"}],"Contingency":[{"id":"C"}])"),
       Kind::kRuntime, "Json gen does not have the group property!"},
      {"no groups at all", grid(R"("Contingency":[{"id":"C","group":"G"}])"), Kind::kOutOfRange, kMapKey + "..."},
      {"unknown group", grid(R"("Contingency Group":[{"id":"G"}],"Contingency":[{"id":"C","group":"H"}])"),
       Kind::kOutOfRange, kMapKey + "..."},
      {"value as text",
       grid(R"("Contingency Group":[{"id":"G"}],"Contingency":[{"id":"C","group":"G","value":"0"}])"),
       Kind::kRuntime, kAssert + "IsNumber(): expected a number, found a text"},
      {"category as a number", grid(R"("Contingency Group":[{"id":"G","category":1}])"),
       Kind::kRuntime, kAssert + "IsString(): expected a text, found a number"},
  });
}

// Covers what is taken from the "Circuit" item and from its time axis, and what stands in when
// they are absent.
TEST(ExternalJson, CircuitIdTimeAxisAndBases) {
  // Thirty-two lowercase hexadecimal digits, the form in which the circuit keeps a given id.
  const std::string hex(32, 'a');
  HybridCircuit kept = import(R"({"devices":{"Circuit":{"id":")" + hex +
                              R"(","name":"n","sbase":250},"Bus":[{"id":"abcde"}]},"profiles":{"Circuit":{"time":[7,3,3]}}})");
  // Kept because it has the right form; the ids in the loop further down are replaced.
  EXPECT_EQ(kept.getUuid(), hex);
  EXPECT_EQ(kept.getName(), "n");
  EXPECT_EQ(kept.getSbase(), 250.0);
  // The document gives a base power but no base frequency, so the frequency falls back to 50.
  EXPECT_EQ(kept.getFbase(), 50.0);
  // The time stamps 7, 3, 3 are neither sorted nor distinct. They are stored as given, and their
  // count alone sets the number of steps.
  ASSERT_EQ(kept.getTimeSteps(), 3u);
  EXPECT_EQ(std::vector<arma::uword>(kept.getTimeArray().begin(), kept.getTimeArray().end()),
            (std::vector<arma::uword>{7, 3, 3}));
  // Device ids are kept as written; the circuit's only when the engine could have made it.
  EXPECT_EQ(kept.getCalculationNodes()[0]->getUuid(), "abcde");
  // The bus states no step count of its own; it takes the three steps of the circuit's time axis.
  EXPECT_EQ(kept.getCalculationNodes()[0]->getTimeSteps(), 3u);

  // Three ids that break the form in one way at a time: too short, in capitals, and of the right
  // length but ending in "g", which is no hexadecimal digit.
  for (const std::string& id : {std::string("abcde"), std::string(32, 'A'), std::string(31, 'a') + "g"}) {
    HybridCircuit renamed = import(R"({"devices":{"Circuit":{"id":")" + id + R"(","fbase":60}}})");
    // The import goes on with a new id of 32 characters instead of failing, and the other keys of
    // the item still apply.
    EXPECT_NE(renamed.getUuid(), id);
    EXPECT_EQ(renamed.getUuid().size(), 32u);
    EXPECT_EQ(renamed.getFbase(), 60.0);
    // Without "profiles" the circuit has a single step at time 0.
    EXPECT_EQ(renamed.getTimeSteps(), 1u);
    EXPECT_EQ(renamed.getTimeArray()[0], 0u);
  }
  // Without a "Circuit" item the time axis is not read.
  HybridCircuit plain = import(R"({"devices":{},"profiles":{"Circuit":{"time":[0,1,2]}}})");
  // The axis lists three values, yet the circuit has one step because "devices" holds no
  // "Circuit".
  EXPECT_EQ(plain.getTimeSteps(), 1u);
  EXPECT_EQ(plain.getName(), "");
  // An empty time list does not give a circuit of zero steps: it falls back to one.
  EXPECT_EQ(import(R"({"devices":{"Circuit":{}},"profiles":{"Circuit":{"time":[]}}})").getTimeSteps(), 1u);
}

// Shows how loosely typed bus members are converted, and which missing or unknown values are
// tolerated.
TEST(ExternalJson, BusKeys) {
  // "Circuit" is present under "profiles" but has no "time", so there is one step. The four buses
  // give name_code as an integer, a fraction, a boolean and a text with quotes in it.
  HybridCircuit c = import(R"({"devices":{"Circuit":{},"Area":[{"id":"A"},{"id":"Z","name":"zed","code":"z1"}],
      "Bus":[{"id":"1","name_code":12,"area":"Z","is_dc":true,"active":2.9},
             {"id":"2","name_code":1.5,"area":"nowhere","active":false},
             {"id":"3","name_code":true},{"id":"4","name_code":"\"q\"u\"","vmin":0.95,"vmax":1.05,"lat":1,"lon":2}]},
      "profiles":{"Circuit":{},"Bus":[{"id":"1","active":[0]}]}})");
  const auto& nodes = c.getCalculationNodes();
  // Fatal, because the checks below index up to the fourth bus.
  ASSERT_EQ(nodes.size(), 4u);
  EXPECT_EQ(c.getAreas()[0]->getName(), "");
  EXPECT_EQ(c.getAreas()[1]->getSecondaryId(), "z1");
  // A whole number becomes plain digits.
  EXPECT_EQ(nodes[0]->getSecondaryId(), "12");
  // A fraction is written with six decimals, as std::to_string does.
  EXPECT_EQ(nodes[1]->getSecondaryId(), "1.500000");
  // A boolean is stored as a number, so true gives "1" and not the word.
  EXPECT_EQ(nodes[2]->getSecondaryId(), "1");
  // After JSON unescaping the text is "q"u" with three quote characters; they are removed wherever
  // they stand.
  EXPECT_EQ(nodes[3]->getSecondaryId(), "qu");
  // The area is found by its id "Z", not by its name "zed" or its code "z1".
  EXPECT_EQ(nodes[0]->getArea(), c.getAreas()[1]);
  // An unknown area leaves the bus without one. This differs from an unknown bus or contingency
  // group, which stops the import.
  EXPECT_EQ(nodes[1]->getArea(), nullptr);
  EXPECT_TRUE(nodes[0]->getDc());
  // With one step the profile entry is not read.
  EXPECT_EQ(nodes[0]->getActiveAt(0), 2u);
  // A boolean turns into 0 or 1. The fractional 2.9 of the first bus is cut to 2 rather than
  // rounded to 3 or reduced to a truth value.
  EXPECT_EQ(nodes[1]->getActiveAt(0), 0u);
  EXPECT_EQ(nodes[3]->getVmMin(), 0.95);
  EXPECT_EQ(nodes[3]->getLongitude(), 2.0);
  // The third bus gives no "vnom" and gets 10.
  EXPECT_EQ(nodes[2]->getNominalVoltage(), 10.0);
}

// Contrasts one step, where device profiles are ignored, with three steps, where they replace the
// values of the item.
TEST(ExternalJson, ProfilesOnlyWithSeveralSteps) {
  // With one step malformed entries of every category are never read.
  const std::string devices =
      R"("Load":[{"id":"L","bus":"B1","p":5}],"Line":[{"id":"X","bus_from":"B1","bus_to":"B2"}])";
  // Three kinds of malformed entry: a category that is no array, a text as a profile and a number
  // in place of an entry. With several steps they would be refused.
  const std::string junk = R"("Bus":5,"Load":[{"id":"L","p":"bad"}],"Line":[7])";
  HybridCircuit one = import(grid(devices, junk, 1));
  // The load keeps the P of its item, since the profile "bad" was not looked at.
  EXPECT_EQ(one.getLoads()[0]->getPAt(0), 5.0);
  // The first entry of an id is the one applied; a category absent from "profiles" needs none.
  HybridCircuit three = import(grid(
      devices, R"("Load":[{"id":"L","p":[1,2,3],"active":[1,0,1]},{"id":"L","p":[7,7,7]}])", 3));
  // Both entries carry the id "L". The first gives 1, 2, 3 and the second, with its sevens, has no
  // effect.
  EXPECT_EQ(values(three.getLoads()[0]->getP()), (std::vector<double>{1, 2, 3}));
  EXPECT_EQ(three.getLoads()[0]->getActiveAt(1), 0u);
  // "Line" is missing from "profiles", so the line needs no entry there, and its default rate of
  // 9999 holds up to the last step.
  EXPECT_EQ(three.getAcLines()[0]->getRatesAt(2), 9999.0);
}

// Covers the reactive power derived from a power factor, and the keys that compete for one value.
TEST(ExternalJson, GeneratorAndBatteryKeys) {
  // The two steps make the importer read the profiles. Once a category is listed there its items
  // need an entry, which is why the batteries have entries holding nothing but an id.
  HybridCircuit c = import(grid(
      R"("Generator":[{"id":"G1","bus":"B1","p":100,"pf":-0.8,"snom":50,"cost":5,"cost1":7,"is_controlled":false,"active":0},
                      {"id":"G2","bus":"B2","cost":5}],
         "Battery":[{"id":"S1","bus":"B1","snom":50,"enom":200},{"id":"S2","bus":"B1","snom":50,"pmax":40,"pf":1}])",
      R"("Generator":[{"id":"G1","vset":[1.1,1.1],"v":[1.01,1.02],"p":[10,20]},{"id":"G2","p":[100,50],"pf":[0.8,-0.6]}],
         "Battery":[{"id":"S1"},{"id":"S2"}])",
      2));
  const auto& g1 = c.getGenerators()[0];
  const auto& g2 = c.getGenerators()[1];
  // "pf" of the item: Q from the item's P; the "p" profile comes later and leaves Q.
  EXPECT_NEAR(g1->getQAt(0), -75.0, 1e-9);
  // The profile replaces the 100 of the item in both steps, while Q above still reflects that 100:
  // 100 * 0.6 / 0.8 = 75, with the sign of the power factor.
  EXPECT_EQ(values(g1->getP()), (std::vector<double>{10, 20}));
  // When an entry has both "vset" and "v", the values of "v" are the ones kept.
  EXPECT_EQ(values(g1->getVset()), (std::vector<double>{1.01, 1.02}));
  // For a generator "snom" is the nominal power and leaves the maximum power at its default of
  // 9999; a battery treats the same key differently, as checked below.
  EXPECT_EQ(g1->getNominalPower(), 50.0);
  EXPECT_EQ(g1->getPmax(), 9999.0);
  // "cost1" wins over "cost" when both are given; the second generator has just "cost", and that
  // value is used.
  EXPECT_EQ(g1->getCost1At(1), 7.0);
  EXPECT_EQ(g1->getControllableAt(0), 0u);
  // The item's single value 0 is spread over the two steps, because the entry has no "active"
  // profile.
  EXPECT_EQ(g1->getActiveAt(1), 0u);
  EXPECT_EQ(g2->getCost1At(0), 5.0);
  // Here the power factor comes as a profile and is combined with the P of the same step: 100 *
  // 0.6 / 0.8 = 75. The P profile therefore has to be applied before it.
  EXPECT_NEAR(g2->getQAt(0), 75.0, 1e-9);
  // Step 1 has P = 50 and a factor of -0.6, so the magnitude is 50 * 0.8 / 0.6, about 66.67, and
  // the sign is negative.
  EXPECT_NEAR(g2->getQAt(1), -50.0 * 0.8 / 0.6, 1e-9);
  const auto& s1 = c.getBatteries()[0];
  const auto& s2 = c.getBatteries()[1];
  // For a battery "snom" stands in for the maximum power when "pmax" is missing, and the nominal
  // power stays 0.
  EXPECT_EQ(s1->getPmax(), 50.0);
  EXPECT_EQ(s1->getNominalEnergy(), 200.0);
  EXPECT_EQ(s1->getNominalPower(), 0.0);
  EXPECT_EQ(s1->getQAt(0), 0.8);  // the battery's own default
  // "pmax" takes precedence over the "snom" of 50.
  EXPECT_EQ(s2->getPmax(), 40.0);
  // A power factor of 1 means no reactive power, so Q is 0 rather than the default of 0.8 that the
  // first battery keeps.
  EXPECT_EQ(s2->getQAt(1), 0.0);
}

// The tap values choose the class: a module other than 1 gives a voltage regulator, an angle other
// than 0 a phase shifter, both give the full model and neither the plain one.
TEST(ExternalJson, TransformerClassesAndControlModes) {
  struct Case {
    std::string keys;
    DeviceType type;
    // Left empty for the plain transformer, where the switch below does not read it.
    std::optional<BranchControlModes> mode;  // of the controllable classes
  };
  // Tiny deviations do not count: a module of 1.00000001 is taken as 1 and an angle of 1e-50 as 0.
  // Numeric modes are cut to whole numbers, so 1.9 acts as 1 and selects BranchPf. Unknown numbers
  // such as 7 end as Fixed, unlike an unknown text, which fails the import.
  const std::vector<Case> cases = {
      {"", DeviceType::DeviceTypeTransformer2W, std::nullopt},
      {R"("tap_module":1.00000001,"control_mode":1)", DeviceType::DeviceTypeTransformer2W, std::nullopt},
      {R"("tap_angle":1e-50,"tap_module":0.95)", DeviceType::DeviceTypeTransformer2WVoltageRegulator, BranchControlModes::Fixed},
      {R"("tap_module":0.95,"control_mode":1)", DeviceType::DeviceTypeTransformer2WVoltageRegulator, BranchControlModes::BranchPf},
      {R"("tap_angle":0.1,"control_mode":1.9)", DeviceType::DeviceTypeTransformer2WPhaseShifter, BranchControlModes::BranchPf},
      {R"("tap_angle":0.1,"tap_module":1.1,"control_mode":"pf")", DeviceType::DeviceTypeTransformer2WFull, BranchControlModes::BranchPf},
      {R"("tap_angle":0.1,"control_mode":7)", DeviceType::DeviceTypeTransformer2WPhaseShifter, BranchControlModes::Fixed},
      {R"("tap_angle":0.1,"control_mode":-2.5)", DeviceType::DeviceTypeTransformer2WPhaseShifter, BranchControlModes::Fixed},
      {R"("tap_angle":0.1,"control_mode":"vdc")", DeviceType::DeviceTypeTransformer2WPhaseShifter, BranchControlModes::ConverterVdc},
      {R"("tap_module":0.9,"control_mode":105)", DeviceType::DeviceTypeTransformer2WVoltageRegulator, BranchControlModes::ConverterVdcVac},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.keys);
    // The separating comma is added only with further keys, since a trailing one would make the
    // item invalid JSON.
    const std::string item = R"({"id":"T","bus_from":"B1","bus_to":"B2")" +
                             (k.keys.empty() ? "" : "," + k.keys) + "}";
    HybridCircuit c = import(grid(R"("Transformer":[)" + item + "]"));
    // Adds up the four lists, so a transformer stored under two classes is caught, which a look at
    // the expected list alone would miss.
    const std::size_t count = c.getTransformers2w().size() + c.getTransformersPhaseShifters().size() +
                              c.getTransformersVoltageRegulators().size() +
                              c.getTransformers2wFull().size();
    ASSERT_EQ(count, 1u);
    switch (k.type) {
      case DeviceType::DeviceTypeTransformer2W: ASSERT_EQ(c.getTransformers2w().size(), 1u); break;
      case DeviceType::DeviceTypeTransformer2WPhaseShifter:
        ASSERT_EQ(c.getTransformersPhaseShifters().size(), 1u);
        EXPECT_EQ(c.getTransformersPhaseShifters()[0]->getControlModeAt(0), *k.mode);
        break;
      case DeviceType::DeviceTypeTransformer2WVoltageRegulator:
        ASSERT_EQ(c.getTransformersVoltageRegulators().size(), 1u);
        EXPECT_EQ(c.getTransformersVoltageRegulators()[0]->getControlModeAt(0), *k.mode);
        break;
      // Stands for the full model, the one remaining type in the table. A row with a new type
      // would need its own branch, or it would be checked here.
      default:
        ASSERT_EQ(c.getTransformers2wFull().size(), 1u);
        EXPECT_EQ(c.getTransformers2wFull()[0]->getControlModeAt(0), *k.mode);
    }
  }
  // -1 and true leave the class's own mode.
  for (const char* mode : {"-1", "true", "null"}) {
    // These three values are accepted and change nothing. The expected mode is read from a freshly
    // built regulator, so the test holds if the default of the class changes.
    HybridCircuit c = import(grid(std::string(R"("Transformer":[{"id":"T","bus_from":"B1","bus_to":"B2","tap_module":0.9,"control_mode":)") +
                                  mode + "}]"));
    EXPECT_EQ(c.getTransformersVoltageRegulators()[0]->getControlModeAt(0),
              Transformer2WVoltageRegulator(1).getControlModeAt(0))
        << mode;
  }
}

// Checks which limits and impedances reach each controllable class, and where the voltages of the
// two sides come from.
TEST(ExternalJson, TransformerKeysByClass) {
  // Buses of 132 and 33 kV. "P" runs from the low to the high side, against the direction of the
  // other two.
  const std::string buses = R"({"devices":{"Circuit":{},"Bus":[{"id":"HV","vnom":132},{"id":"LV","vnom":33}],)";
  HybridCircuit c = import(buses + R"("Transformer":[
      {"id":"P","bus_from":"LV","bus_to":"HV","tap_angle":0.2,"min_tap_angle":-0.3,"max_tap_angle":0.3,
       "min_tap_module":0.5,"max_tap_module":1.5,"r":0.01,"x":0.1,"g":0.001,"b":0.002},
      {"id":"V","bus_from":"HV","bus_to":"LV","hv":130,"lv":30,"tap_module":0.9,"min_tap_module":0.8,
       "max_tap_module":1.2,"min_tap_angle":-1},
      {"id":"F","bus_from":"HV","bus_to":"LV","tap_module":1.05,"tap_angle":-0.1,"max_tap_module":1.3,"min_tap_angle":-0.4}]},
      "profiles":{"Circuit":{}}})");
  const auto& ps = c.getTransformersPhaseShifters()[0];
  // The high side is the bus with the larger voltage, not the one named in "bus_from", which is
  // the 33 kV bus here.
  EXPECT_EQ(ps->getVHigh(), 132.0);
  EXPECT_EQ(ps->getVLow(), 33.0);
  EXPECT_EQ(ps->getTapPhaseAt(0), 0.2);
  EXPECT_EQ(ps->getTapPhaseMin(), -0.3);
  EXPECT_EQ(ps->getG(), 0.001);
  EXPECT_EQ(ps->getB(), 0.002);
  const auto& vr = c.getTransformersVoltageRegulators()[0];
  // Given "hv" and "lv" values of 130 and 30 override the bus voltages of 132 and 33.
  EXPECT_EQ(vr->getVHigh(), 130.0);
  EXPECT_EQ(vr->getVLow(), 30.0);
  EXPECT_EQ(vr->getTapModuleAt(0), 0.9);
  EXPECT_EQ(vr->getTapModuleMin(), 0.8);
  const auto& full = c.getTransformers2wFull()[0];
  // The full model takes both the module and the angle, and a limit of each, as the next checks
  // confirm.
  EXPECT_EQ(full->getTapModuleAt(0), 1.05);
  EXPECT_EQ(full->getTapPhaseAt(0), -0.1);
  EXPECT_EQ(full->getTapModuleMax(), 1.3);
  EXPECT_EQ(full->getTapPhaseMin(), -0.4);
  // Keys of the other classes are not read.
  EXPECT_EQ(full->getTapModuleMin(), Transformer2WFull(1).getTapModuleMin());
}

// A line whose ends have clearly different nominal voltages is stored as a transformer, with a
// note in the circuit's log.
TEST(ExternalJson, LinesBetweenVoltageLevelsBecomeTransformers) {
  // From A at 110 kV, the line to B at 20 kV is converted, while the one to C at 100 kV remains a
  // line: a difference of 10 kV is tolerated.
  const std::string buses =
      R"({"devices":{"Circuit":{},"Bus":[{"id":"A","vnom":110},{"id":"B","vnom":20},{"id":"C","vnom":100}],)";
  std::string printed;
  HybridCircuit c = import(buses + R"("Line":[{"id":"AB","bus_from":"A","bus_to":"B","r":0.02,"rate":50},
      {"id":"AC","bus_from":"A","bus_to":"C","r":0.03,"x":0.1,"b":0.2,"length":4,"alpha":0.004,"contingency_factor1":0.5}],
      "Transformer":[{"id":"T","bus_from":"A","bus_to":"C"}]},"profiles":{"Circuit":{}}})",
                           &printed);
  EXPECT_EQ(printed, "");
  // One entry for two lines, so the line that stayed a line is not logged. Fatal, because the
  // entry is read next.
  ASSERT_EQ(c.getLog().size(), 1u);
  EXPECT_NE(c.getLog()[0].find("(AB) is stored as a transformer"), std::string::npos) << c.getLog()[0];
  ASSERT_EQ(c.getTransformers2w().size(), 2u);
  EXPECT_EQ(c.getTransformers2w()[0]->getUuid(), "AB");  // lines are read first
  // The low voltage of the converted line comes from bus B, and its rate of 50 is carried over as
  // well.
  EXPECT_EQ(c.getTransformers2w()[0]->getVLow(), 20.0);
  EXPECT_EQ(c.getTransformers2w()[0]->getRatesAt(0), 50.0);
  EXPECT_EQ(c.getTransformers2w()[1]->getUuid(), "T");
  ASSERT_EQ(c.getAcLines().size(), 1u);
  const auto& line = c.getAcLines()[0];
  // The single "r" fills both the resistance per step and the base resistance.
  EXPECT_EQ(line->getRAt(0), 0.03);
  EXPECT_EQ(line->getRBase(), 0.03);
  EXPECT_EQ(line->getX(), 0.1);
  EXPECT_EQ(line->getLength(), 4.0);
  EXPECT_EQ(line->getAlpha(), 0.004);
  EXPECT_EQ(line->getContingencyratesAt(0), 4999.5);  // the factor times the default rate
}

// Covers DC lines, HVDC lines and converters with three steps, mainly how their control modes are
// read.
TEST(ExternalJson, DcLinksAndConverters) {
  // The converters have no entry under "profiles", so their values come from the items alone and
  // must hold in all three steps.
  HybridCircuit c = import(grid(
      R"("DC line":[{"id":"D","bus_from":"B1","bus_to":"B2","r":0.05,"rate":500,"contingency_factor1":1.2,"build_status":"Planned"}],
         "HVDC Line":[{"id":"H1","bus_from":"B1","bus_to":"B2","control_mode":"0:Free","vset_from":1.02,"vset_to":0.98,"overload_cost":3},
                      {"id":"H2","bus_from":"B1","bus_to":"B2","control_mode":0},
                      {"id":"H3","bus_from":"B1","bus_to":"B2","control_mode":"1:Pdc","build_status":"planned"}],
         "VSC":[{"id":"V0","bus_from":"B1","bus_to":"B2"},{"id":"V1","bus_from":"B1","bus_to":"B2","control_mode":1},
                {"id":"V3","bus_from":"B1","bus_to":"B2","control_mode":103,"Pfset":0.5,"Qfset":0.1,"m":0.9},
                {"id":"V8","bus_from":"B1","bus_to":"B2","control_mode":8},{"id":"V10","bus_from":"B1","bus_to":"B2","control_mode":10},
                {"id":"V11","bus_from":"B1","bus_to":"B2","control_mode":11},{"id":"V111","bus_from":"B1","bus_to":"B2","control_mode":111}])",
      R"("DC line":[{"id":"D","rate":[400,600,500]}],
         "HVDC Line":[{"id":"H1","overload_cost":[9,9,9],"Pset":[1,2,3]},{"id":"H2"},{"id":"H3"}])",
      3));
  const auto& dc = c.getDcLines()[0];
  EXPECT_EQ(dc->getRBase(), 0.05);
  // The rate profile replaces the 500 of the item. The contingency rates are still 500 * 1.2 = 600
  // in each step and do not follow the profile.
  EXPECT_EQ(values(dc->getRates()), (std::vector<double>{400, 600, 500}));
  EXPECT_EQ(values(dc->getContingencyrates()), (std::vector<double>{600, 600, 600}));  // from the plain rate
  // The item says "Planned" with a capital and the line is commissioned; the lowercase "planned"
  // of H3 further down gives the planned status.
  EXPECT_EQ(dc->getBuildStatus(), BuildStatus::BuildStatusCommissioned);
  const auto& hvdc = c.getHvdcLines();
  // The text "0:Free" selects the angle droop mode.
  EXPECT_EQ(hvdc[0]->getControlModeAt(2), HvdcControlMode::HvdcControlAngleDroop);
  // The number 0 is not the same as the text "0:Free": it leads to the fixed power mode.
  EXPECT_EQ(hvdc[1]->getControlModeAt(0), HvdcControlMode::HvdcControlPfix);
  EXPECT_EQ(hvdc[2]->getBuildStatus(), BuildStatus::BuildStatusPlanned);
  EXPECT_EQ(hvdc[0]->getVfAt(0), 1.02);
  EXPECT_EQ(hvdc[0]->getVtAt(0), 0.98);
  // The set point is among the profiles read for an HVDC line, so the three values arrive step by
  // step.
  EXPECT_EQ(values(hvdc[0]->getPset()), (std::vector<double>{1, 2, 3}));
  EXPECT_EQ(hvdc[0]->getOverloadCostAt(0), 3.0);  // not among an HVDC entry's profiles
  // In item order: no mode gives Fixed, then 1, 103, 8 and 10 select the four converter modes, and
  // 11 and 111 are valid unsigned integers without a mode of their own, which end as Fixed.
  const std::vector<BranchControlModes> modes = {BranchControlModes::Fixed, BranchControlModes::ConverterVac, BranchControlModes::ConverterPdcVac, BranchControlModes::ConverterVdc,
                                                 BranchControlModes::ConverterDroop, BranchControlModes::Fixed, BranchControlModes::Fixed};
  const auto& vsc = c.getAcDcConverters();
  // Fatal, so that the loop below cannot run past the end of the converters.
  ASSERT_EQ(vsc.size(), modes.size());
  for (std::size_t i = 0; i < modes.size(); ++i) EXPECT_EQ(vsc[i]->getControlModeAt(1), modes[i]) << i;
  EXPECT_EQ(vsc[0]->getTapModuleAt(0), 1.0);  // no "m": a module of 1
  EXPECT_EQ(vsc[2]->getTapModuleAt(0), 0.9);
  // "Pfset" lands in the DC power set point and "Qfset" in the AC reactive one. Step 2 is the
  // last, which shows that the single value fills the profile.
  EXPECT_EQ(vsc[2]->getPdcSetAt(2), 0.5);
  EXPECT_EQ(vsc[2]->getQacSetAt(2), 0.1);
}

// Checks that contingencies point at the group objects of the circuit, and which values they keep
// when keys are missing.
TEST(ExternalJson, ContingenciesLinkToTheirGroups) {
  HybridCircuit c = import(grid(R"("Contingency Group":[{"id":"G1","name":"n-1","category":"single"},{"id":"G2"}],
      "Contingency":[{"id":"C1","group":"G2"},{"id":"C2","group":"G1","name":"out","name_code":"7","prop":"active","value":1,"device_uuid":"nowhere"}])"));
  ASSERT_EQ(c.getContingencyGroups().size(), 2u);
  EXPECT_EQ(c.getContingencyGroups()[0]->getCategory(), "single");
  const auto& contingencies = c.getContingencies();
  ASSERT_EQ(contingencies.size(), 2u);
  // C1 names G2 and C2 names G1, so linking by position instead of by id would fail here.
  EXPECT_EQ(contingencies[0]->getGroup(), c.getContingencyGroups()[1]);
  EXPECT_EQ(contingencies[0]->getProp(), "");
  // Without a "value" key the contingency holds 0.
  EXPECT_EQ(contingencies[0]->getValue(), 0.0);
  EXPECT_EQ(contingencies[1]->getGroup(), c.getContingencyGroups()[0]);
  EXPECT_EQ(contingencies[1]->getSecondaryId(), "7");
  EXPECT_EQ(contingencies[1]->getValue(), 1.0);
  // The device is kept as a plain text and not looked up, so an id that matches nothing is
  // accepted, unlike an unknown group.
  EXPECT_EQ(contingencies[1]->getDeviceUuid(), "nowhere");
}

}  // namespace
}  // namespace tarvik
