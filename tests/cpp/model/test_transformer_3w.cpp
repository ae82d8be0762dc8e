/*
 * Checks a transformer modelled as three windings that meet in a star point. Values given per pair
 * of terminals (12, 23, 31) are converted by toStar into one value per winding. The star point
 * sits at the from end of each winding and the outer terminal at its to end. Further tests follow
 * resizing, resampling and terminal assignment from the transformer down to its windings, and show
 * which calls leave the windings untouched.
 */
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "model/calculation_node.h"
#include "model/connectivity_node.h"
#include "model/grid_change.h"
#include "model/transformer_3w.h"

namespace tarvik {
namespace {

// Given only a number of time steps, the transformer supplies its own star point, as a calculation
// node and a connectivity node, and the three windings share both.
TEST(Transformer3W, ModelReaderDefaults) {
  Transformer3W t(4);
  EXPECT_EQ(t.getTimeSteps(), 4u);
  EXPECT_DOUBLE_EQ(t.getCentralNode()->getNominalVoltage(), 1.0);
  EXPECT_FALSE(t.getCentralNode()->getDc());
  EXPECT_FALSE(t.getCentralNodeCn()->getDc());
  for (const auto& winding : t.getWindings()) {
    // 9999 x 9999 / 29997 on every winding.
    EXPECT_DOUBLE_EQ(winding->getRatesAt(3), 3333.0);
    EXPECT_DOUBLE_EQ(winding->getContingencyratesAt(0), 3333.0);
    EXPECT_DOUBLE_EQ(winding->getVHigh(), 10.0);
    EXPECT_DOUBLE_EQ(winding->getVLow(), 1.0);
    EXPECT_EQ(winding->getCalcNodeFromAt(2), t.getCentralNode());
    EXPECT_EQ(winding->getCnFrom(), t.getCentralNodeCn());
    EXPECT_EQ(winding->getTimeSteps(), 4u);
  }
  // The windings come in numeric order, so index k is winding k + 1. The loops in the other tests
  // rely on this.
  EXPECT_EQ(t.getWindings()[1], t.getWinding2());
}

// Every block reaches its place: each winding gets its terminal, its star values of r, x and
// both ratings, its terminal's voltage on the high side and the star point's on the low side,
// and the identity, in-service state and monitoring flags.
TEST(Transformer3W, BlocksReachTheWindings) {
  // Three separate nodes, so that a terminal attached to the wrong winding fails the comparison by
  // pointer.
  const std::array<std::shared_ptr<CalculationNode>, 3> nodes{
      std::make_shared<CalculationNode>(3), std::make_shared<CalculationNode>(3),
      std::make_shared<CalculationNode>(3)};
  // Only terminal 2 has a connectivity node. The null entries must arrive at windings 1 and 3 as
  // null.
  const auto cn2 = std::make_shared<ConnectivityNode>(3);
  const Transformer3W::Voltages voltages{.V1 = 220.0, .V2 = 110.0, .V3 = 20.0, .Vcenter = 2.0};
  // Each triple is in the order 12, 23, 31. The values differ from one another, so a swapped pair
  // changes at least one star value.
  const Transformer3W::DeltaValues delta{.r = {0.1, 0.2, 0.3},
                                         .x = {0.5, 0.7, 1.1},
                                         .rate = {100.0, 80.0, 60.0},
                                         .contingency_rate = {120.0, 90.0, 70.0}};
  const Transformer3W t(Transformer3WArgs{.uuid = "0123456789abcdef0123456789abcdef",
                                          .secondary_id = "s3",
                                          .name = "three",
                                          .calc_nodes = nodes,
                                          .cns = {nullptr, cn2, nullptr},
                                          .time_steps = 3,
                                          .active_default = 0,
                                          .monitor_loading_default = 0,
                                          .monitor_contingency_default = 1},
                        voltages, delta);
  EXPECT_EQ(t.getUuid(), "0123456789abcdef0123456789abcdef");
  EXPECT_EQ(t.getSecondaryId(), "s3");
  EXPECT_EQ(t.getName(), "three");
  EXPECT_EQ(t.getActiveAt(2), 0u);
  // The pair values stay readable as they were given, beside the star values held by the windings.
  EXPECT_DOUBLE_EQ(t.getR23(), 0.2);
  EXPECT_DOUBLE_EQ(t.getX31(), 1.1);
  EXPECT_DOUBLE_EQ(t.getContingencyRate12(), 120.0);
  EXPECT_DOUBLE_EQ(t.getCentralNode()->getNominalVoltage(), 2.0);
  // w1 = a12 a31 / s, w2 = a12 a23 / s, w3 = a23 a31 / s
  const auto star = [](const Transformer3W::PairValues& a) {
    const double s = a.v12 + a.v23 + a.v31;
    return std::array<double, 3>{a.v12 * a.v31 / s, a.v12 * a.v23 / s, a.v23 * a.v31 / s};
  };
  // For r the sum is 0.6, which gives 0.1 * 0.3 / 0.6 = 0.05, 0.1 * 0.2 / 0.6 = 0.0333 and 0.2 *
  // 0.3 / 0.6 = 0.1. The ratings use the same rule: 100 * 60 / 240 = 25 for winding 1.
  const auto r = star(delta.r);
  const auto x = star(delta.x);
  const auto rate = star(delta.rate);
  const auto contingency_rate = star(delta.contingency_rate);
  const std::array<double, 3> v_high{voltages.V1, voltages.V2, voltages.V3};
  for (std::size_t k = 0; k < 3; ++k) {
    SCOPED_TRACE("winding " + std::to_string(k + 1));
    const auto& winding = *t.getWindings()[k];
    EXPECT_EQ(winding.getCalcNodeToAt(1), nodes[k]);
    EXPECT_EQ(winding.getCnTo(), k == 1 ? cn2 : nullptr);
    EXPECT_EQ(winding.getCalcNodeFromAt(1), t.getCentralNode());
    EXPECT_DOUBLE_EQ(winding.getR(), r[k]);
    EXPECT_DOUBLE_EQ(winding.getX(), x[k]);
    EXPECT_DOUBLE_EQ(winding.getRatesAt(2), rate[k]);
    EXPECT_DOUBLE_EQ(winding.getContingencyratesAt(2), contingency_rate[k]);
    EXPECT_DOUBLE_EQ(winding.getVHigh(), v_high[k]);
    EXPECT_DOUBLE_EQ(winding.getVLow(), 2.0);
    EXPECT_EQ(winding.getActiveAt(0), 0u);
    // The two monitoring flags were given opposite values, so exchanging them would show here and
    // in the next check.
    EXPECT_EQ(winding.getMonitorloadingAt(0), 0u);
    EXPECT_EQ(winding.getContingencyenabledAt(0), 1u);
  }
}

TEST(Transformer3W, StarConversion) {
  // The arguments are the values of 12, 23 and 31, so the first result is 0.1 * 0.3 / 0.6.
  const auto w = Transformer3W::toStar(0.1, 0.2, 0.3);
  EXPECT_DOUBLE_EQ(w[0], 0.05);
  EXPECT_DOUBLE_EQ(w[1], 0.1 * 0.2 / 0.6);
  EXPECT_DOUBLE_EQ(w[2], 0.1);
  // A sum of 0 would divide by zero, and a sum of -6 would give negative values such as -1 * -3 /
  // -6 = -0.5. Both cases yield the tiny positive constant for all three windings instead.
  for (const auto& delta : std::vector<std::array<double, 3>>{{0, 0, 0}, {-1, -2, -3}}) {
    const auto tiny = Transformer3W::toStar(delta[0], delta[1], delta[2]);
    EXPECT_EQ(tiny, (std::array<double, 3>{1e-20, 1e-20, 1e-20}));
  }
}

TEST(Transformer3W, ResizeAndResampleReachEveryWinding) {
  Transformer3W t(4);
  // Step 3 is marked inactive so that it can be traced through the resize and the resample below.
  t.setActiveAt(3, 0);
  t.resize(6);
  EXPECT_EQ(t.getTimeSteps(), 6u);
  EXPECT_EQ(t.getActiveProfile().size(), 6u);
  for (const auto& winding : t.getWindings()) {
    EXPECT_EQ(winding->getTimeSteps(), 6u);
    EXPECT_EQ(winding->getTapModuleProfile().size(), 6u);
  }
  // The list names the old step for each new one: new step 0 takes old step 3, the inactive one,
  // and new step 1 takes old step 0, still active. Finding the mark also shows that the resize
  // kept the earlier values.
  t.resample(arma::uvec{3, 0});
  EXPECT_EQ(t.getTimeSteps(), 2u);
  EXPECT_EQ(t.getActiveAt(0), 0u);
  EXPECT_EQ(t.getActiveAt(1), 1u);
  EXPECT_EQ(t.getWinding3()->getTimeSteps(), 2u);

  t.setWinding2(nullptr);  // an empty winding is skipped
  t.resize(3);
  EXPECT_EQ(t.getWinding1()->getTimeSteps(), 3u);
}

TEST(Transformer3W, TopologyProcessorSetsTheTerminalsOnly) {
  Transformer3W t(2);
  auto cn1 = std::make_shared<ConnectivityNode>(2);
  auto cn3 = std::make_shared<ConnectivityNode>(2);
  t.setCn1(cn1);
  t.setCn3(cn3);  // winding 2 has no terminal connectivity node: left as it is
  auto n1 = std::make_shared<CalculationNode>(2);
  auto n3 = std::make_shared<CalculationNode>(2);
  // Kept to show at the end that assigning terminals does not replace the star point.
  const auto star = t.getCentralNode();

  // The map knows the node of winding 1 but not that of winding 3, so the lookup fails part of the
  // way through. Winding 1 must still be unset afterwards, which requires all lookups to succeed
  // before the first write.
  BranchDevice::NodeMap nodes{{cn1->getUuid(), n1}};
  EXPECT_THROW(t.setCalcNodesAt(1, nodes), std::out_of_range);
  EXPECT_EQ(t.getWinding1()->getCalcNodeToAt(1), nullptr);  // nothing written before the throw

  nodes[cn3->getUuid()] = n3;
  t.setCalcNodesAt(1, nodes);
  EXPECT_EQ(t.getWinding1()->getCalcNodeToAt(1), n1);
  EXPECT_EQ(t.getWinding2()->getCalcNodeToAt(1), nullptr);
  EXPECT_EQ(t.getWinding3()->getCalcNodeToAt(1), n3);
  // Only the requested step 1 is assigned; step 0 keeps its null node.
  EXPECT_EQ(t.getWinding1()->getCalcNodeToAt(0), nullptr);
  EXPECT_EQ(t.getWinding1()->getCalcNodeFromAt(1), star);
}

TEST(Transformer3W, PropertiesAndChanges) {
  Transformer3W t(1);
  const auto rows = t.getProperties();
  // ASSERT stops the test here on a wrong count, since the lines below index up to row 13.
  ASSERT_EQ(rows.size(), 14u);
  EXPECT_EQ(rows[4].name, "V1");
  EXPECT_EQ(rows[13].name, "x31");
  // value<double>() refers to the field itself, so the assignment through the row is visible in
  // the getter.
  rows[13].value<double>() = 0.4;
  EXPECT_DOUBLE_EQ(t.getX31(), 0.4);
  // Not a branch: it takes no grid change, even one naming it.
  EXPECT_FALSE(t.applyChange(GridChange(t.getUuid(), ChangeableProperty::Active, arma::uword{0}, IntervalType::TypeAll, 0, 0)));
  // The change carried 0 for the active state, so the 1 shows that it was not applied.
  EXPECT_EQ(t.getActiveAt(0), 1u);
}

// The rate setters store the pair value only, and updateWindings() does not pass it on. Converting
// the new rate would have given winding 1 about 50 * 9999 / 20048 = 24.9 instead of 3333.
TEST(Transformer3W, SettingARateLeavesTheWindingsAlone) {
  Transformer3W t(1);
  t.setRate12(50.0);
  t.setContingencyRate31(60.0);
  EXPECT_DOUBLE_EQ(t.getRate12(), 50.0);
  EXPECT_DOUBLE_EQ(t.getContingencyRate31(), 60.0);
  t.updateWindings();
  EXPECT_DOUBLE_EQ(t.getWinding1()->getRatesAt(0), 3333.0);
}

}  // namespace
}  // namespace tarvik
