/*
 * Checks how two-winding branches derive virtual taps and winding voltages from their end nodes,
 * what values their constructors leave behind, and how their per-step series and property rows
 * behave. Two builders supply nodes and a plain transformer with chosen voltages, while later
 * tests construct the shifter, regulator and full kinds directly. The shifter and regulator share
 * typed tests that reach their differently named accessors through a traits template. The series
 * tests write at the last step, grow the time axis and then pick steps from it, so a value has to
 * survive both operations in that order.
 */
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "model/calculation_node.h"
#include "model/transformer_2w.h"
#include "model/transformer_2w_full.h"
#include "model/transformer_2w_phase_shifter.h"
#include "model/transformer_2w_voltage_regulator.h"

namespace tarvik {
namespace {

// The nominal voltage is what the virtual taps and the winding-voltage setters work from, so a
// test chooses a node's role purely by its kV. Zero is a valid input here and drives the fallback
// case.
std::shared_ptr<CalculationNode> transformerNode(double kv) {
  auto n = std::make_shared<CalculationNode>(4);
  n->setNominalVoltage(kv);
  return n;
}

// Ratings and node voltages are set independently, so a case can put the high winding at either
// end or give a rating that differs from its node. Neither vf nor vt has to be the larger.
std::shared_ptr<Transformer2W> transformer(double v_high, double v_low, double vf, double vt) {
  auto t = std::make_shared<Transformer2W>(4);
  t->setAllCalcNodeFrom(transformerNode(vf));
  t->setAllCalcNodeTo(transformerNode(vt));
  t->setVHigh(v_high);
  t->setVLow(v_low);
  return t;
}

// Each tap is the voltage of the winding placed at an end divided by that end's nominal voltage.
// With 132/33 between two 66 kV nodes the from end gets 33 / 66 = 0.5 and the to end 132 / 66 =
// 2.0. With 110/10 between 115 and 10.5 kV the high winding is 5 kV from the from node and 99.5 kV
// from the to node, so it lands at the from end.
TEST(Transformer2W, VirtualTapsPlaceTheHighWindingAtTheNearerEnd) {
  struct Case {
    double v_high, v_low, vf, vt, tap_from, tap_to;
  };
  // The first two rows keep the windings and swap the nodes, so the taps stay at 1 only if the
  // placement swaps too; a high winding fixed at the from end would give 132 / 20 = 6.6 in the
  // first. The two zero rows cover a zero divisor and a zero numerator separately.
  const std::vector<Case> cases{
      {132, 20, 20, 132, 1.0, 1.0},   // high winding at the to end
      {132, 20, 132, 20, 1.0, 1.0},   // high winding at the from end
      {132, 33, 66, 66, 0.5, 2.0},    // a tie: the from end takes the low winding
      {132, 33, 0, 132, 1.0, 1.0},    // a node at 0 kV gives tap 1 on its side
      {132, 0, 132, 20, 1.0, 1.0},    // a winding at 0 kV gives tap 1 on its side
      {110, 10, 115, 10.5, 110.0 / 115, 10.0 / 10.5},
  };
  for (const auto& c : cases) {
    const auto [from, to] = transformer(c.v_high, c.v_low, c.vf, c.vt)->getVirtualTaps(2);
    EXPECT_DOUBLE_EQ(from, c.tap_from) << c.v_high << "/" << c.v_low << " at " << c.vf << "/"
                                       << c.vt;
    EXPECT_DOUBLE_EQ(to, c.tap_to) << c.v_high << "/" << c.v_low << " at " << c.vf << "/"
                                   << c.vt;
  }
}

// The call goes through a base pointer, so 33 / 66 = 0.5 comes back only if dispatch reaches the
// transformer's winding-aware calculation.
TEST(Transformer2W, VirtualTapsAreVirtual) {
  std::shared_ptr<BranchDevice> branch = transformer(132, 33, 66, 66);
  EXPECT_DOUBLE_EQ(branch->getVirtualTaps(0).first, 0.5);
}

// The larger node voltage becomes the high rating and the smaller the low one, whichever end they
// sit at: here the from node has 20 kV and the to node 132 kV. Both ratings start at 10, so a
// setter that did nothing would show.
TEST(Transformer2W, WindingVoltagesFromTheNodes) {
  auto t = transformer(10, 10, 20, 132);
  t->setVHighFromNodes();
  t->setVLowFromNodes();
  EXPECT_DOUBLE_EQ(t->getVHigh(), 132);
  EXPECT_DOUBLE_EQ(t->getVLow(), 20);
  // With one end missing there is no pair to compare. The setter has to throw before it writes, so
  // the 132 stored earlier is still there afterwards.
  t->setAllCalcNodeTo(nullptr);
  EXPECT_THROW(t->setVHighFromNodes(), std::invalid_argument);
  EXPECT_DOUBLE_EQ(t->getVHigh(), 132);
}

// A device built from a step count alone must still be usable: modules start at 1, phases at 0 and
// control is fixed. Reading index 5, the last of six steps, shows that the defaults fill the whole
// series.
TEST(Transformer2W, TimeStepsConstructorsOfTheControlledKinds) {
  Transformer2WPhaseShifter shifter(6);
  EXPECT_DOUBLE_EQ(shifter.getTapPhaseAt(5), 0.0);
  EXPECT_DOUBLE_EQ(shifter.getTapPhaseMin(), -6.28);
  EXPECT_DOUBLE_EQ(shifter.getTapPhaseMax(), 6.28);
  EXPECT_DOUBLE_EQ(shifter.getPfsetAt(5), 0.0);
  EXPECT_EQ(shifter.getControlModeAt(5), BranchControlModes::Fixed);

  Transformer2WVoltageRegulator regulator(6);
  EXPECT_DOUBLE_EQ(regulator.getTapModuleAt(5), 1.0);
  EXPECT_DOUBLE_EQ(regulator.getTapModuleMin(), -6.28);
  EXPECT_DOUBLE_EQ(regulator.getTapModuleMax(), 6.28);
  EXPECT_DOUBLE_EQ(regulator.getVmfsetAt(5), 1.0);

  Transformer2WFull full(6);
  EXPECT_DOUBLE_EQ(full.getTapModuleAt(5), 1.0);
  EXPECT_DOUBLE_EQ(full.getTapPhaseAt(5), 0.0);
  EXPECT_DOUBLE_EQ(full.getVfsetAt(5), 1.0);
  EXPECT_DOUBLE_EQ(full.getPfsetAt(5), 0.0);
  // Raw base pointers let one loop check what the three kinds share; the objects live on the stack
  // and outlast the vector.
  for (const Transformer2W* t :
       std::vector<const Transformer2W*>{&shifter, &regulator, &full}) {
    EXPECT_DOUBLE_EQ(t->getVHigh(), 10);
    EXPECT_DOUBLE_EQ(t->getVLow(), 10);
    EXPECT_DOUBLE_EQ(t->getG2(), 1e-20);
    EXPECT_EQ(t->getPhaseConnectionFrom(), PhasesConnection::GroundedStar);
  }
}

// An empty Values{} must give the same taps and control mode as the constructor that takes only a
// step count. The symmetric limits apply to module and phase alike, which is why one bound of each
// is read.
TEST(Transformer2W, FullConstructorTakesTheDefaultValues) {
  Transformer2WFull w(BranchArgs{.time_steps = 3, .rate = 50.0, .contingency_rate = 60.0},
                      Transformer2W::Voltages{.V_high = 132.0, .V_low = 1.0},
                      SeriesImpedances(0.1, 0.2, 1e-20, 1e-20, 1e-20, 1e-20),
                      ShuntAdmittances(0.0, 0.0, 1e-20, 1e-20, 1e-20, 1e-20),
                      TapLimits::symmetric(BranchDevice::kTapLimit), Transformer2WFull::Values{});
  EXPECT_DOUBLE_EQ(w.getTapModuleAt(2), 1.0);
  EXPECT_DOUBLE_EQ(w.getTapPhaseAt(2), 0.0);
  EXPECT_DOUBLE_EQ(w.getTapModuleMin(), -6.28);
  EXPECT_DOUBLE_EQ(w.getTapPhaseMax(), 6.28);
  EXPECT_DOUBLE_EQ(w.getB2(), 1e-20);
  EXPECT_EQ(w.getControlModeAt(0), BranchControlModes::Fixed);
  EXPECT_EQ(w.getPhaseConnectionTo(), PhasesConnection::GroundedStar);
}

// Step 3 is the last of the original four, so its values show whether growing to nine keeps old
// data. Step 0 is left untouched as a source of defaults for the resampling.
TEST(Transformer2W, ResizeAndResampleOfTheFullKind) {
  Transformer2WFull full(4);
  full.setTapPhaseAt(3, 0.1);
  full.setTapModuleAt(3, 1.05);
  full.setVfsetAt(3, 1.02);
  full.setPfsetAt(3, 20.0);
  full.setControlModeAt(3, BranchControlModes::BranchPf);
  full.resize(9);
  EXPECT_EQ(full.getTimeSteps(), 9u);
  for (uint64_t size : {full.getTapPhaseProfile().size(), full.getTapModuleProfile().size(),
                        full.getVfsetProfile().size(), full.getPfsetProfile().size(),
                        full.getControlModeProfile().size(), full.getActiveProfile().size()})
    EXPECT_EQ(size, 9u);

  // Each entry names the old step to copy, and repeats are allowed: new steps 0 and 1 both come
  // from old step 3, and new step 2 from old step 0, which still holds the default mode.
  full.resample(arma::uvec{3, 3, 0});
  EXPECT_EQ(full.getTimeSteps(), 3u);
  EXPECT_DOUBLE_EQ(full.getTapModuleAt(1), 1.05);
  EXPECT_DOUBLE_EQ(full.getPfsetAt(0), 20.0);
  EXPECT_EQ(full.getControlModeAt(1), BranchControlModes::BranchPf);
  EXPECT_EQ(full.getControlModeAt(2), BranchControlModes::Fixed);
  EXPECT_EQ(full.getControlModeProfile().size(), 3u);
}

// The two kinds with one controlled tap: the full constructor puts every value in its member,
// both time-axis operations carry the three profiles, and a refused series names its member. The
// named accessors of each kind are reached under one set of names.
template <typename T>
struct SingleControl;
// Token pasting turns Tap and SetPoint into accessor names, so TapPhase yields getTapPhaseAt and
// setTapPhaseValues. The primary template is declared without a body, so a kind lacking a
// specialization fails to compile when a typed test uses it.
#define SINGLE_CONTROL_ACCESS(D, Tap, SetPoint, tap_name, set_point_name)                          \
  template <>                                                                                      \
  struct SingleControl<D> {                                                                        \
    static double tapAt(const D& d, uint64_t t) { return d.get##Tap##At(t); }                      \
    static double setPointAt(const D& d, uint64_t t) { return d.get##SetPoint##At(t); }            \
    static double tapMin(const D& d) { return d.get##Tap##Min(); }                                 \
    static double tapMax(const D& d) { return d.get##Tap##Max(); }                                 \
    static void setTapAt(D& d, uint64_t t, double v) { d.set##Tap##At(t, v); }                     \
    static void setTapValues(D& d, const arma::vec& v) { d.set##Tap##Values(v); }                  \
    static void setSetPointValues(D& d, const arma::vec& v) { d.set##SetPoint##Values(v); }        \
    static constexpr const char* kTapName = tap_name;                                              \
    static constexpr const char* kSetPointName = set_point_name;                                   \
  };
// The names in error messages are passed separately because they can differ from the accessors:
// the regulator's set point is reached through Vmfset but reported as "Vfset".
SINGLE_CONTROL_ACCESS(Transformer2WPhaseShifter, TapPhase, Pfset, "tap_phase", "Pfset")
SINGLE_CONTROL_ACCESS(Transformer2WVoltageRegulator, TapModule, Vmfset, "tap_module", "Vfset")
#undef SINGLE_CONTROL_ACCESS

template <typename T>
class SingleControlTransformer : public ::testing::Test {};
using SingleControlKinds =
    ::testing::Types<Transformer2WPhaseShifter, Transformer2WVoltageRegulator>;
// Every typed test below runs once per listed kind. Adding a kind takes both an entry in the list
// and a specialization of the accessors.
TYPED_TEST_SUITE(SingleControlTransformer, SingleControlKinds);

// The tap, its two bounds and the set point all differ, as do the two connections, so values that
// end up in each other's members are caught.
TYPED_TEST(SingleControlTransformer, ConstructorValuesLandInTheirMembers) {
  using Access = SingleControl<TypeParam>;
  auto from = transformerNode(132.0);
  auto to = transformerNode(33.0);
  const TypeParam d(BranchArgs{.uuid = "u",
                               .secondary_id = "s",
                               .name = "n",
                               .calc_node_from = from,
                               .calc_node_to = to,
                               .time_steps = 3,
                               .rate = 50.0,
                               .contingency_rate = 60.0,
                               .monitor_contingency_default = 0,
                               .phase_connection_from = PhasesConnection::Delta,
                               .phase_connection_to = PhasesConnection::Star},
                    Transformer2W::Voltages{.V_high = 132.0, .V_low = 33.0},
                    SeriesImpedances(0.01, 0.1, 0.03, 0.3, 0.04, 0.4),
                    ShuntAdmittances(0.0, 0.02, 0.0, 0.0, 0.0, 0.0),
                    typename TypeParam::Values{.tap = 0.95,
                                               .tap_min = 0.5,
                                               .tap_max = 1.5,
                                               .control_mode = BranchControlModes::BranchPf,
                                               .set_point = 42.0});
  // Step 2 is the last of three, so these reads show that a single constructor value is spread
  // over the series.
  EXPECT_DOUBLE_EQ(Access::tapAt(d, 2), 0.95);
  EXPECT_DOUBLE_EQ(Access::tapMin(d), 0.5);
  EXPECT_DOUBLE_EQ(Access::tapMax(d), 1.5);
  EXPECT_EQ(d.getControlModeAt(2), BranchControlModes::BranchPf);
  EXPECT_DOUBLE_EQ(Access::setPointAt(d, 2), 42.0);
  EXPECT_EQ(d.getPhaseConnectionFrom(), PhasesConnection::Delta);
  EXPECT_EQ(d.getPhaseConnectionTo(), PhasesConnection::Star);
  EXPECT_DOUBLE_EQ(d.getVHigh(), 132.0);
  EXPECT_DOUBLE_EQ(d.getVLow(), 33.0);
  EXPECT_DOUBLE_EQ(d.getB(), 0.02);
  EXPECT_DOUBLE_EQ(d.getX2(), 0.4);
}

// A tap of 0.25 matches neither kind's default, 0 for the phase and 1 for the module, so finding
// it after both operations proves it was carried.
TYPED_TEST(SingleControlTransformer, ResizeAndResampleCarryTheControlProfiles) {
  using Access = SingleControl<TypeParam>;
  TypeParam d(4);
  Access::setTapAt(d, 3, 0.25);
  d.setControlModeAt(3, BranchControlModes::BranchPf);
  d.resize(9);
  for (uint64_t size : {d.getControlModeProfile().size(), d.getActiveProfile().size()})
    EXPECT_EQ(size, 9u);
  EXPECT_EQ(d.getTimeSteps(), 9u);
  d.resample(arma::uvec{3, 3, 0});
  EXPECT_EQ(d.getTimeSteps(), 3u);
  EXPECT_DOUBLE_EQ(Access::tapAt(d, 1), 0.25);
  // The default differs between the kinds, so a fresh one-step device supplies the expected value
  // for the step copied from old step 0.
  EXPECT_DOUBLE_EQ(Access::tapAt(d, 2), Access::tapAt(TypeParam(1), 0));
  EXPECT_EQ(d.getControlModeAt(0), BranchControlModes::BranchPf);
  EXPECT_EQ(d.getControlModeAt(2), BranchControlModes::Fixed);
}

TYPED_TEST(SingleControlTransformer, ARefusedSeriesNamesItsMember) {
  using Access = SingleControl<TypeParam>;
  TypeParam d(3);
  // Returns the exception text, or an empty string if the series is accepted, which then fails the
  // comparison. An exception of another type is not caught here and fails the test as well.
  const auto message = [&](auto set) -> std::string {
    try {
      set(d, arma::vec{1.0, 2.0});
    } catch (const std::invalid_argument& e) {
      return e.what();
    }
    return "";
  };
  EXPECT_EQ(message(Access::setTapValues),
            std::string(Access::kTapName) + ": 2 values given for a device of 3 time steps");
  EXPECT_EQ(message(Access::setSetPointValues),
            std::string(Access::kSetPointName) + ": 2 values given for a device of 3 time steps");
  EXPECT_EQ(d.getTimeSteps(), 3u);
}

// Skips the first base rows and returns the remaining names in order. If the device has no more
// than base rows, the result is empty.
std::vector<std::string> ownRows(Device& device, std::size_t base) {
  std::vector<std::string> list;
  const auto rows = device.getProperties();
  for (std::size_t i = base; i < rows.size(); ++i) list.push_back(rows[i].name);
  return list;
}

TEST(Transformer2W, PropertyRows) {
  Transformer2W plain(1);
  // The count leaves 12 - 2 - 6 = 4 rows for Device. A row added to any of these groups shifts
  // every list compared below.
  const std::size_t base = 12;  // Device, the two connections and the six series impedances
  const std::vector<std::string> shunt{"g",  "b",    "g0",   "b0",           "g2",
                                       "b2", "Vhigh", "Vlow", "magnetizing_g", "magnetizing_b"};
  EXPECT_EQ(ownRows(plain, base), shunt);
  // Copies the shared rows before appending, so shunt stays unchanged between calls. The order
  // matters: a kind's own rows follow those of the plain transformer.
  auto with = [&shunt](std::vector<std::string> own) {
    std::vector<std::string> list = shunt;
    list.insert(list.end(), own.begin(), own.end());
    return list;
  };
  Transformer2WPhaseShifter shifter(1);
  Transformer2WVoltageRegulator regulator(1);
  Transformer2WFull full(1);
  EXPECT_EQ(ownRows(shifter, base), with({"phase_min", "phase_max"}));
  EXPECT_EQ(ownRows(regulator, base), with({"tap_min", "tap_max"}));
  EXPECT_EQ(ownRows(full, base), with({"phase_min", "phase_max", "tap_min", "tap_max"}));

  // Rows refer to the device rather than holding copies, so assigning through one changes the
  // transformer, and the device must outlive them. The fourth row from the end is "phase_min",
  // hence the unit.
  auto rows = full.getProperties();
  rows.back().value<double>() = 1.1;  // "tap_max"
  EXPECT_DOUBLE_EQ(full.getTapModuleMax(), 1.1);
  EXPECT_EQ(rows[rows.size() - 4].unit, "rad.");
}

}  // namespace
}  // namespace tarvik
