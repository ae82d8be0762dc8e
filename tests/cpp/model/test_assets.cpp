/*
 * Exercises the grid container: its typed lists, name and index lookups, grid changes and the time
 * axis. The operations that the lists have in common are run from the TARVIK_ASSET_LISTS macro, so
 * a list entered there is tested without new code here. The later tests cover where a kind of
 * object departs from that pattern, such as lines turned into transformers, or transformers that
 * bring windings and a star node along. Objects are held by shared pointers, so a test keeps its
 * own handle and sees what the container does to the object. Expected lists compare pointers, that
 * is identity, not contents.
 */
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "model/ac_dc_converter.h"
#include "model/ac_line.h"
#include "model/area.h"
#include "model/assets.h"
#include "model/battery.h"
#include "model/bus_bar.h"
#include "model/calculation_node.h"
#include "model/capacitor.h"
#include "model/capacitor_bank.h"
#include "model/circuit_breaker.h"
#include "model/community.h"
#include "model/connectivity_node.h"
#include "model/contingencies_group.h"
#include "model/contingency.h"
#include "model/country.h"
#include "model/dc_line.h"
#include "model/device_technology.h"
#include "model/external_grid.h"
#include "model/generator.h"
#include "model/grid_change.h"
#include "model/grid_change_group.h"
#include "model/hvdc_line.h"
#include "model/investment.h"
#include "model/investments_group.h"
#include "model/load.h"
#include "model/municipality.h"
#include "model/power_electronics_injection.h"
#include "model/region.h"
#include "model/series_reactance.h"
#include "model/substation.h"
#include "model/transformer_2w.h"
#include "model/transformer_2w_full.h"
#include "model/transformer_2w_phase_shifter.h"
#include "model/transformer_2w_voltage_regulator.h"
#include "model/transformer_3w.h"
#include "model/upfc.h"
#include "model/voltage_level.h"
#include "model/zone.h"

namespace tarvik {
namespace {

const std::string kUuid = "0123456789abcdef0123456789abcdef";
const char* kTimeStepsError = "different time steps when adding component :/";
const char* kConverted = "is stored as a transformer: the nominal voltages of its nodes";

// The default of 4 steps fits the grids made with 4; a test on a grid of another length has to
// pass its own count.
template <typename T>
std::shared_ptr<T> named(const std::string& name, uint64_t time_steps = 4) {
  auto object = std::make_shared<T>(time_steps);
  object->setName(name);
  return object;
}

std::shared_ptr<CalculationNode> node(double kv, uint64_t time_steps = 4) {
  auto n = std::make_shared<CalculationNode>(time_steps);
  n->setNominalVoltage(kv);
  return n;
}

// A null end is left unset, which gives a line with one node or none.
std::shared_ptr<AcLine> line(const std::shared_ptr<CalculationNode>& from,
                             const std::shared_ptr<CalculationNode>& to, uint64_t time_steps = 4) {
  auto l = std::make_shared<AcLine>(time_steps);
  l->setName("line");
  if (from) l->setAllCalcNodeFrom(from);
  if (to) l->setAllCalcNodeTo(to);
  return l;
}

// ---- the family of every list ---------------------------------------------------------------

template <typename T>
using Getter = const AssetList<T>& (Assets::*)() const;

// Runs one list through its whole life on a fresh grid, using member pointers so that the same
// steps serve all types. Refused calls are followed by a comparison with the earlier contents,
// because a refusal must leave the list as it was. The check argument tells whether the list
// compares time steps when an object is added.
template <typename T>
void checkFamily(const char* list_name, void (Assets::*add)(const std::shared_ptr<T>&),
                 bool (Assets::*remove)(const std::shared_ptr<T>&),
                 void (Assets::*remove_at)(int32_t), uint64_t (Assets::*count)() const,
                 Getter<T> get, StepCheck check) {
  SCOPED_TRACE(list_name);
  Assets grid("", "grid", 4);
  // The lambda returns the list by value, so a comparison sees a snapshot taken at that moment.
  const auto list = [&]() { return (grid.*get)(); };
  auto x = std::make_shared<T>(4);
  auto y = std::make_shared<T>(4);
  auto z = std::make_shared<T>(4);
  (grid.*add)(x);
  (grid.*add)(y);
  (grid.*add)(z);
  EXPECT_EQ((grid.*count)(), 3u);
  EXPECT_EQ(list(), (AssetList<T>{x, y, z}));
  // The same object twice, or a second object with a listed uuid: refused, the list unchanged.
  auto twin = std::make_shared<T>(4);
  twin->setUuid(y->getUuid());
  // x is already listed itself, while twin is a new object that only shares y's uuid. Both have to
  // be caught, so comparing pointers alone would not be enough.
  for (const auto& again : {x, twin}) {
    try {
      (grid.*add)(again);
      ADD_FAILURE() << "no uniqueness check";
    } catch (const std::invalid_argument& e) {
      // For twin the uuids are equal and y's is looked for; for x they differ and x's is looked
      // for. Either way the message must contain the uuid of the refused object.
      EXPECT_NE(std::string(e.what()).find(y->getUuid() == again->getUuid() ? y->getUuid() : x->getUuid()),
                std::string::npos);
    }
    EXPECT_EQ(list(), (AssetList<T>{x, y, z}));
  }

  EXPECT_TRUE((grid.*remove)(y));
  EXPECT_EQ(list(), (AssetList<T>{x, z}));
  // A stranger or a null pointer gives false rather than an exception, unlike a bad position
  // below.
  EXPECT_FALSE((grid.*remove)(std::make_shared<T>(4)));
  EXPECT_FALSE((grid.*remove)(nullptr));
  EXPECT_EQ(list(), (AssetList<T>{x, z}));

  // Two objects are left, so 2 is the first position past the end. The index is signed, and -1 has
  // to be refused rather than taken as a huge unsigned position.
  for (int32_t bad : {2, -1, 1000}) EXPECT_THROW((grid.*remove_at)(bad), std::out_of_range);
  EXPECT_EQ(list(), (AssetList<T>{x, z}));
  (grid.*remove_at)(1);
  EXPECT_EQ(list(), (AssetList<T>{x}));

  EXPECT_THROW((grid.*add)(nullptr), std::invalid_argument);
  EXPECT_EQ((grid.*count)(), 1u);

  auto longer = std::make_shared<T>(5);
  // An object with 5 steps meets a grid of 4. Lists with StepCheck::OnAdd must throw and stay
  // unchanged; the others must store the object as it is.
  if (check == StepCheck::OnAdd) {
    try {
      (grid.*add)(longer);
      ADD_FAILURE() << "no time-step check";
    } catch (const std::runtime_error& e) {
      // The text names the component and both counts.
      const std::string text = e.what();
      // Searching backwards from position 0 can match at the start alone, so a result of 0 means
      // that the text begins with this prefix.
      EXPECT_EQ(text.rfind(std::string(kTimeStepsError) + " (uuid " + longer->getUuid() + " has 5 time steps, ", 0), 0u)
          << text;
    }
    EXPECT_EQ(list(), (AssetList<T>{x}));
  } else {
    (grid.*add)(longer);
    EXPECT_EQ(list(), (AssetList<T>{x, longer}));
  }
}

TEST(Assets, EveryListHasItsFamily) {
// Expands to one checkFamily call for an entry of the asset list macro. The getters also have a
// non-const overload, so the static_cast is needed to pick the const one; without it the template
// argument would be ambiguous. The list name goes along as text for the failure trace.
#define CHECK_FAMILY(T, member, Get, Add, Delete, DeleteAt, Number, check)                       \
  checkFamily<T>(#member, &Assets::Add, &Assets::Delete, &Assets::DeleteAt, &Assets::Number,    \
                 static_cast<Getter<T>>(&Assets::Get), check);
  TARVIK_ASSET_LISTS(CHECK_FAMILY)
#undef CHECK_FAMILY
}

TEST(Assets, NewContainerIsEmpty) {
  Assets grid("abc", "grid", 3);
  EXPECT_EQ(grid.getUuid().size(), 32u);
  // The text passed as the first argument is not a valid uuid, and the container makes one of its
  // own with 32 characters.
  EXPECT_NE(grid.getUuid(), "abc");
  EXPECT_EQ(grid.getSecondaryId(), "");
  EXPECT_EQ(grid.getTimeSteps(), 3u);
#define EXPECT_EMPTY(T, member, Get, Add, Delete, DeleteAt, Number, check) \
  EXPECT_EQ(grid.Number(), 0u) << #member;
  TARVIK_ASSET_LISTS(EXPECT_EMPTY)
#undef EXPECT_EMPTY
  EXPECT_EQ(grid.getCalculationBranchNumber(), 0u);
  EXPECT_TRUE(grid.getTransformer3WWindings().empty());
}

TEST(Assets, ElementsByPositionAreChecked) {
  Assets grid("", "grid", 4);
  auto generator = named<Generator>("g");
  grid.addGenerator(generator);
  EXPECT_EQ(grid.getGenerator(0), generator);
  // With one generator stored, position 1 is the first invalid one. In an empty list even position
  // 0 must throw.
  EXPECT_THROW(grid.getGenerator(1), std::out_of_range);
  EXPECT_THROW(grid.getLoad(0), std::out_of_range);
  EXPECT_THROW(grid.getBusBar(0), std::out_of_range);
  EXPECT_THROW(grid.getConnectivityNode(0), std::out_of_range);
}

// ---- AC lines between nominal voltages ------------------------------------------------------

struct LineCase {
  double vf, vt;
  bool converted;
  // For a converted line this is text expected in the grid's log; for a line that is kept it is
  // text expected on standard output, where empty means that nothing may be printed.
  std::string printed;
};

TEST(Assets, AddAcLineConvertsBetweenDifferentVoltages) {
  const std::string kept_warning = "joins a node without a positive nominal voltage";
  // 10 and 20 differ by half of the larger voltage and are converted, in either direction. 90 and
  // 100 differ by a tenth of the larger and stay a line. A zero or negative voltage at one end
  // keeps the line but gives a warning, while zero at both ends passes without one.
  const std::vector<LineCase> cases{
      {10, 20, true, kConverted},  {20, 10, true, kConverted},  {110, 100, false, ""},
      {90, 100, false, ""},        {400, 380, false, ""},       {0, 0, false, ""},
      {0, 110, false, kept_warning}, {110, -1, false, kept_warning},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.vf) + " / " + std::to_string(c.vt));
    Assets grid("", "grid", 4);
    auto l = line(node(c.vf), node(c.vt));
    ::testing::internal::CaptureStdout();
    grid.addAcLine(l);
    const std::string printed = ::testing::internal::GetCapturedStdout();
    if (c.converted) {
      EXPECT_EQ(grid.getAcLineNumber(), 0u);
      // ASSERT rather than EXPECT, because the next lines read element 0 and must not run on an
      // empty list.
      ASSERT_EQ(grid.getTransformer2WNumber(), 1u);
      const auto& t = grid.getTransformers2w()[0];
      // The transformer takes over the line's uuid, so lookups by that uuid still work after the
      // conversion.
      EXPECT_EQ(t->getUuid(), l->getUuid());
      EXPECT_EQ(t->getName(), "line");
      // The higher voltage goes to the high side whichever end it was at: both 10 / 20 and 20 / 10
      // give 20 and 10.
      EXPECT_DOUBLE_EQ(t->getVHigh(), 20);
      EXPECT_DOUBLE_EQ(t->getVLow(), 10);
      EXPECT_EQ(printed, "");  // quiet unless verbose: the log says it
      ASSERT_EQ(grid.getLog().size(), 1u);
      EXPECT_NE(grid.getLog()[0].find("Line line (" + l->getUuid() + ") " + c.printed), std::string::npos)
          << grid.getLog()[0];
    } else {
      EXPECT_EQ(grid.getAcLines(), (AssetList<AcLine>{l}));
      EXPECT_EQ(grid.getTransformer2WNumber(), 0u);
      if (c.printed.empty())
        EXPECT_EQ(printed, "");
      else
        EXPECT_NE(printed.find(c.printed), std::string::npos) << printed;
    }
  }
}

TEST(Assets, AddAcLineWithoutNodesOrWithOtherStepsNeitherConvertsNorPrints) {
  Assets grid("", "grid", 4);
  ::testing::internal::CaptureStdout();
  // With one node missing there are no two voltages to compare, so the line is stored as a line.
  grid.addAcLine(line(node(10), nullptr));
  // At 10 and 20 this line would be converted, but its 5 steps do not fit the grid's 4. The
  // refusal must come before any conversion or message.
  EXPECT_THROW(grid.addAcLine(line(node(10, 5), node(20, 5), 5)), std::runtime_error);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(grid.getAcLineNumber(), 1u);
  EXPECT_EQ(grid.getTransformer2WNumber(), 0u);
}

// ---- bulk nodes, names and maps -------------------------------------------------------------

TEST(Assets, BulkNodesDropAdjacentRepeatsOnly) {
  auto a = named<CalculationNode>("a");
  auto b = named<CalculationNode>("b");
  Assets grid("", "grid", 4);
  grid.addCalculationNode(a);
  // The grid already ends with a, so both leading entries repeat their predecessor and are
  // dropped. Only b is new, which gives a, b.
  grid.addCalculationNodes({a, a, b});
  EXPECT_EQ(grid.getCalculationNodes(), (AssetList<CalculationNode>{a, b}));

  // Any other repeat is refused before anything is appended.
  Assets other("", "grid", 4);
  other.addCalculationNode(b);
  // Here b is already listed, but a stands between the two, so it is no adjacent repeat and the
  // call is refused. The last check shows that a was not appended on the way.
  EXPECT_THROW(other.addCalculationNodes({a, b}), std::invalid_argument);
  // The repeat lies inside the argument itself this time: the second a follows b.
  EXPECT_THROW(other.addCalculationNodes({a, b, a}), std::invalid_argument);
  EXPECT_THROW(other.addCalculationNodes({a, nullptr}), std::invalid_argument);
  EXPECT_EQ(other.getCalculationNodes(), (AssetList<CalculationNode>{b}));
}

TEST(Assets, BranchesFollowTheBranchSequence) {
  Assets grid("", "grid", 4);
  // Added in an order unlike the sequence.
  grid.addSeriesReactance(named<SeriesReactance>("series"));
  grid.addTransformers2wFul(named<Transformer2WFull>("full"));
  grid.addTransformersPhaseShifter(named<Transformer2WPhaseShifter>("shifter"));
  grid.addTransformersVoltageRegulator(named<Transformer2WVoltageRegulator>("regulator"));
  grid.addTransformer2W(named<Transformer2W>("2w"));
  grid.addDcLine(named<DcLine>("dc"));
  grid.addAcLine(named<AcLine>("ac"));
  grid.addUpfc(named<Upfc>("upfc"));
  grid.addAcDcConverter(named<AcDcConverter>("converter"));
  auto transformer = named<Transformer3W>("3w");
  // The windings get names of their own, so that the expected order below can show where they are
  // placed.
  for (int k = 1; k <= 3; ++k) transformer->requireWinding(k).setName("w" + std::to_string(k));
  grid.addTransformers3w(transformer);
  grid.addCircuitBreaker(named<CircuitBreaker>("breaker"));  // not calculation branches
  grid.addHvdcLine(named<HvdcLine>("hvdc"));
  // Branches are grouped by kind, not by the time they were added. The three windings stand in for
  // their transformer, after the full transformers and before the series reactances. The breaker
  // and the HVDC line do not appear.
  const std::vector<std::string> order{"ac",     "dc", "2w", "regulator", "shifter",   "full",
                                       "w1",     "w2", "w3", "series",    "converter", "upfc"};
  EXPECT_EQ(grid.getCalculationBranchNames(), order);
  EXPECT_EQ(grid.getCalculationBranchNumber(), order.size());
  const auto branches = grid.getBranchDevices();
  ASSERT_EQ(branches.size(), order.size());
  // The map leads from a uuid to a position in the list of branch devices, so both have to follow
  // the same sequence. An index taken from one is used on the other.
  const auto index = grid.getBranchIndexMap();
  for (uint64_t i = 0; i < branches.size(); ++i) {
    EXPECT_EQ(branches[i]->getName(), order[i]);
    EXPECT_EQ(index.at(branches[i]->getUuid()), i);
  }
}

TEST(Assets, LoadNamesInLoadSequence) {
  Assets grid("", "grid", 4);
  grid.addPowerElectronicsInjection(named<PowerElectronicsInjection>("P1"));
  grid.addExternalGrid(named<ExternalGrid>("E1"));
  grid.addLoad(named<Load>("L1"));
  // Loads come first, then external grids, then power electronics injections, although they were
  // added in the opposite order.
  EXPECT_EQ(grid.getCalculationLoadNames(), (std::vector<std::string>{"L1", "E1", "P1"}));
  EXPECT_EQ(grid.getCalculationLoadNumber(), 3u);
  grid.addGenerator(named<Generator>("G1"));
  grid.addBattery(named<Battery>("B1"));
  EXPECT_EQ(grid.getGeneratorNames(), std::vector<std::string>{"G1"});
  EXPECT_EQ(grid.getBatteryNames(), std::vector<std::string>{"B1"});
  grid.addCalculationNode(named<CalculationNode>("N1"));
  EXPECT_EQ(grid.getCalculationNodeNames(), std::vector<std::string>{"N1"});
  grid.addHvdcLine(named<HvdcLine>("H1"));
  EXPECT_EQ(grid.getHvdcLineNames(), std::vector<std::string>{"H1"});
}

// ---- three-winding transformers -------------------------------------------------------------

TEST(Assets, ThreeWindingTransformerComesAndGoesWithItsParts) {
  // Runs once with the star node stored in the grid and once without. The first pass deletes by
  // position and the second by object, so both ways have to clean up the same parts.
  for (bool add_central_node : {true, false}) {
    SCOPED_TRACE(add_central_node);
    Assets grid("", "grid", 4);
    auto other_node = named<CalculationNode>("other");
    grid.addCalculationNode(other_node);
    auto transformer = named<Transformer3W>("3w");
    grid.addTransformers3w(transformer, add_central_node);
    EXPECT_EQ(grid.getTransformers3wNumber(), 1u);
    // One transformer counts as three branches, one for a winding.
    EXPECT_EQ(grid.getCalculationBranchNumber(), 3u);
    EXPECT_EQ(grid.getTransformer3WWindings(),
              (AssetList<Transformer2WFull>{transformer->getWinding1(), transformer->getWinding2(),
                                            transformer->getWinding3()}));
    if (add_central_node) {
      // The star node is appended behind the nodes already present, and its connectivity node goes
      // into the matching list.
      EXPECT_EQ(grid.getCalculationNodes(),
                (AssetList<CalculationNode>{other_node, transformer->getCentralNode()}));
      EXPECT_EQ(grid.getConnectivityNodes(),
                (AssetList<ConnectivityNode>{transformer->getCentralNodeCn()}));
    } else {
      EXPECT_EQ(grid.getCalculationNodeNumber(), 1u);
      EXPECT_EQ(grid.getConnectivityNodeNumber(), 0u);
    }
    // A bad position must fail before any part is taken out, otherwise the star node could vanish
    // while its transformer stays.
    EXPECT_THROW(grid.deleteTransformers3wAt(1), std::out_of_range);
    EXPECT_EQ(grid.getTransformers3wNumber(), 1u);
    if (add_central_node)
      grid.deleteTransformers3wAt(0);
    else
      grid.deleteTransformers3w(transformer);
    EXPECT_EQ(grid.getTransformers3wNumber(), 0u);
    EXPECT_TRUE(grid.getTransformer3WWindings().empty());
    // Deleting takes the star node along but has to leave the unrelated node in place.
    EXPECT_EQ(grid.getCalculationNodes(), (AssetList<CalculationNode>{other_node}));
    EXPECT_EQ(grid.getConnectivityNodeNumber(), 0u);
    grid.deleteTransformers3w(nullptr);  // nothing to remove
  }
}

TEST(Assets, ThreeWindingTransformerIsAddedWholeOrNotAtAll) {
  // Checks the lists that one transformer touches. A refused add must leave none of its parts
  // behind, so all the lists are looked at after a throw.
  const auto expectUntouched = [](const Assets& grid) {
    EXPECT_EQ(grid.getTransformers3wNumber(), 0u);
    EXPECT_EQ(grid.getCalculationNodeNumber(), 0u);
    EXPECT_EQ(grid.getConnectivityNodeNumber(), 0u);
    EXPECT_TRUE(grid.getTransformer3WWindings().empty());
  };
  {
    Assets grid("", "grid", 4);
    auto transformer = named<Transformer3W>("3w");
    transformer->getWinding3()->setTimeSteps(5);  // the last part to be checked
    EXPECT_THROW(grid.addTransformers3w(transformer), std::runtime_error);
    expectUntouched(grid);
  }
  {
    Assets grid("", "grid", 4);
    auto transformer = named<Transformer3W>("3w");
    // The star point's connectivity node is checked along with the rest. Its mismatch must be
    // found before the transformer or its calculation node is stored.
    transformer->getCentralNodeCn()->setTimeSteps(5);
    EXPECT_THROW(grid.addTransformers3w(transformer), std::runtime_error);
    expectUntouched(grid);
    grid.addTransformers3w(transformer, false);  // the star point is not stored, nor checked
    EXPECT_EQ(grid.getTransformers3wNumber(), 1u);
  }
  {
    Assets grid("", "grid", 4);
    auto transformer = named<Transformer3W>("3w");
    // A missing winding is a runtime_error, whereas a missing transformer, tested below, is an
    // invalid_argument.
    transformer->setWinding2(nullptr);
    EXPECT_THROW(grid.addTransformers3w(transformer), std::runtime_error);
    expectUntouched(grid);
    EXPECT_THROW(grid.addTransformers3w(nullptr), std::invalid_argument);
  }
}

// The uniqueness check has to judge by the uuids and list contents of the moment. Uuids can be set
// on stored objects, and the lists can be edited through their non-const getters, so anything
// remembered from earlier adds may be out of date.
TEST(Assets, AddingSeesUuidsChangedAndListsEditedAfterEarlierAdds) {
  Assets grid("", "grid", 4);
  auto a = named<Load>("a");
  auto b = named<Load>("b");
  grid.addLoad(a);
  grid.addLoad(b);
  // A held object takes a new uuid: that uuid is taken, its old one is free again.
  const std::string old_uuid = b->getUuid();
  b->setUuid(kUuid);
  auto twin = named<Load>("twin");
  twin->setUuid(kUuid);
  // twin has the uuid that b took after it was stored, so a check against the uuids seen at adding
  // time would miss it.
  EXPECT_THROW(grid.addLoad(twin), std::invalid_argument);
  auto reuse = named<Load>("reuse");
  reuse->setUuid(old_uuid);
  // No listed object has b's former uuid any longer, so reusing it must be accepted.
  grid.addLoad(reuse);
  EXPECT_EQ(grid.getLoads(), (AssetList<Load>{a, b, reuse}));
  // Objects removed or appended past add() are seen too.
  grid.deleteLoad(a);
  // Once removed, an object may be added again; it goes to the end, which is why a follows reuse
  // in the later comparison.
  grid.addLoad(a);
  auto c = named<Load>("c");
  // This append bypasses addLoad and its checks. The next add must still notice c, both as the
  // same object and by its uuid.
  grid.getLoads().push_back(c);
  EXPECT_THROW(grid.addLoad(c), std::invalid_argument);
  auto c_twin = named<Load>("c twin");
  c_twin->setUuid(c->getUuid());
  EXPECT_THROW(grid.addLoad(c_twin), std::invalid_argument);
  EXPECT_EQ(grid.getLoads(), (AssetList<Load>{b, reuse, a, c}));
  // A copy checks against its own lists.
  Assets copy = grid;
  auto d = named<Load>("d");
  copy.addLoad(d);
  // The copy inherited a with its lists, so it refuses a. Adding d to the copy did not reserve it
  // in grid, which accepts it below.
  EXPECT_THROW(copy.addLoad(a), std::invalid_argument);
  grid.addLoad(d);
  // The five loads are b, reuse, a, c and d.
  EXPECT_EQ(grid.getLoadNumber(), 5u);
}

TEST(Assets, MapsKeepTheFirstOccurrence) {
  Assets grid("", "grid", 4);
  auto bar1 = named<BusBar>("b1");
  auto bar2 = named<BusBar>("b2");
  bar1->setUuid(kUuid);
  auto bar3 = named<BusBar>("b3");
  grid.addBusBar(bar1);
  grid.addBusBar(bar2);
  grid.addBusBar(bar3);
  bar2->setUuid(kUuid);  // a uuid changed after adding
  const auto buses = grid.getBusMap();
  // bar1 and bar2 now share a uuid and fall together into one entry with the first position, 0.
  // bar3 keeps its true list position 2, not its rank among the map's entries.
  EXPECT_EQ(buses.size(), 2u);
  EXPECT_EQ(buses.at(kUuid), 0u);
  EXPECT_EQ(buses.at(bar3->getUuid()), 2u);

  auto cn = named<ConnectivityNode>("cn");
  grid.addConnectivityNode(cn);
  EXPECT_EQ(grid.getCnMap(), (std::map<std::string, uint64_t>{{cn->getUuid(), 0}}));

  auto a = named<CalculationNode>("a");
  auto b = named<CalculationNode>("b");
  grid.addCalculationNode(a);
  grid.addCalculationNode(b);
  grid.getCalculationNodes().push_back(a);  // listed twice behind the adding checks
  // The list is a, b, a. The second a must not overwrite the index 0 of the first.
  const auto nodes = grid.getCalculationNodeIndexMap();
  EXPECT_EQ(nodes.size(), 2u);
  EXPECT_EQ(nodes.at(a), 0u);
  EXPECT_EQ(nodes.at(b), 1u);

  auto g = named<Generator>("g");
  grid.addGenerator(g);
  EXPECT_EQ(grid.getGeneratorMap().at(g->getUuid()), g);
}

TEST(Assets, ContingenciesByGroup) {
  Assets grid("", "grid", 4);
  auto group = named<ContingenciesGroup>("group");
  auto empty_group = named<ContingenciesGroup>("empty");
  auto first = named<Contingency>("first");
  auto loose = named<Contingency>("loose");  // no group
  auto second = named<Contingency>("second");
  first->setGroup(group);
  second->setGroup(group);
  for (const auto& c : {first, loose, second}) grid.addContingency(c);
  grid.addContingenciesGroup(group);
  grid.addContingenciesGroup(empty_group);
  // The map is built from the contingencies, so the group without members gets no entry, and the
  // loose contingency is left out. Within a group the order is that of the contingency list:
  // first, then second.
  const auto by_group = grid.getContingenciesByGroup();
  ASSERT_EQ(by_group.size(), 1u);
  EXPECT_EQ(by_group.at(group->getUuid()),
            (std::vector<std::shared_ptr<Contingency>>{first, second}));
}

// ---- changes --------------------------------------------------------------------------------

TEST(Assets, ChangeGoesToTheFirstBranchWithTheUuid) {
  // The transformer is added first, yet AC lines come earlier in the branch sequence. The line
  // must therefore receive the change, and its twin must stay active.
  Assets grid("", "grid", 4);
  auto first = named<AcLine>("first");
  auto twin = named<Transformer2W>("twin");
  first->setUuid(kUuid);
  twin->setUuid(kUuid);
  grid.addTransformer2W(twin);
  grid.addAcLine(first);
  auto load = named<Load>("load");
  grid.addLoad(load);

  ::testing::internal::CaptureStdout();
  EXPECT_TRUE(grid.applyChange(GridChange(kUuid, ChangeableProperty::Active, arma::uword{0}, IntervalType::TypeAll, 0, 0)));
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(first->getActiveAt(2), 0u);
  EXPECT_EQ(twin->getActiveAt(2), 1u);

  // A stored load is treated like an unknown uuid, because changes are matched against branches.
  // Both give false and a message rather than an exception.
  for (const std::string& uuid : {load->getUuid(), std::string("nobody")}) {
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(grid.applyChange(GridChange(uuid, ChangeableProperty::Active, arma::uword{0}, IntervalType::TypeAll, 0, 0)));
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "Change " + uuid + " could not be applied because it was not found.\n");
  }
  // A value of 0.0 is a double, not an unsigned integer. The uuid matches a branch, so the wrong
  // type is found and thrown instead of being reported as not found.
  EXPECT_THROW(grid.applyChange(GridChange(kUuid, ChangeableProperty::Active, 0.0, IntervalType::TypeAll, 0, 0)),
               std::runtime_error);
}

TEST(Assets, ChangeGroupRunsEveryChangeInOrder) {
  Assets grid("", "grid", 4);
  auto hvdc = named<HvdcLine>("hvdc");
  auto upfc = named<Upfc>("upfc");
  grid.addHvdcLine(hvdc);
  grid.addUpfc(upfc);
  GridChangeGroup group;
  // Custom spans leave out their end step. This change turns off steps 1 and 2, giving 1, 0, 0, 1,
  // and the last change turns step 2 on again, giving 1, 0, 1, 1. The reverse order would leave
  // step 2 off.
  group.add(GridChange(hvdc->getUuid(), ChangeableProperty::Active, arma::uword{0}, IntervalType::Custom, 1, 3));
  // An unknown uuid prints its message and must not stop the changes that follow.
  group.add(GridChange("nobody", ChangeableProperty::Active, arma::uword{0}, IntervalType::TypeAll, 0, 0));
  group.add(GridChange(upfc->getUuid(), ChangeableProperty::Active, arma::uword{0}, IntervalType::FromT0, 2, 0));
  group.add(GridChange(hvdc->getUuid(), ChangeableProperty::Active, arma::uword{1}, IntervalType::Custom, 2, 3));
  ::testing::internal::CaptureStdout();
  grid.applyChangeGroup(group);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "Change nobody could not be applied because it was not found.\n");
  EXPECT_TRUE(arma::all(hvdc->getActive() == arma::uvec{1, 0, 1, 1}));
  EXPECT_EQ(upfc->getActive().n_elem, 4u);
  EXPECT_EQ(upfc->getActiveAt(1), 1u);
  EXPECT_EQ(upfc->getActiveAt(3), 0u);
}

// ---- time axis ------------------------------------------------------------------------------

// One object in every list, with its count of time steps to read back.
std::vector<std::shared_ptr<Device>> fillEveryList(Assets& grid) {
  // Collects handles to the stored objects, so that a test can ask them for their step count
  // without going through the lists.
  std::vector<std::shared_ptr<Device>> objects;
#define ADD_ONE(T, member, Get, Add, Delete, DeleteAt, Number, check) \
  {                                                                   \
    auto object = std::make_shared<T>(grid.getTimeSteps());           \
    grid.Add(object);                                                 \
    objects.push_back(object);                                        \
  }
  TARVIK_ASSET_LISTS(ADD_ONE)
#undef ADD_ONE
  auto transformer = std::make_shared<Transformer3W>(grid.getTimeSteps());
  // The three-winding transformer is added separately after the macro's lists, and its windings
  // are collected as well, since they are reached through it and have no list of their own.
  grid.addTransformers3w(transformer);
  objects.push_back(transformer);
  for (const auto& winding : transformer->getWindings()) objects.push_back(winding);
  return objects;
}

TEST(Assets, ResizeReachesEveryObjectOfEveryList) {
  Assets grid("", "grid", 4);
  const auto objects = fillEveryList(grid);
  auto load = grid.getLoad(0);
  // A value that differs from the rest gives the load a profile that is not constant before it is
  // resized.
  load->setPAt(3, 7.0);
  grid.resize(6);
  EXPECT_EQ(grid.getTimeSteps(), 6u);
  for (const auto& object : objects) EXPECT_EQ(object->getTimeSteps(), 6u) << object->getName();
  EXPECT_EQ(load->getPProfile().size(), 6u);
  // The checks below read objects and profiles through the grid, so they cover what is stored and
  // not merely the handles.
  EXPECT_EQ(grid.getBusBar(0)->getTimeSteps(), 6u);
  EXPECT_EQ(grid.getCircuitBreakers()[0]->getActiveProfile().size(), 6u);
  EXPECT_EQ(grid.getTransformer3WWindings()[2]->getActiveProfile().size(), 6u);
}

TEST(Assets, ResampleReachesTheWindingsOnce) {
  Assets grid("", "grid", 3);
  auto transformer = named<Transformer3W>("3w", 3);
  grid.addTransformers3w(transformer);
  auto winding = transformer->getWinding1();
  winding->setTapModuleValues(arma::vec{0.9, 1.0, 1.1});
  // The winding can now be reached through its transformer and through the list of full
  // transformers. Resampling it twice with 2, 0 would fail, since after the first pass it has 2
  // steps and index 2 no longer exists.
  grid.addTransformers2wFul(winding);  // standing in a second list as well
  grid.resample(arma::uvec{2, 0});
  // New step 0 takes old step 2, which is 1.1, and new step 1 takes old step 0, which is 0.9.
  EXPECT_EQ(winding->getTimeSteps(), 2u);
  EXPECT_DOUBLE_EQ(winding->getTapModuleAt(0), 1.1);
  EXPECT_DOUBLE_EQ(winding->getTapModuleAt(1), 0.9);
  // The star node is resampled with its transformer too.
  EXPECT_EQ(transformer->getCentralNode()->getTimeSteps(), 2u);
}

TEST(Assets, ResampleVisitsAnObjectListedTwiceOnce) {
  Assets grid("", "grid", 3);
  auto g = named<Generator>("g", 3);
  g->setPValues(arma::vec{10.0, 20.0, 30.0});
  grid.addGenerator(g);
  // A second visit would ask for index 2 of a profile already cut to 2 steps, so the object has to
  // be recognised as done.
  grid.getGenerators().push_back(g);  // listed twice behind the adding checks
  grid.addBattery(std::make_shared<Battery>(3));
  grid.addArea(named<Area>("area", 3));
  grid.resample(arma::uvec{2, 0});
  EXPECT_EQ(grid.getTimeSteps(), 2u);
  EXPECT_EQ(g->getTimeSteps(), 2u);
  // The profile 10, 20, 30 sampled at 2, 0 becomes 30, 10.
  EXPECT_DOUBLE_EQ(g->getPAt(0), 30.0);
  EXPECT_DOUBLE_EQ(g->getPAt(1), 10.0);
  EXPECT_EQ(grid.getAreas()[0]->getTimeSteps(), 2u);
}

TEST(Assets, ResampleBeyondAnObjectsStepsChangesNothing) {
  Assets grid("", "grid", 3);
  auto g = named<Generator>("g", 3);
  grid.addGenerator(g);
  grid.addZone(named<Zone>("short", 1));  // zones take any number of steps
  // The generator has step 2, but the zone has step 0 alone. All objects must be checked before
  // one is changed; otherwise the generator would be cut to 2 steps while the grid still says 3.
  EXPECT_THROW(grid.resample(arma::uvec{2, 0}), std::out_of_range);
  // With 3 steps the valid indices are 0 to 2, so 3 is out of range for the generator as well.
  EXPECT_THROW(grid.resample(arma::uvec{3}), std::out_of_range);
  EXPECT_EQ(grid.getTimeSteps(), 3u);
  EXPECT_EQ(g->getTimeSteps(), 3u);
  grid.resample(arma::uvec{0});  // an index every object has
  EXPECT_EQ(grid.getZones()[0]->getTimeSteps(), 1u);
  EXPECT_EQ(g->getTimeSteps(), 1u);
}

TEST(Assets, CopySharesObjectsButNotLists) {
  Assets grid("", "grid", 4);
  auto g = named<Generator>("g");
  grid.addGenerator(g);
  // Copying keeps the uuid and copies the lists of pointers, not the objects behind them. A change
  // made to g through one grid is seen in the other, while adding or deleting stays local.
  Assets copy(grid);
  EXPECT_EQ(copy.getUuid(), grid.getUuid());
  EXPECT_EQ(copy.getGenerators()[0], g);
  copy.deleteGeneratorAt(0);
  EXPECT_EQ(grid.getGeneratorNumber(), 1u);
  EXPECT_EQ(copy.getGeneratorNumber(), 0u);

  // grid is not read after this move; its contents are looked up in moved.
  Assets moved(std::move(grid));
  EXPECT_EQ(moved.getGeneratorNumber(), 1u);
}

}  // namespace
}  // namespace tarvik
