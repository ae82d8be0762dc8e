#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "model/area.h"
#include "model/zone.h"
#include "model_fixtures.h"
#include "numeric/circuit_compiler.h"
#include "numeric/step_compiler.h"

namespace tarvik {
namespace {

using testing::ieee14Model;

constexpr uint64_t kSteps = 4;

std::shared_ptr<Transformer2WFull> firstTransformer(HybridCircuit& grid) { return grid.getTransformers2wFull()[0]; }

struct FixedCase {
  const char* what;
  std::function<void(HybridCircuit&)> change;
  std::vector<uint64_t> steps;
  bool fixed;
};

TEST(StepCompiler, BranchProfilesFixedOverTheRequestedSteps) {
  const std::vector<FixedCase> cases = {
      {"nothing varies", [](HybridCircuit&) {}, {0, 1, 2, 3}, true},
      {"no steps", [](HybridCircuit& g) { g.getAcLines()[0]->setRAt(1, 0.5); }, {}, true},
      {"a sparse entry equal to the default", [](HybridCircuit& g) { g.getAcLines()[0]->setRAt(1, g.getAcLines()[0]->getRAt(0)); }, {0, 1, 2, 3}, true},
      {"line resistance", [](HybridCircuit& g) { g.getAcLines()[0]->setRAt(2, 0.5); }, {0, 1, 2, 3}, false},
      {"line out of service", [](HybridCircuit& g) { g.getAcLines()[3]->setActiveAt(1, 0); }, {0, 1}, false},
      {"rating", [](HybridCircuit& g) { g.getAcLines()[3]->setRatesAt(3, 12.0); }, {0, 3}, false},
      {"end node", [](HybridCircuit& g) { g.getAcLines()[3]->setCalcNodeToAt(2, g.getCalculationNodes()[13]); }, {0, 2}, false},
      {"tap module", [](HybridCircuit& g) { firstTransformer(g)->setTapModuleAt(1, 1.05); }, {0, 1}, false},
      {"tap phase", [](HybridCircuit& g) { firstTransformer(g)->setTapPhaseAt(2, 0.1); }, {0, 2}, false},
      {"control mode", [](HybridCircuit& g) { firstTransformer(g)->setControlModeAt(3, BranchVt); }, {0, 3}, false},
      {"voltage set point", [](HybridCircuit& g) { firstTransformer(g)->setVfsetAt(3, 1.02); }, {0, 3}, false},
      {"dense resistance equal at the steps asked", [](HybridCircuit& g) {
         g.getAcLines()[0]->setRValues(arma::vec{0.1, 0.2, 0.2, 0.3});
       }, {1, 2, 2}, true},
      {"dense resistance that varies at the steps asked", [](HybridCircuit& g) {
         g.getAcLines()[0]->setRValues(arma::vec{0.1, 0.2, 0.2, 0.3});
       }, {1, 3}, false},
      {"a step beyond a dense profile", [](HybridCircuit& g) {
         g.getAcLines()[0]->setRValues(arma::vec{0.1, 0.1, 0.2, 0.3});
       }, {0, 1, 7}, false},
  };
  for (const FixedCase& c : cases) {
    HybridCircuit grid = ieee14Model(kSteps);
    c.change(grid);
    EXPECT_EQ(branchProfilesFixedOver(grid, c.steps), c.fixed) << c.what;
  }
}

// The kept circuit of a worker equals, block by block, the step compiled on its own.
void expectSameCircuit(const NumericCircuit& a, const NumericCircuit& b, uint64_t t) {
  EXPECT_TRUE(arma::approx_equal(a.branch_data.r, b.branch_data.r, "absdiff", 0.0)) << t;
  EXPECT_TRUE(arma::all(a.branch_data.active == b.branch_data.active)) << t;
  EXPECT_TRUE(arma::approx_equal(a.branch_data.tap_module, b.branch_data.tap_module, "absdiff", 0.0)) << t;
  EXPECT_EQ(a.branch_data.names, b.branch_data.names) << t;
  EXPECT_TRUE(arma::all(a.bus_data.active == b.bus_data.active)) << t;
  EXPECT_EQ(a.bus_data.types, b.bus_data.types) << t;
  EXPECT_TRUE(arma::approx_equal(a.bus_data.v0, b.bus_data.v0, "absdiff", 0.0)) << t;
  EXPECT_TRUE(arma::approx_equal(a.load_data.S, b.load_data.S, "absdiff", 0.0)) << t;
  EXPECT_TRUE(arma::approx_equal(a.generator_data.P, b.generator_data.P, "absdiff", 0.0)) << t;
  EXPECT_TRUE(arma::approx_equal(a.shunt_data.S, b.shunt_data.S, "absdiff", 0.0)) << t;
  EXPECT_TRUE(a.logger.lines.empty()) << t;
}

TEST(StepCompiler, EveryStepIsTheStepCompiledAlone) {
  for (const bool vary_branches : {false, true}) {
    HybridCircuit grid = ieee14Model(kSteps);
    grid.getLoads()[2]->setPValues(arma::vec{90.0, 95.0, 80.0, 70.0});
    grid.getGenerators()[1]->setActiveAt(2, 0);
    grid.getCapacitors()[0]->setBAt(3, 10.0);
    if (vary_branches) {
      firstTransformer(grid)->setTapModuleAt(1, 1.05);
      grid.getAcLines()[4]->setActiveAt(2, 0);
    }
    const std::vector<uint64_t> steps = {0, 1, 2, 3, 1};
    const bool fixed = branchProfilesFixedOver(grid, steps);
    EXPECT_EQ(fixed, !vary_branches);
    const BusIndexMap buses = buildBusIndexMap(grid);
    const UuidIndexMap areas = buildUuidIndexMap(grid.getAreas());
    const UuidIndexMap zones = buildUuidIndexMap(grid.getZones());
    StepCompiler compiler(grid, buses, areas, zones, fixed);
    uint64_t generation = 0;
    for (const uint64_t t : steps) {
      const NumericCircuit& kept = compiler.compile(t);
      expectSameCircuit(kept, compileAt(grid, t), t);
      // A kept branch block keeps its generation; a compiled one gets a new one.
      if (fixed && generation != 0) EXPECT_EQ(compiler.branchGeneration(), generation);
      if (!fixed) EXPECT_NE(compiler.branchGeneration(), generation);
      generation = compiler.branchGeneration();
    }
  }
}

}  // namespace
}  // namespace tarvik
