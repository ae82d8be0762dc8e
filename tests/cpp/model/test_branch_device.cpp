/*
 * Tests what the branch classes have in common: applying a change over a span of steps, reading
 * the nodes at both ends, resizing and resampling profiles, and copying. A helper builds an AC
 * line with 8 steps, on which the shared behaviour is checked; further branch types appear where
 * defaults, property rows or connectivity nodes matter. The last part turns an AC line into a
 * transformer and follows its data across. Several tests provoke a refusal and then look at the
 * profiles, since a failed operation must not leave them half written.
 */
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/missing_key.h"
#include "model/ac_line.h"
#include "model/calculation_node.h"
#include "model/circuit_breaker.h"
#include "model/connectivity_node.h"
#include "model/dc_line.h"
#include "model/grid_change.h"
#include "model/series_reactance.h"
#include "model/transformer_2w.h"

namespace tarvik {
namespace {

const std::string kBranchUuid = "0123456789abcdef0123456789abcdef";

std::shared_ptr<CalculationNode> branchNode(double kv, uint64_t time_steps = 8) {
  auto n = std::make_shared<CalculationNode>(time_steps);
  n->setNominalVoltage(kv);
  return n;
}

// The parameters all have different values, so a conversion that mixes up two of them, such as x0
// and x2, gives a visible mismatch. Null nodes are allowed and suit the tests that never look at
// the ends.
std::shared_ptr<AcLine> branchLine(const std::shared_ptr<CalculationNode>& from,
                             const std::shared_ptr<CalculationNode>& to, uint64_t time_steps = 8) {
  return std::make_shared<AcLine>(BranchArgs{.uuid = kBranchUuid,
                                             .name = "line",
                                             .calc_node_from = from,
                                             .calc_node_to = to,
                                             .time_steps = time_steps,
                                             .rate = 100.0,
                                             .contingency_rate = 120.0},
                                  AcLine::Values{.length = 10.0,
                                                 .r = 0.01,
                                                 .x = 0.1,
                                                 .b = 0.2,
                                                 .r0 = 0.03,
                                                 .x0 = 0.3,
                                                 .b0 = 0.4,
                                                 .r2 = 0.05,
                                                 .x2 = 0.5,
                                                 .b2 = 0.6,
                                                 .alpha = 0.004});
}

// ---- grid changes --------------------------------------------------------------------------

struct ChangeCase {
  // One span and the profile it should leave. FromT0 cases pass 0 for t1, and UntilT1 cases pass 0
  // for t0, because the interval type decides which bound counts.
  IntervalType interval;
  uint64_t t0;
  uint64_t t1;
  std::vector<arma::uword> expected;  // active over 8 steps after setting 0
};

TEST(BranchDevice, ChangeSetsActiveOverItsSpan) {
  // Spans include t0 and leave out t1: Custom 2, 5 clears steps 2, 3 and 4. An empty or reversed
  // span, such as 3, 3 or 5, 2, changes nothing yet still counts as applied. The same holds for a
  // start at or past the 8 steps, while UntilT1 with 8 clears them all.
  const std::vector<ChangeCase> cases{
      {IntervalType::Custom, 2, 5, {1, 1, 0, 0, 0, 1, 1, 1}},
      {IntervalType::Custom, 3, 3, {1, 1, 1, 1, 1, 1, 1, 1}},
      {IntervalType::Custom, 5, 2, {1, 1, 1, 1, 1, 1, 1, 1}},
      {IntervalType::FromT0, 6, 0, {1, 1, 1, 1, 1, 1, 0, 0}},
      {IntervalType::FromT0, 8, 0, {1, 1, 1, 1, 1, 1, 1, 1}},
      {IntervalType::FromT0, 30, 0, {1, 1, 1, 1, 1, 1, 1, 1}},
      {IntervalType::UntilT1, 0, 0, {1, 1, 1, 1, 1, 1, 1, 1}},
      {IntervalType::UntilT1, 0, 3, {0, 0, 0, 1, 1, 1, 1, 1}},
      {IntervalType::UntilT1, 0, 8, {0, 0, 0, 0, 0, 0, 0, 0}},
      {IntervalType::TypeAll, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    auto branch = branchLine(nullptr, nullptr);
    EXPECT_TRUE(branch->applyChange(
        GridChange(kBranchUuid, ChangeableProperty::Active, arma::uword{0}, c.interval, c.t0, c.t1)));
    // Converted to a standard vector so that the whole profile compares at once and prints on
    // failure.
    EXPECT_EQ(arma::conv_to<std::vector<arma::uword>>::from(branch->getActive()), c.expected)
        << "interval " << static_cast<int>(c.interval) << " t0 " << c.t0 << " t1 " << c.t1;
  }
}

TEST(BranchDevice, ChangeOverEveryStepLeavesASparseProfile) {
  auto branch = branchLine(nullptr, nullptr);
  // Alternating values make the profile dense first, which the assertion below confirms. Otherwise
  // the later sparse check would pass without showing anything.
  branch->setActiveValues(arma::uvec{1, 0, 1, 0, 1, 0, 1, 0});
  ASSERT_FALSE(branch->getActiveProfile().isSparse());
  ASSERT_TRUE(branch->applyChange(GridChange(kBranchUuid, ChangeableProperty::Active, arma::uword{0}, IntervalType::TypeAll, 0, 0)));
  const auto& active = branch->getActiveProfile();
  // After a change over all steps the profile is stored as the default value 0 with no entries of
  // its own, yet it still reports 8 steps.
  EXPECT_TRUE(active.isSparse());
  EXPECT_EQ(active.getSparseArray().getDefaultValue(), 0u);
  EXPECT_TRUE(active.getSparseArray().getEntries().empty());
  EXPECT_EQ(active.size(), 8u);
}

TEST(BranchDevice, ChangeForAnotherDeviceIsRefused) {
  auto branch = branchLine(nullptr, nullptr);
  // A well-formed uuid of 32 hex digits, so the refusal comes from the mismatch with the branch
  // and not from its form.
  const std::string other(32, 'a');
  EXPECT_FALSE(branch->applyChange(GridChange(other, ChangeableProperty::Active, arma::uword{0}, IntervalType::TypeAll, 0, 0)));
  // Not even its value is read.
  EXPECT_FALSE(branch->applyChange(GridChange(other, ChangeableProperty::Active, 0.5, IntervalType::TypeAll, 0, 0)));
  EXPECT_EQ(arma::accu(branch->getActive()), 8u);
}

TEST(BranchDevice, ChangeWithAValueOtherThanAnUnsignedIntegerChangesNothing) {
  // Zero as a double, as text and as vectors. A vector of unsigned integers is refused too,
  // because a single value is required.
  const std::vector<ChangeableValue> values{0.0, std::string("0"), arma::vec{0.0},
                                            arma::uvec{0}};
  for (const auto& value : values) {
    auto branch = branchLine(nullptr, nullptr);
    try {
      branch->applyChange(GridChange(kBranchUuid, ChangeableProperty::Active, value, IntervalType::TypeAll, 0, 0));
      FAIL() << "accepted alternative " << value.index();
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "ChangeableValue does not contain an uword :(");
    }
    // All 8 steps start at 1, so a sum of 8 shows that not one was cleared.
    EXPECT_EQ(arma::accu(branch->getActive()), 8u);
  }
}

TEST(BranchDevice, ChangeReachingBeyondTheProfileIsRefusedWhole) {
  // The profile ends at 8, so an end of 9 is one too many. Steps 6 and 7, or 0 to 7, do exist, and
  // they must stay untouched because the range is checked before writing. The expected profiles
  // are left empty, as the calls throw.
  const std::vector<ChangeCase> cases{{IntervalType::Custom, 6, 9, {}}, {IntervalType::UntilT1, 0, 9, {}}};
  for (const auto& c : cases) {
    auto branch = branchLine(nullptr, nullptr);
    EXPECT_THROW(branch->applyChange(
                     GridChange(kBranchUuid, ChangeableProperty::Active, arma::uword{0}, c.interval, c.t0, c.t1)),
                 std::out_of_range);
    EXPECT_EQ(arma::accu(branch->getActive()), 8u) << "a step was written before the refusal";
  }
}

// ---- nodes, taps and the time axis ---------------------------------------------------------

TEST(BranchDevice, VirtualTapsOfAPlainBranch) {
  struct Case {
    double vf, vt, tap_to;
  };
  // The from side stays at 1 and the to side takes the ratio of the voltages: 220 / 110 = 2. A
  // zero voltage at either end falls back to 1, which also avoids a division by zero.
  for (const Case& c : std::vector<Case>{{110, 110, 1.0}, {220, 110, 2.0}, {0, 110, 1.0},
                                         {110, 0, 1.0}}) {
    auto branch = branchLine(branchNode(c.vf), branchNode(c.vt));
    const auto [from, to] = branch->getVirtualTaps(3);
    EXPECT_DOUBLE_EQ(from, 1.0);
    EXPECT_DOUBLE_EQ(to, c.tap_to) << c.vf << " / " << c.vt;
  }
}

TEST(BranchDevice, OperationsThatReadBothNodesRefuseAMissingOne) {
  auto branch = branchLine(branchNode(110), nullptr);
  // The two yes-or-no questions answer false for a missing node, while the operations that need
  // its voltage throw.
  EXPECT_FALSE(branch->isBusBranchReadyAt(0));
  EXPECT_THROW(branch->getVirtualTaps(0), std::invalid_argument);
  EXPECT_THROW(branch->getMaxNominalVoltage(), std::invalid_argument);
  EXPECT_THROW(branch->toTransformer2W(), std::invalid_argument);
  EXPECT_FALSE(branch->needsTransformer(0.1));
  try {
    branch->getMaxNominalVoltage();
  } catch (const std::invalid_argument& e) {
    // The message must name the branch by both name and uuid, so that it can be found in a large
    // grid.
    EXPECT_NE(std::string(e.what()).find("line"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find(kBranchUuid), std::string::npos) << e.what();
  }
}

TEST(BranchDevice, NeedsTransformer) {
  struct Case {
    double vf, vt;
    bool needs;
  };
  // The voltage difference is weighed against the larger voltage: 110 and 132 give 22 / 132, about
  // 0.17, which exceeds 0.1. 90 and 100 give exactly 0.1, which does not; measured against 90 it
  // would be about 0.11 and the answer would change. A voltage of zero or below gives false.
  for (const Case& c : std::vector<Case>{
           {110, 132, true}, {132, 110, true}, {110, 115, false}, {90, 100, false},
           {0, 110, false}, {-5, 110, false}, {0, 0, false}}) {
    EXPECT_EQ(branchLine(branchNode(c.vf), branchNode(c.vt))->needsTransformer(0.1), c.needs)
        << c.vf << " / " << c.vt;
  }
}

TEST(BranchDevice, SetCalcNodesFromTheConnectivityNodes) {
  auto cn_a = std::make_shared<ConnectivityNode>(8);
  auto cn_b = std::make_shared<ConnectivityNode>(8);
  auto a = branchNode(10);
  auto b = branchNode(10);
  auto breaker =
      std::make_shared<CircuitBreaker>(BranchArgs{.cn_from = cn_a, .cn_to = cn_b, .time_steps = 8});
  // The map leads from the uuid of a connectivity node to its calculation node. One step is
  // written at both ends, so step 1 below still has no node.
  breaker->setCalcNodesAt(2, {{cn_a->getUuid(), a}, {cn_b->getUuid(), b}});
  EXPECT_EQ(breaker->getCalcNodeFromAt(2), a);
  EXPECT_EQ(breaker->getCalcNodeToAt(2), b);
  EXPECT_EQ(breaker->getCalcNodeFromAt(1), nullptr);

  // The to-side node is missing from the map: nothing is written.
  try {
    // The from side can be found and the to side cannot. Both have to be looked up before either
    // is written, or step 3 would end up with a node at one end alone.
    breaker->setCalcNodesAt(3, {{cn_a->getUuid(), a}});
    FAIL();
  } catch (const MissingKeyError& e) {
    EXPECT_STREQ(e.what(), "invalid map<K, T> key");
    // The text is fixed, so the kind and key of the missing entry are read from the exception
    // itself.
    EXPECT_EQ(e.kind(), "connectivity node");
    EXPECT_EQ(e.key(), cn_b->getUuid());
  }
  EXPECT_EQ(breaker->getCalcNodeFromAt(3), nullptr);

  // A branch without a connectivity node at one end is left as it is.
  breaker->setCnTo(nullptr);
  // The empty map would fail any lookup, so not throwing shows that the remaining from side is not
  // looked up either.
  EXPECT_NO_THROW(breaker->setCalcNodesAt(4, {}));
  EXPECT_EQ(breaker->getCalcNodeFromAt(4), nullptr);
}

TEST(BranchDevice, ContingencyRatesFromFactor) {
  auto branch = branchLine(nullptr, nullptr);
  branch->setRatesAt(5, 50.0);
  // The factor is applied step by step to the rates: 100 gives 120, and the lowered step 5 gives
  // 50 * 1.2 = 60. The contingency rates set before are overwritten.
  branch->setContingencyRatesFromFactor(1.2);
  const arma::vec expected{120, 120, 120, 120, 120, 60, 120, 120};
  EXPECT_TRUE(arma::approx_equal(branch->getContingencyrates(), expected, "absdiff", 1e-12));
}

TEST(BranchDevice, ResizeAndResampleTreatEveryProfile) {
  auto branch = branchLine(branchNode(10), branchNode(10));
  // The last step gets values of its own, so that the resize shows where new steps take theirs
  // from.
  branch->setRatesAt(7, 5.0);
  branch->setRAt(7, 0.5);
  branch->resize(12);
  EXPECT_EQ(branch->getTimeSteps(), 12u);
  for (uint64_t size : {branch->getCalcNodeFromProfile().size(),
                        branch->getCalcNodeToProfile().size(), branch->getActiveProfile().size(),
                        branch->getRatesProfile().size(),
                        branch->getContingencyratesProfile().size(),
                        branch->getMonitorloadingProfile().size(),
                        branch->getContingencyenabledProfile().size(),
                        branch->getOverloadCostProfile().size(), branch->getRProfile().size()})
    EXPECT_EQ(size, 12u);
  // Added steps take the profile's default of 100, not the 5 that stood in the last step.
  EXPECT_DOUBLE_EQ(branch->getRatesAt(11), 100.0);

  // The indices give the new order: new step 0 is old step 7, with rate 5 and r 0.5, and new step
  // 1 is old step 0.
  branch->resample(arma::uvec{7, 0});
  EXPECT_EQ(branch->getTimeSteps(), 2u);
  EXPECT_DOUBLE_EQ(branch->getRatesAt(0), 5.0);
  EXPECT_DOUBLE_EQ(branch->getRAt(0), 0.5);
  EXPECT_DOUBLE_EQ(branch->getRAt(1), 0.01);
  EXPECT_EQ(branch->getRProfile().size(), 2u);
  // The length and the base resistance are single values, not profiles, so the time axis leaves
  // them alone.
  EXPECT_DOUBLE_EQ(branch->getLength(), 10.0);
  EXPECT_DOUBLE_EQ(branch->getRBase(), 0.01);
}

TEST(BranchDevice, CopiedDevicesDoNotShareTheirTrace) {
  DcLine original(4);
  original.AddLocation(Location(1, 2, 3));
  // A handle to the first point, compared by pointer below. Adding a second point must not replace
  // or move the object it refers to.
  const auto kept = original.getLocations()[0];
  original.AddLocation(Location(4, 5, 6));  // the first point stays where it was
  EXPECT_EQ(kept, original.getLocations()[0]);

  DcLine copy = original;
  // The copy holds points of its own. Were the pointers shared, setting this latitude would change
  // the original as well.
  copy.getLocations()[0]->setLatitude(9);
  EXPECT_DOUBLE_EQ(original.getLocations()[0]->getLatitude(), 1);
  EXPECT_DOUBLE_EQ(copy.getLocations()[1]->getAltitude(), 6);
}

// ---- the classes' defaults and property rows -----------------------------------------------

TEST(BranchDevice, TimeStepsConstructorsUseTheBranchDefaults) {
  // Held by base pointers, so that one loop can check the defaults the classes inherit.
  const std::vector<std::shared_ptr<BranchDevice>> devices{
      std::make_shared<DcLine>(24), std::make_shared<AcLine>(24),
      std::make_shared<SeriesReactance>(24), std::make_shared<CircuitBreaker>(24),
      std::make_shared<Transformer2W>(24)};
  for (const auto& d : devices) {
    EXPECT_EQ(d->getUuid().size(), 32u);
    EXPECT_EQ(d->getTimeSteps(), 24u);
    EXPECT_EQ(d->getActiveAt(23), 1u);
    EXPECT_DOUBLE_EQ(d->getRatesAt(0), 9999.0);
    EXPECT_DOUBLE_EQ(d->getContingencyratesAt(0), 9999.0);
    EXPECT_EQ(d->getMonitorloadingAt(0), 1u);
    EXPECT_EQ(d->getContingencyenabledAt(0), 1u);
    EXPECT_DOUBLE_EQ(d->getOverloadCostAt(0), 0.0);
    EXPECT_EQ(d->getPhaseConnectionFrom(), PhasesConnection::GroundedStar);
    EXPECT_EQ(d->getPhaseConnectionTo(), PhasesConnection::GroundedStar);
    EXPECT_FALSE(d->isNodeBreakerReady());
    EXPECT_TRUE(d->getLocations().empty());
    EXPECT_EQ(d->getRatesProfile().size(), 24u);
    // A fresh profile stores one default value instead of 24 equal ones, yet reports its full
    // size.
    EXPECT_TRUE(d->getRatesProfile().isSparse());
  }
  DcLine dc(24);
  EXPECT_DOUBLE_EQ(dc.getLength(), 0.0);
  // The default resistance is a tiny positive number rather than zero, both in the profile and in
  // the base value. For the AC line the same holds of its reactances and susceptances, while r0 is
  // exactly zero.
  EXPECT_DOUBLE_EQ(dc.getRAt(3), 1e-20);
  EXPECT_DOUBLE_EQ(dc.getRBase(), 1e-20);
  AcLine ac(24);
  EXPECT_DOUBLE_EQ(ac.getR0(), 0.0);
  for (double v : {ac.getX(), ac.getB(), ac.getX0(), ac.getB0(), ac.getR2(), ac.getX2(),
                   ac.getB2()})
    EXPECT_DOUBLE_EQ(v, 1e-20);
  EXPECT_EQ(AcLine::getDeviceType(), DeviceType::DeviceTypeAcLine);
  // The number is checked as well as the name, so renumbering the enumeration fails here.
  EXPECT_EQ(static_cast<int>(AcLine::getDeviceType()), 13);
}

std::vector<std::string> names(const std::vector<PropertyDescriptor>& rows) {
  std::vector<std::string> list;
  for (const auto& row : rows) list.push_back(row.name);
  return list;
}

TEST(BranchDevice, PropertyRows) {
  // Rows shared by all branches come first, and a class appends its own behind them. The tests
  // below use row positions, so the order matters and not just the set of names.
  const std::vector<std::string> base{"uuid", "secondary_id", "name", "time_steps",
                                      "connection_from", "connection_to"};
  // Starts from a copy of the shared rows, so that repeated calls do not pile up in base.
  auto with = [&base](std::vector<std::string> own) {
    std::vector<std::string> list = base;
    list.insert(list.end(), own.begin(), own.end());
    return list;
  };
  EXPECT_EQ(names(CircuitBreaker(1).getProperties()), base);
  EXPECT_EQ(names(DcLine(1).getProperties()), with({"r_base", "alpha", "_length"}));
  EXPECT_EQ(names(AcLine(1).getProperties()),
            with({"r_base", "alpha", "_length", "x", "b", "r0", "x0", "b0", "r2", "x2", "b2",
                  "per_unit_pi"}));
  EXPECT_EQ(names(SeriesReactance(1).getProperties()),
            with({"x", "r", "x0", "r0", "x2", "r2"}));

  SeriesReactance reactance(1);
  auto rows = reactance.getProperties();
  EXPECT_EQ(rows[4].kind, PropertyKind::Connection);
  // value() gives access to the device's own field, so writing through a row changes the device,
  // as the getter shows.
  rows[4].value<PhasesConnection>() = PhasesConnection::Delta;
  EXPECT_EQ(reactance.getPhaseConnectionFrom(), PhasesConnection::Delta);
  // The shared rows take positions 0 to 5, and the reactance's own begin with x at 6, so r is row
  // 7.
  rows[7].value<double>() = 0.3;  // "r"
  EXPECT_DOUBLE_EQ(reactance.getR(), 0.3);
  EXPECT_EQ(rows[7].unit, "p.u.");
  EXPECT_EQ(rows[7].description, "total positive sequence resistance");
}

// ---- AC line into transformer --------------------------------------------------------------

TEST(AcLine, BecomesATransformerBetweenDifferentVoltages) {
  auto from = branchNode(132);
  auto to = branchNode(33);
  auto ac = branchLine(from, to);
  auto cn_from = std::make_shared<ConnectivityNode>(8);
  auto cn_to = std::make_shared<ConnectivityNode>(8);
  ac->setCnFrom(cn_from);
  ac->setCnTo(cn_to);
  ac->setRAt(0, 0.02);  // r varies: the transformer takes step 0
  // The profiles are changed at different steps, 4, 2, 3 and 1. One that is mixed up with another,
  // or flattened to a single value, shows in the checks on the transformer.
  ac->setActiveAt(4, 0);
  ac->setMonitorloadingAt(2, 0);
  ac->setContingencyenabledAt(3, 0);
  ac->setOverloadCostAt(1, 55.0);
  ac->AddLocation(Location(1, 2, 3));
  ac->setBuildStatus(BuildStatus::BuildStatusPlanned);
  ac->setCapex(7.0);
  ac->setOpex(8.0);
  ac->setPhaseConnectionFrom(PhasesConnection::Delta);
  ac->setSecondaryId("second");
  ASSERT_TRUE(ac->needsTransformer(0.1));

  auto t = ac->toTransformer2W();
  // The transformer keeps the line's identity, descriptive data and costs, so it can take the
  // line's place in the grid.
  EXPECT_EQ(t->getUuid(), kBranchUuid);
  EXPECT_EQ(t->getSecondaryId(), "second");
  EXPECT_EQ(t->getName(), "line");
  EXPECT_EQ(t->getTimeSteps(), 8u);
  EXPECT_EQ(t->getBuildStatus(), BuildStatus::BuildStatusPlanned);
  EXPECT_DOUBLE_EQ(t->getCapex(), 7.0);
  EXPECT_DOUBLE_EQ(t->getOpex(), 8.0);
  EXPECT_DOUBLE_EQ(t->getVHigh(), 132);
  EXPECT_DOUBLE_EQ(t->getVLow(), 33);
  // The line's r was 0.01 and step 0 was set to 0.02. The transformer has one r, and it must be
  // the 0.02 of step 0, not the base value.
  EXPECT_DOUBLE_EQ(t->getR(), 0.02);
  EXPECT_DOUBLE_EQ(t->getX(), 0.1);
  EXPECT_DOUBLE_EQ(t->getB(), 0.2);
  EXPECT_DOUBLE_EQ(t->getR0(), 0.03);
  EXPECT_DOUBLE_EQ(t->getX0(), 0.3);
  EXPECT_DOUBLE_EQ(t->getB0(), 0.4);
  EXPECT_DOUBLE_EQ(t->getR2(), 0.05);
  EXPECT_DOUBLE_EQ(t->getX2(), 0.5);
  EXPECT_DOUBLE_EQ(t->getB2(), 0.6);
  EXPECT_DOUBLE_EQ(t->getRatesAt(0), 100.0);
  EXPECT_DOUBLE_EQ(t->getContingencyratesAt(0), 120.0);
  EXPECT_EQ(t->getActiveAt(4), 0u);
  EXPECT_EQ(t->getMonitorloadingAt(2), 0u);
  // Step 3 is still 1, so the zero at step 2 was carried over as a single step and not spread over
  // the profile.
  EXPECT_EQ(t->getMonitorloadingAt(3), 1u);
  EXPECT_EQ(t->getContingencyenabledAt(3), 0u);
  EXPECT_DOUBLE_EQ(t->getOverloadCostAt(1), 55.0);
  // Delta was set on the from side and the default was left on the to side, so swapped ends would
  // show.
  EXPECT_EQ(t->getPhaseConnectionFrom(), PhasesConnection::Delta);
  EXPECT_EQ(t->getPhaseConnectionTo(), PhasesConnection::GroundedStar);
  EXPECT_EQ(t->getCalcNodeFromAt(5), from);
  EXPECT_EQ(t->getCalcNodeToAt(5), to);
  EXPECT_EQ(t->getCnFrom(), cn_from);
  EXPECT_EQ(t->getCnTo(), cn_to);
  ASSERT_EQ(t->getLocations().size(), 1u);
  EXPECT_DOUBLE_EQ(t->getLocations()[0]->getLongitude(), 2.0);
  // The trace is copied, not shared.
  EXPECT_NE(t->getLocations()[0], ac->getLocations()[0]);
}

TEST(AcLine, ALineWithoutStepsCannotBecomeATransformer) {
  // Both nodes are given, but with 0 steps there is no step from which to read them. The
  // conversion must throw instead of reading step 0.
  auto ac = branchLine(branchNode(132), branchNode(33), 0);
  try {
    ac->toTransformer2W();
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "No calculation nodes!");
  }
}

}  // namespace
}  // namespace tarvik
