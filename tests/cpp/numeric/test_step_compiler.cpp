/*
 * Checks that compiling time steps one after another with a kept StepCompiler gives the circuit
 * that compileAt gives for each step alone. The tests change the profiles of a model, build its
 * index maps, ask branchProfilesFixedOver whether the branch block can be kept, and then walk
 * through steps out of order and with repeats. Results are compared field by field, first by value
 * and then by raw bytes. The later tests cover copies of a compiler, steps that fail, and a single
 * step compiled on several threads, where both the circuit and the error must match the run on one
 * thread.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/worker_pool.h"
#include "model/area.h"
#include "model/battery.h"
#include "model/capacitor_bank.h"
#include "model/external_grid.h"
#include "model/hvdc_line.h"
#include "model/zone.h"
#include "model_fixtures.h"
#include "numeric/circuit_compiler.h"
#include "numeric/step_compiler.h"

namespace tarvik {
namespace {

using testing::ieee14Model;

// The dense profiles written out below hold four values, one for each step, so this number and
// those lists have to change together.
constexpr uint64_t kSteps = 4;

std::shared_ptr<Transformer2WFull> firstTransformer(HybridCircuit& grid) { return grid.getTransformers2wFull()[0]; }

// One change to a fresh model, the steps asked about, and the expected answer. The list of steps
// may be empty or name a step twice.
struct FixedCase {
  const char* what;
  std::function<void(HybridCircuit&)> change;
  std::vector<uint64_t> steps;
  bool fixed;
};

// The answer depends on the steps asked for and not on the whole profile: a profile may vary
// elsewhere and still count as fixed over the list. With no steps there is nothing to differ, so a
// changed resistance still gives true.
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
      {"control mode", [](HybridCircuit& g) { firstTransformer(g)->setControlModeAt(3, BranchControlModes::BranchVt); }, {0, 3}, false},
      {"voltage set point", [](HybridCircuit& g) { firstTransformer(g)->setVfsetAt(3, 1.02); }, {0, 3}, false},
      {"dense resistance equal at the steps asked", [](HybridCircuit& g) {
         // Steps 1, 2 and 2 read 0.2 each time, so the profile is fixed over them although steps 0
         // and 3 hold 0.1 and 0.3.
         g.getAcLines()[0]->setRValues(arma::vec{0.1, 0.2, 0.2, 0.3});
       }, {1, 2, 2}, true},
      {"dense resistance that varies at the steps asked", [](HybridCircuit& g) {
         g.getAcLines()[0]->setRValues(arma::vec{0.1, 0.2, 0.2, 0.3});
       }, {1, 3}, false},
      {"a step beyond a dense profile", [](HybridCircuit& g) {
         // Steps 0 and 1 both read 0.1, so it is step 7, past the four values, that turns the
         // answer to false. The check is expected to answer and not to throw.
         g.getAcLines()[0]->setRValues(arma::vec{0.1, 0.1, 0.2, 0.3});
       }, {0, 1, 7}, false},
  };
  for (const FixedCase& c : cases) {
    // The model is built anew for each case, so that one change does not carry over into the next.
    HybridCircuit grid = ieee14Model(kSteps);
    c.change(grid);
    EXPECT_EQ(branchProfilesFixedOver(grid, c.steps), c.fixed) << c.what;
  }
}

// The kept circuit of a worker equals, block by block, the step compiled on its own.
void expectSameCircuit(const NumericCircuit& a, const NumericCircuit& b, uint64_t t) {
  // A tolerance of zero asks for equal values but still takes -0.0 and 0.0 as the same; the
  // sameBits comparisons further down are stricter.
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
    // The tap module differs at step 1 and a line is out at step 2, so the branch block has to
    // change both in a value and in a status.
    if (vary_branches) {
      firstTransformer(grid)->setTapModuleAt(1, 1.05);
      grid.getAcLines()[4]->setActiveAt(2, 0);
    }
    // Step 1 comes back after step 3, so anything left over from a later step would show in the
    // comparison.
    const std::vector<uint64_t> steps = {0, 1, 2, 3, 1};
    const bool fixed = branchProfilesFixedOver(grid, steps);
    // The load, generator and capacitor changes above must not count against the branches; only
    // the two changes made under vary_branches do.
    EXPECT_EQ(fixed, !vary_branches);
    const BusIndexMap buses = buildBusIndexMap(grid);
    const UuidIndexMap areas = buildUuidIndexMap(grid.getAreas());
    const UuidIndexMap zones = buildUuidIndexMap(grid.getZones());
    StepCompiler compiler(grid, buses, areas, zones, fixed);
    // Zero stands for no step compiled yet and makes the first comparison of a fixed block be
    // skipped.
    uint64_t generation = 0;
    for (const uint64_t t : steps) {
      const NumericCircuit& kept = compiler.compile(t);
      // Compared within the loop, because the next call to compile works on the same kept circuit.
      expectSameCircuit(kept, compileAt(grid, t), t);
      // A kept branch block keeps its generation; a compiled one gets a new one.
      if (fixed && generation != 0) EXPECT_EQ(compiler.branchGeneration(), generation);
      // At the first step this compares with the starting zero, so a compiled block must not
      // report zero as its generation, the value that the check above takes for nothing compiled.
      if (!fixed) EXPECT_NE(compiler.branchGeneration(), generation);
      generation = compiler.branchGeneration();
    }
  }
}

// Bit for bit: -0.0 and 0.0 differ, a NaN equals the same NaN.
template <typename T>
bool sameBits(const arma::Col<T>& a, const arma::Col<T>& b) {
  // The lengths are compared first, so memcmp stays inside both arrays. Empty columns are equal
  // without calling it, as their memory pointer may be null.
  return a.n_elem == b.n_elem && (a.n_elem == 0 || std::memcmp(a.memptr(), b.memptr(), a.n_elem * sizeof(T)) == 0);
}
bool sameBits(const UwordSpMat& a, const UwordSpMat& b) {
  // Armadillo may hold element writes in a cache until the matrix is synchronised. The raw arrays
  // read below are up to date only after this call.
  a.sync();
  b.sync();
  const auto same = [](const arma::uword* x, const arma::uword* y, arma::uword n) {
    return n == 0 || std::memcmp(x, y, n * sizeof(arma::uword)) == 0;
  };
  // The dimensions and the number of non-zeros come first, so that the array comparisons stop
  // early on a mismatch and do not read past the shorter matrix. There is one more column pointer
  // than there are columns.
  return a.n_rows == b.n_rows && a.n_cols == b.n_cols && a.n_nonzero == b.n_nonzero &&
         same(a.col_ptrs, b.col_ptrs, a.n_cols + 1) && same(a.row_indices, b.row_indices, a.n_nonzero) &&
         same(a.values, b.values, a.n_nonzero);
}
template <typename T>
bool sameBits(const std::vector<T>& a, const std::vector<T>& b) {
  // Element equality is enough for names, identifiers and log lines. For a vector of doubles it
  // would take -0.0 and 0.0 as equal and a NaN as different from itself, unlike the overloads
  // above.
  return a == b;
}

// Expects variables named a, b and t where it is used, and puts the field name and t into the
// failure text.
#define EXPECT_SAME(field) EXPECT_TRUE(sameBits(a.field, b.field)) << #field << " at step " << t

// Compares what the injection families have in common. The fields that belong to one family are
// left to the caller.
void expectSameInjections(const InjectionData& a, const InjectionData& b, uint64_t t) {
  EXPECT_EQ(a.nelm, b.nelm) << t;
  EXPECT_SAME(names);
  EXPECT_SAME(uuids);
  EXPECT_SAME(active);
  EXPECT_SAME(C);
}

// Serves generators and batteries alike; the energy and efficiency fields that batteries add are
// compared in expectSameBits.
void expectSameUnits(const GeneratorData& a, const GeneratorData& b, uint64_t t) {
  expectSameInjections(a, b, t);
  EXPECT_SAME(original_idx);
  EXPECT_SAME(controllable);
  EXPECT_SAME(dispatchable);
  EXPECT_SAME(availability);
  EXPECT_SAME(Pmax);
  EXPECT_SAME(Pmin);
  EXPECT_SAME(installed_power);
  EXPECT_SAME(P);
  EXPECT_SAME(Q);
  EXPECT_SAME(vset);
  EXPECT_SAME(Qmin);
  EXPECT_SAME(Qmax);
  EXPECT_SAME(r);
  EXPECT_SAME(x);
  EXPECT_SAME(cost_a);
  EXPECT_SAME(cost_b);
  EXPECT_SAME(cost_c);
  EXPECT_SAME(ramp_up);
  EXPECT_SAME(min_time_off);
}

// Every block a worker refreshes, field by field and bit for bit.
void expectSameBits(const NumericCircuit& a, const NumericCircuit& b, uint64_t t) {
  // The t in the failure text is whatever the caller passes: a step in most tests, the number of
  // threads in the thread test.
  EXPECT_SAME(bus_data.original_indices);
  EXPECT_SAME(bus_data.names);
  EXPECT_SAME(bus_data.active);
  EXPECT_SAME(bus_data.v0);
  EXPECT_SAME(bus_data.vm_max);
  EXPECT_SAME(bus_data.Vnom);
  EXPECT_SAME(bus_data.types);
  EXPECT_SAME(bus_data.installed_power);
  EXPECT_SAME(bus_data.area_indices);
  EXPECT_SAME(branch_data.active);
  EXPECT_SAME(branch_data.r);
  EXPECT_SAME(branch_data.tap_module);
  EXPECT_SAME(hvdc_data.active);
  EXPECT_SAME(hvdc_data.Pset);
  EXPECT_SAME(hvdc_data.F);
  EXPECT_SAME(hvdc_data.Cf);
  expectSameInjections(a.load_data, b.load_data, t);
  EXPECT_SAME(load_data.original_indices);
  EXPECT_SAME(load_data.S);
  EXPECT_SAME(load_data.I);
  EXPECT_SAME(load_data.Y);
  EXPECT_SAME(load_data.cost);
  expectSameUnits(a.generator_data, b.generator_data, t);
  expectSameUnits(a.battery_data, b.battery_data, t);
  EXPECT_SAME(battery_data.Emax);
  EXPECT_SAME(battery_data.efficiency);
  expectSameInjections(a.shunt_data, b.shunt_data, t);
  EXPECT_SAME(shunt_data.original_indices);
  EXPECT_SAME(shunt_data.S);
  EXPECT_SAME(shunt_data.Bmin);
  EXPECT_SAME(shunt_data.Bmax);
  EXPECT_SAME(logger.lines);
  EXPECT_EQ(a.Sbase, b.Sbase) << t;
}

#undef EXPECT_SAME

// The IEEE 14-bus model with one device of every injection family and profiles that change the
// way a year of data does: dense values, sparse entries, a unit switched off or released, a load
// moving to another bus, a bus out of service.
HybridCircuit changingModel(uint64_t steps) {
  HybridCircuit grid = ieee14Model(steps);
  const auto& nodes = grid.getCalculationNodes();
  // With four steps the factors are 0.8, 0.933, 1.067 and 1.2, so the active power of load 2 runs
  // from 75.36 to 113.04 and differs at every step.
  arma::vec ramp = arma::linspace(0.8, 1.2, steps);
  grid.getLoads()[2]->setPValues(94.2 * ramp);
  grid.getLoads()[2]->setQValues(19.0 * ramp);
  grid.getLoads()[3]->setIPAt(2, 3.0);
  grid.getLoads()[4]->setYQAt(1, -0.5);
  grid.getLoads()[5]->setCost1At(3, 40.0);
  // The load stands at another bus at step 2 alone, so its incidence matrix C has to change for
  // that step and change back afterwards, not just its power.
  grid.getLoads()[6]->setCalcNodeAt(2, nodes[12]);
  grid.getLoads()[7]->setActiveAt(1, 0);
  grid.getGenerators()[1]->setPValues(40.0 * ramp);
  grid.getGenerators()[2]->setActiveAt(2, 0);
  grid.getGenerators()[3]->setControllableAt(1, 0);
  grid.getGenerators()[4]->setVsetAt(3, 1.05);
  grid.getGenerators()[4]->setCost2At(1, 0.01);
  grid.getGenerators()[1]->setNominalPower(80.0);
  grid.getCapacitors()[0]->setBAt(3, 10.0);
  grid.getCapacitors()[0]->setGAt(1, 0.5);
  nodes[13]->setActiveAt(3, 0);

  auto battery = testing::makeInjection<Battery>(steps, nodes[3]);
  // head can shorten the four values but not extend them, so this model takes at most four steps.
  battery->setPValues(arma::vec{-5.0, 0.0, 5.0, 10.0}.head(steps));
  battery->setAllVset(1.0);
  battery->setNominalPower(20.0);
  battery->setNominalEnergy(40.0);
  grid.addBattery(battery);
  auto bank = testing::makeInjection<CapacitorBank>(steps, nodes[4]);
  bank->setBInit(2.0);
  bank->setAdmittanceIncrementsAt(2, 3.0);
  grid.addCapacitorBank(bank);
  auto external = testing::makeInjection<ExternalGrid>(steps, nodes[5]);
  external->setPValues(arma::vec{1.0, 2.0, 3.0, 4.0}.head(steps));
  grid.addExternalGrid(external);
  return grid;
}

TEST(StepCompiler, RefreshedStepsAreTheStepsCompiledAloneBitForBit) {
  for (const bool vary_branches : {false, true}) {
    HybridCircuit grid = changingModel(kSteps);
    if (vary_branches) grid.getAcLines()[4]->setActiveAt(2, 0);
    grid.getCalculationNodes()[0]->setVaSet(-0.2);  // the slack's angle, set again at every refresh
    // The order goes forward, back and forward again and ends with one step twice in a row, so a
    // refresh must depend neither on the direction nor on the step before it.
    const std::vector<uint64_t> steps = {0, 1, 2, 3, 1, 0, 2, 2};
    const BusIndexMap buses = buildBusIndexMap(grid);
    const UuidIndexMap areas = buildUuidIndexMap(grid.getAreas());
    const UuidIndexMap zones = buildUuidIndexMap(grid.getZones());
    StepCompiler compiler(grid, buses, areas, zones, branchProfilesFixedOver(grid, steps));
    for (const uint64_t t : steps) {
      const NumericCircuit& kept = compiler.compile(t);
      expectSameBits(kept, compileAt(grid, t), t);
      // The angle must be set and not added: turning the voltage that is already there would give
      // -0.4 at the second step.
      EXPECT_DOUBLE_EQ(std::arg(kept.bus_data.v0[0]), -0.2) << t;
    }
  }
}

// Copies of a compiler go on from the step it compiled, each on its own: every step a copy
// compiles is the step compiled alone, whatever the other copies and the original compile.
TEST(StepCompiler, CopiesGoOnFromTheCompiledStepOnTheirOwn) {
  for (const bool vary_branches : {false, true}) {
    HybridCircuit grid = changingModel(kSteps);
    if (vary_branches) grid.getAcLines()[4]->setActiveAt(2, 0);
    const std::vector<uint64_t> steps = {0, 1, 2, 3};
    const BusIndexMap buses = buildBusIndexMap(grid);
    const UuidIndexMap areas = buildUuidIndexMap(grid.getAreas());
    const UuidIndexMap zones = buildUuidIndexMap(grid.getZones());
    StepCompiler first(grid, buses, areas, zones, branchProfilesFixedOver(grid, steps));
    StepCompiler unused_copy(first);  // of a compiler that has compiled nothing yet
    first.compile(2);
    // The original has compiled step 2 and prepared its refresh before it is copied, so both
    // copies start from that state.
    first.prepareRefresh();
    StepCompiler a(first);
    StepCompiler b(first);
    // Copy a compiles 3, 0, 2, 1 while copy b compiles 0, 3, 1, 2. The two stand at different
    // steps after every round, so a block shared between them and overwritten by one would show in
    // the other.
    for (const uint64_t t : {3, 0, 2, 1}) {
      expectSameBits(a.compile(t), compileAt(grid, t), t);
      expectSameBits(b.compile(3 - t), compileAt(grid, 3 - t), 3 - t);
      expectSameBits(unused_copy.compile(t), compileAt(grid, t), t);
    }
    // The original was last at step 2, and the work of the copies since then must not have moved
    // it.
    expectSameBits(first.compile(1), compileAt(grid, 1), 1);
  }
}

// A step that cannot be compiled fails as the step compiled alone does, and the steps after it
// are compiled as if it had never been asked for.
TEST(StepCompiler, AFailedStepFailsAsTheStepCompiledAlone) {
  HybridCircuit grid = changingModel(kSteps);
  // Step 2 fails on a value that is not finite and step 3, on the next line, on a generator
  // without a bus; steps 0 and 1 still compile.
  grid.getLoads()[2]->setPAt(2, std::numeric_limits<double>::quiet_NaN());
  grid.getGenerators()[1]->setCalcNodeAt(3, nullptr);
  const BusIndexMap buses = buildBusIndexMap(grid);
  const UuidIndexMap areas = buildUuidIndexMap(grid.getAreas());
  const UuidIndexMap zones = buildUuidIndexMap(grid.getZones());
  // The branch block can be declared fixed without asking, since changingModel varies loads,
  // units, shunts and a bus but no branch profile.
  StepCompiler compiler(grid, buses, areas, zones, true);
  // Turns the outcome into text, with "no error" for success, so that two runs can be compared as
  // strings.
  const auto message = [](const std::function<void()>& f) {
    try {
      f();
    } catch (const std::exception& e) {
      return std::string(e.what());
    }
    return std::string("no error");
  };
  // Both failing steps are followed at once by one that compiles (2 by 1, 3 by 0 and later by 1),
  // which shows whether a failure left something half refreshed behind.
  for (const uint64_t t : {0, 2, 1, 3, 0, 3, 1}) {
    const std::string alone = message([&] { compileAt(grid, t); });
    if (alone == "no error") {
      expectSameBits(compiler.compile(t), compileAt(grid, t), t);
    } else {
      EXPECT_EQ(message([&] { compiler.compile(t); }), alone) << t;
    }
  }
  // Ties the two failures to their intended causes; the loop alone would also pass if every step
  // compiled.
  EXPECT_NE(message([&] { compileAt(grid, 2); }).find("is not finite"), std::string::npos);
  EXPECT_NE(message([&] { compileAt(grid, 3); }).find("is not bus-branch ready"), std::string::npos);
}

// A chain of buses joined by lines and, two buses apart, by transformers (over 3,000 branches,
// enough to compile the branch block in parts), with a load at every bus, a unit at every tenth,
// a capacitor at every seventh, a battery and, when asked, an HVDC link.
HybridCircuit longChain(bool with_link) {
  // Gives 1,599 lines and 1,598 transformers, 3,197 branches in all. A much shorter chain would
  // fall under the 3,000 that the thread test asserts.
  constexpr int kBuses = 1600;
  HybridCircuit grid("", "chain", 1, 100.0, 50.0);
  std::vector<std::shared_ptr<CalculationNode>> nodes;
  for (int i = 0; i < kBuses; ++i) nodes.push_back(testing::makeNode(grid, "bus" + std::to_string(i)));
  nodes[0]->setSlack(true);
  for (int i = 0; i + 1 < kBuses; ++i) {
    auto line = testing::makeBranch<AcLine>(1, nodes[i], nodes[i + 1]);
    // The resistance grows along the chain, so each line has its own value and a row written to
    // the wrong place by one part would show.
    line->setAllR(0.01 + 1e-5 * i);
    line->setX(0.1);
    line->setB(0.02);
    grid.addAcLine(line);
  }
  for (int i = 0; i + 2 < kBuses; ++i) {
    auto transformer = testing::makeBranch<Transformer2WFull>(1, nodes[i], nodes[i + 2]);
    transformer->setR(0.002);
    transformer->setX(0.05 + 1e-5 * i);
    transformer->setVHigh(138.0);
    transformer->setVLow(138.0);
    // The tap module runs from 1.0 to 1.0049 and starts again every 50 transformers, while the
    // reactance above keeps growing.
    transformer->setAllTapModule(1.0 + 1e-4 * (i % 50));
    grid.addTransformers2wFul(transformer);
  }
  for (int i = 0; i < kBuses; ++i) {
    auto load = testing::makeInjection<Load>(1, nodes[i]);
    load->setAllP(1.0 + 0.01 * i);
    load->setAllQ(0.3);
    grid.addLoad(load);
    if (i % 10 == 0) {
      auto unit = testing::makeInjection<Generator>(1, nodes[i]);
      unit->setAllP(10.0);
      unit->setAllVset(1.0 + 1e-3 * (i % 30));
      unit->setAllControllable(1);
      unit->setNominalPower(20.0);
      grid.addGenerator(unit);
    }
    if (i % 7 == 0) {
      auto capacitor = testing::makeInjection<Capacitor>(1, nodes[i]);
      capacitor->setAllB(2.0);
      grid.addCapacitor(capacitor);
    }
  }
  auto battery = testing::makeInjection<Battery>(1, nodes[5]);
  battery->setAllVset(1.01);
  battery->setAllControllable(1);
  grid.addBattery(battery);
  if (with_link) grid.addHvdcLine(testing::makeBranch<HvdcLine>(1, nodes[3], nodes[1200]));
  return grid;
}

// Step 0 of the circuit compiled on the threads given.
NumericCircuit compiledOn(const HybridCircuit& grid, StepThreads threads) {
  // The index maps are built anew at each call, so a run on threads and the one it is compared
  // with share nothing but the grid.
  return compileTimeStep(grid, 0, buildBusIndexMap(grid), buildUuidIndexMap(grid.getAreas()),
                         buildUuidIndexMap(grid.getZones()), threads);
}

// With threads given to the step, the branch block is compiled in parts beside the other families:
// the circuit is the one compiled on one thread, bit for bit.
TEST(StepCompiler, AStepCompiledOnThreadsIsTheStepCompiledOnOne) {
  for (const bool with_link : {false, true}) {
    const HybridCircuit grid = longChain(with_link);
    // Guards the purpose of the test: with a shorter chain the branch block might be compiled in
    // one piece, and the comparison would show nothing about the parts.
    ASSERT_GT(grid.getCalculationBranchNumber(), 3000u);
    const NumericCircuit serial = compileAt(grid, 0);
    for (const uint64_t threads : {2, 3, 8}) expectSameBits(compiledOn(grid, StepThreads{threads}), serial, threads);
  }
}

// A step that fails on threads reports the error the step compiled on one thread reports: the
// first in family order, and within the branches the first in row order.
TEST(StepCompiler, AStepThatFailsOnThreadsFailsAsOnOne) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* what;
    std::function<void(HybridCircuit&)> spoil;
    const char* device;  // the name the error names
  };
  const std::vector<Case> cases = {
      {"two branches in different parts and a load",
       [&](HybridCircuit& g) {
         // The transformer, the line and the load all fail. The lines come before the transformers
         // in row order and the branches before the loads, so line20 must be named, even if the
         // part holding the transformer fails first in time.
         g.getTransformers2wFull()[1500]->setR(nan);
         g.getAcLines()[20]->setAllR(nan);
         g.getLoads()[3]->setAllP(nan);
       },
       "line20"},
      {"a branch in the last part and a load",
       [&](HybridCircuit& g) {
         // The branch still wins over the load, although it stands near the end of the branch
         // rows.
         g.getTransformers2wFull()[1500]->setR(nan);
         g.getLoads()[3]->setAllP(nan);
       },
       "transformer1500"},
      {"a load and a capacitor", [&](HybridCircuit& g) {
         g.getLoads()[30]->setAllP(nan);
         g.getCapacitors()[2]->setAllB(nan);
       }, "load30"},
      {"a unit and a capacitor", [&](HybridCircuit& g) {
         g.getGenerators()[4]->setAllP(nan);
         g.getCapacitors()[2]->setAllB(nan);
       }, "unit4"},
  };
  const auto message = [](const HybridCircuit& grid, StepThreads threads) {
    try {
      compiledOn(grid, threads);
    } catch (const std::exception& e) {
      return std::string(e.what());
    }
    return std::string("no error");
  };
  for (const bool with_link : {false, true}) {
    for (const Case& c : cases) {
      HybridCircuit grid = longChain(with_link);
      // Names carry the index of the device, so that the error text tells which one was reported.
      for (std::size_t i = 0; i < grid.getAcLines().size(); ++i)
        grid.getAcLines()[i]->setName("line" + std::to_string(i));
      for (std::size_t i = 0; i < grid.getTransformers2wFull().size(); ++i)
        grid.getTransformers2wFull()[i]->setName("transformer" + std::to_string(i));
      for (std::size_t i = 0; i < grid.getLoads().size(); ++i) grid.getLoads()[i]->setName("load" + std::to_string(i));
      for (std::size_t i = 0; i < grid.getGenerators().size(); ++i)
        grid.getGenerators()[i]->setName("unit" + std::to_string(i));
      c.spoil(grid);
      const std::string alone = message(grid, StepThreads{});
      // The reference text is checked on its own first; otherwise two runs that agree on the wrong
      // device, or on "no error", would pass.
      EXPECT_NE(alone.find(c.device), std::string::npos) << c.what << ": " << alone;
      EXPECT_EQ(message(grid, StepThreads{8}), alone) << c.what;
    }
  }
}

}  // namespace
}  // namespace tarvik
