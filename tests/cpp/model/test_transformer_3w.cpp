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
  EXPECT_EQ(t.getWindings()[1], t.getWinding2());
}

TEST(Transformer3W, StarConversion) {
  const auto w = Transformer3W::toStar(0.1, 0.2, 0.3);
  EXPECT_DOUBLE_EQ(w[0], 0.05);
  EXPECT_DOUBLE_EQ(w[1], 0.1 * 0.2 / 0.6);
  EXPECT_DOUBLE_EQ(w[2], 0.1);
  for (const auto& delta : std::vector<std::array<double, 3>>{{0, 0, 0}, {-1, -2, -3}}) {
    const auto tiny = Transformer3W::toStar(delta[0], delta[1], delta[2]);
    EXPECT_EQ(tiny, (std::array<double, 3>{1e-20, 1e-20, 1e-20}));
  }
}

TEST(Transformer3W, ResizeAndResampleReachEveryWinding) {
  Transformer3W t(4);
  t.setActiveAt(3, 0);
  t.resize(6);
  EXPECT_EQ(t.getTimeSteps(), 6u);
  EXPECT_EQ(t.getActiveProfile().size(), 6u);
  for (const auto& winding : t.getWindings()) {
    EXPECT_EQ(winding->getTimeSteps(), 6u);
    EXPECT_EQ(winding->getTapModuleProfile().size(), 6u);
  }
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
  const auto star = t.getCentralNode();

  BranchDevice::NodeMap nodes{{cn1->getUuid(), n1}};
  EXPECT_THROW(t.setCalcNodesAt(1, nodes), std::out_of_range);
  EXPECT_EQ(t.getWinding1()->getCalcNodeToAt(1), nullptr);  // nothing written before the throw

  nodes[cn3->getUuid()] = n3;
  t.setCalcNodesAt(1, nodes);
  EXPECT_EQ(t.getWinding1()->getCalcNodeToAt(1), n1);
  EXPECT_EQ(t.getWinding2()->getCalcNodeToAt(1), nullptr);
  EXPECT_EQ(t.getWinding3()->getCalcNodeToAt(1), n3);
  EXPECT_EQ(t.getWinding1()->getCalcNodeToAt(0), nullptr);
  EXPECT_EQ(t.getWinding1()->getCalcNodeFromAt(1), star);
}

TEST(Transformer3W, PropertiesAndChanges) {
  Transformer3W t(1);
  const auto rows = t.getProperties();
  ASSERT_EQ(rows.size(), 14u);
  EXPECT_EQ(rows[4].name, "V1");
  EXPECT_EQ(rows[13].name, "x31");
  rows[13].value<double>() = 0.4;
  EXPECT_DOUBLE_EQ(t.getX31(), 0.4);
  // Not a branch: it takes no grid change, even one naming it.
  EXPECT_FALSE(t.applyChange(GridChange(t.getUuid(), ChangeableProperty::Active, arma::uword{0}, IntervalType::TypeAll, 0, 0)));
  EXPECT_EQ(t.getActiveAt(0), 1u);
}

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
