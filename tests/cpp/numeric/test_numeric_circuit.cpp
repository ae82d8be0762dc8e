/*
 * Exercises a circuit that can be changed by UUID, restored, copied and cut down to a subset of
 * its buses. applyChange takes a property, a UUID and a value, prepares the searchers, finds the
 * element and keeps its former value in the change list of its block; revertAllChanges puts the
 * recorded values back and empties the lists. The slice tests follow how elements are kept or
 * dropped and how buses are renumbered. Most tests start from makeNumericCircuit and compare
 * exactly with an untouched copy, since a revert must not leave even a rounding difference.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "numeric/numeric_circuit.h"

namespace tarvik {

namespace {

// Four buses in a row, 0-1-2-3, an HVDC link 0-3, loads at buses 1 and 3, generators at 0 and 2,
// a battery at 2 and a shunt at 3. Every element has a UUID named after its block.
NumericCircuit makeNumericCircuit() {
  // The counts fix the size of every block, so the indices used below must stay within them. UUIDs
  // are filled in here because the searchers can find an element only by the UUID it had when they
  // were built.
  NumericCircuit nc(4, 3, 1, 2, 2, 1, 1, 100.0);
  for (uint64_t i = 0; i < 4; ++i) nc.bus_data.uuids[i] = "bus" + std::to_string(i);
  for (uint64_t i = 0; i < 3; ++i) {
    nc.branch_data.uuids[i] = "branch" + std::to_string(i);
    nc.branch_data.setCfValue(i, i, 1);
    nc.branch_data.setCtValue(i, i + 1, 1);
    nc.branch_data.setXAt(i, 0.1);
  }
  nc.hvdc_data.uuids[0] = "hvdc0";
  nc.hvdc_data.setCfValue(0, 0, 1);
  nc.hvdc_data.setCtValue(0, 3, 1);
  // The link's ends are held twice, in the connectivity and in F and T, and the two must name the
  // same buses.
  nc.hvdc_data.F[0] = 0;
  nc.hvdc_data.T[0] = 3;
  nc.hvdc_data.Pset[0] = 30.0;
  const uint64_t load_bus[] = {1, 3};
  for (uint64_t i = 0; i < 2; ++i) {
    nc.load_data.uuids[i] = "load" + std::to_string(i);
    nc.load_data.setConnectivityValue(load_bus[i], i, 1);
    // Gives load 0 the power (0.1, 0.7) and load 1 (1.1, 1.7). Such decimals have no exact binary
    // form, which makes rounding errors in a revert visible.
    nc.load_data.S[i] = {0.1 + i, 0.7 + i};
  }
  const uint64_t gen_bus[] = {0, 2};
  for (uint64_t i = 0; i < 2; ++i) {
    nc.generator_data.uuids[i] = "gen" + std::to_string(i);
    nc.generator_data.setConnectivityValue(gen_bus[i], i, 1);
    nc.generator_data.setPAt(i, 10.3 * (i + 1));
  }
  nc.battery_data.uuids[0] = "batt0";
  nc.battery_data.setConnectivityValue(2, 0, 1);
  nc.battery_data.setPAt(0, 5.0);
  nc.shunt_data.uuids[0] = "shunt0";
  nc.shunt_data.setConnectivityValue(3, 0, 1);
  nc.shunt_data.setYshAt(0, {0.01, 0.3});
  return nc;
}

// Every value that a change can touch, compared exactly.
void expectSameChangeableValues(const NumericCircuit& a, const NumericCircuit& b) {
  // Comparing with == instead of a tolerance is deliberate: a revert must give back the same bits.
  // Both circuits need equal element counts, as the comparison is element by element. Battery
  // power is not listed because percentage changes pass batteries by.
  EXPECT_TRUE(arma::all(a.bus_data.active == b.bus_data.active));
  EXPECT_TRUE(arma::all(a.branch_data.active == b.branch_data.active));
  EXPECT_TRUE(arma::all(a.hvdc_data.active == b.hvdc_data.active));
  EXPECT_TRUE(arma::all(a.load_data.active == b.load_data.active));
  EXPECT_TRUE(arma::all(a.generator_data.active == b.generator_data.active));
  EXPECT_TRUE(arma::all(a.battery_data.active == b.battery_data.active));
  EXPECT_TRUE(arma::all(a.shunt_data.active == b.shunt_data.active));
  EXPECT_TRUE(arma::all(a.hvdc_data.Pset == b.hvdc_data.Pset));
  EXPECT_TRUE(arma::all(a.generator_data.P == b.generator_data.P));
  EXPECT_TRUE(arma::all(a.load_data.S == b.load_data.S));
  EXPECT_TRUE(arma::all(a.shunt_data.S == b.shunt_data.S));
}

}  // namespace

TEST(NumericCircuit, EmptyCircuit) {
  NumericCircuit nc(0, 0, 0, 0, 0, 0, 0, 100.0);
  nc.initializeSearchers();
  // Ready means that the searchers have been built, not that they hold something: here the flag is
  // true while the bus searcher is empty.
  EXPECT_TRUE(nc.searchers_ready);
  EXPECT_TRUE(nc.bus_searcher.empty());
  // A UUID that no block knows is ignored without an exception and without a record.
  nc.applyChange("active", "anything", 0.0);
  EXPECT_TRUE(nc.branch_changes.empty());
  EXPECT_EQ(nc.getBusCount() + nc.getShuntCount(), 0u);
}

TEST(NumericCircuit, UnknownPropertyIsRefusedBeforeAnyChange) {
  NumericCircuit nc = makeNumericCircuit();
  // The name must match exactly, so a capital letter, a shortened name or a longer one is refused.
  for (const char* prop : {"Active", "activ", "percent", ""}) {
    try {
      nc.applyChange(prop, "branch0", 0.0);
      // Reached only if applyChange did not throw; it fails the test and leaves it at once.
      FAIL() << prop;
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "Unknown property in applyChange");
    }
  }
  EXPECT_TRUE(nc.branch_changes.empty());
  // The searchers are still unbuilt, which shows that the property name is checked before the
  // lookup is prepared.
  EXPECT_FALSE(nc.searchers_ready);
}

TEST(NumericCircuit, ActiveChangeReachesEveryBlockAndRevertsExactly) {
  // Pairs a UUID with a reader for the flag it should reach, so a change that lands in the wrong
  // block or position is noticed.
  const std::vector<std::pair<const char*, std::function<arma::uword(const NumericCircuit&)>>> cases{
      {"bus2", [](const NumericCircuit& nc) { return nc.bus_data.active[2]; }},
      {"branch1", [](const NumericCircuit& nc) { return nc.branch_data.active[1]; }},
      {"hvdc0", [](const NumericCircuit& nc) { return nc.hvdc_data.active[0]; }},
      {"load1", [](const NumericCircuit& nc) { return nc.load_data.active[1]; }},
      {"gen1", [](const NumericCircuit& nc) { return nc.generator_data.active[1]; }},
      {"batt0", [](const NumericCircuit& nc) { return nc.battery_data.active[0]; }},
      {"shunt0", [](const NumericCircuit& nc) { return nc.shunt_data.active[0]; }},
  };
  for (const auto& [uuid, read] : cases) {
    NumericCircuit nc = makeNumericCircuit();
    const NumericCircuit before = nc;
    nc.applyChange("active", uuid, 0.0);
    EXPECT_EQ(read(nc), 0u) << uuid;
    // The fraction is cut off, so 2.7 is stored as 2, and the state is kept as a number rather
    // than reduced to 0 or 1. This is also the second change of the same element, so the revert
    // has to reach back past the 0 to the original state.
    nc.applyChange("active", uuid, 2.7);
    EXPECT_EQ(read(nc), 2u) << uuid;
    nc.revertAllChanges();
    expectSameChangeableValues(nc, before);
  }
}

TEST(NumericCircuit, BranchWinsOverBusWithTheSameUuid) {
  NumericCircuit nc = makeNumericCircuit();
  // Must happen before the first applyChange, which builds the lookup from the UUIDs. With the
  // name in two blocks, the branch is taken and the search ends there, leaving the bus in service.
  nc.bus_data.uuids[0] = "branch0";
  nc.applyChange("active", "branch0", 0.0);
  EXPECT_EQ(nc.branch_data.active[0], 0u);
  EXPECT_EQ(nc.bus_data.active[0], 1u);
}

TEST(NumericCircuit, InvalidActiveValuesAreRefused) {
  NumericCircuit nc = makeNumericCircuit();
  // The last value is 2^64, the first one too large for a 64-bit unsigned state. -0.5 is refused
  // although cutting off its fraction would give 0, and NaN needs care because its ordered
  // comparisons are false. Converting such values without a check would be undefined or give a
  // wrong state.
  for (double bad : {-1.0, -0.5, std::nan(""), std::numeric_limits<double>::infinity(), 18446744073709551616.0}) {
    EXPECT_THROW(nc.applyChange("active", "branch0", bad), std::invalid_argument) << bad;
  }
  // A refused value must leave no record behind, so validation has to come before recording.
  EXPECT_TRUE(nc.branch_changes.empty());
  EXPECT_EQ(nc.branch_data.active[0], 1u);
  nc.applyChange("active", "branch0", 9223372036854775808.0);  // 2^63 converts as unsigned
  EXPECT_EQ(nc.branch_data.active[0], 9223372036854775808ull);
}

TEST(NumericCircuit, StateAboveDoublePrecisionIsRestoredExactly) {
  NumericCircuit nc = makeNumericCircuit();
  // A double has 53 significant bits, so near 2^60 its neighbours are 256 apart and the added 1
  // would be lost. The old state therefore has to be recorded as an integer. It is set directly
  // because applyChange takes its value as a double.
  const arma::uword odd_state = (arma::uword{1} << 60) + 1;  // not representable as a double
  nc.branch_data.setActiveAt(0, odd_state);
  nc.applyChange("active", "branch0", 0.0);
  nc.revertAllChanges();
  EXPECT_EQ(nc.branch_data.active[0], odd_state);
}

TEST(NumericCircuit, PercentageScalesTheRightMemberAndRevertsExactly) {
  struct Case {
    const char* uuid;
    double perc;
  };
  // 30 * 1.1 / 1.1 and 1.7 * 0.33 / 0.33 do not give back the first value in floating point: a
  // revert that divides instead of restoring the recorded value fails here.
  for (const Case& c : {Case{"gen0", 50.0}, Case{"gen1", 33.0}, Case{"hvdc0", 110.0}, Case{"load1", 33.0},
                        Case{"shunt0", 0.0}, Case{"load0", 0.0}, Case{"gen0", 0.0}}) {
    NumericCircuit nc = makeNumericCircuit();
    const NumericCircuit before = nc;
    nc.applyChange("perc", c.uuid, c.perc);
    // The factor is formed first and then multiplied, and the checks below are exact, so
    // applyChange has to round in the same order. For gen0 at 50 percent that is 10.3 * 0.5 =
    // 5.15.
    const double f = c.perc / 100.0;
    const std::string uuid = c.uuid;
    if (uuid == "gen0") EXPECT_EQ(nc.generator_data.P[0], before.generator_data.P[0] * f);
    // Scaling the second generator must leave the first one alone, which catches a wrong position
    // within the right block.
    if (uuid == "gen1") EXPECT_EQ(nc.generator_data.P[0], before.generator_data.P[0]);
    if (uuid == "load0") EXPECT_EQ(nc.load_data.S[0], std::complex<double>(0.0, 0.0));
    if (uuid == "hvdc0") EXPECT_EQ(nc.hvdc_data.Pset[0], before.hvdc_data.Pset[0] * f);
    if (uuid == "load1") EXPECT_EQ(nc.load_data.S[1], before.load_data.S[1] * f);
    if (uuid == "shunt0") EXPECT_EQ(nc.shunt_data.S[0], std::complex<double>(0.0, 0.0));
    nc.revertAllChanges();
    expectSameChangeableValues(nc, before);
  }
}

TEST(NumericCircuit, PercentageIgnoresBranchesBusesAndBatteries) {
  NumericCircuit nc = makeNumericCircuit();
  const NumericCircuit before = nc;
  // These UUIDs are accepted silently although nothing is scaled: three name elements without a
  // percentage change, and the last matches no element.
  for (const char* uuid : {"branch0", "bus1", "batt0", "nobody"}) nc.applyChange("perc", uuid, 50.0);
  expectSameChangeableValues(nc, before);
  EXPECT_TRUE(nc.battery_changes.empty() && nc.branch_changes.empty() && nc.bus_changes.empty());
}

TEST(NumericCircuit, RepeatedChangesOfOneElementRevertToTheFirstValue) {
  NumericCircuit nc = makeNumericCircuit();
  nc.applyChange("active", "branch1", 0.0);
  // This returns the branch to its first state by way of a second change, so two changes of one
  // element are pending. Whatever is recorded for them, the value from before the first must win.
  nc.applyChange("active", "branch1", 1.0);
  nc.applyChange("perc", "gen0", 50.0);
  nc.applyChange("perc", "gen0", 50.0);
  nc.revertAllChanges();
  EXPECT_EQ(nc.branch_data.active[1], 1u);
  EXPECT_EQ(nc.generator_data.P[0], 10.3);
  // A second revert finds the lists empty and leaves the values as they are.
  nc.revertAllChanges();
  EXPECT_EQ(nc.branch_data.active[1], 1u);
  EXPECT_TRUE(nc.branch_changes.empty() && nc.generator_changes.empty());
}

TEST(NumericCircuit, ContingencyLoopRestoresTheCircuitEachTime) {
  NumericCircuit nc = makeNumericCircuit();
  const NumericCircuit reference = nc;
  // The same circuit goes through five outages without being rebuilt. An inexact revert of the
  // load, raised to 120 percent in each pass, would show up against the reference, as would a
  // record left over from an earlier pass.
  for (const char* uuid : {"branch0", "branch1", "branch2", "hvdc0", "gen1"}) {
    nc.applyChange("active", uuid, 0.0);
    nc.applyChange("perc", "load0", 120.0);
    nc.revertAllChanges();
    expectSameChangeableValues(nc, reference);
  }
}

TEST(NumericCircuit, CopyCarriesChangesAndRevertsIndependently) {
  NumericCircuit nc = makeNumericCircuit();
  nc.applyChange("active", "gen1", 0.0);
  NumericCircuit copy = nc.copy();
  // The copy takes over the pending record along with the changed state; without it, the copy
  // could not find its way back to the original values.
  EXPECT_EQ(copy.generator_changes.size(), 1u);
  EXPECT_TRUE(copy.searchers_ready);
  copy.revertAllChanges();
  EXPECT_EQ(copy.generator_data.active[1], 1u);
  // Reverting the copy must not reach the source, whose generator stays out of service with its
  // own record still pending.
  EXPECT_EQ(nc.generator_data.active[1], 0u);
  copy.applyChange("perc", "load0", 50.0);
  EXPECT_EQ(nc.load_data.S[0], makeNumericCircuit().load_data.S[0]);
}

TEST(NumericCircuit, SliceOfAllBusesKeepsEverything) {
  NumericCircuit nc = makeNumericCircuit();
  // Searchers and a log line are put in place first, so that their absence from the slice further
  // down means something.
  nc.initializeSearchers();
  nc.logger.lines.push_back("kept out of slices");
  const NumericCircuit all = nc.slice(arma::uvec{0, 1, 2, 3});
  EXPECT_EQ(all.getBranchCount(), 3u);
  EXPECT_EQ(all.getHvdcCount(), 1u);
  EXPECT_EQ(all.getLoadCount(), 2u);
  EXPECT_EQ(all.getGeneratorCount(), 2u);
  EXPECT_EQ(all.getBatteryCount(), 1u);
  EXPECT_EQ(all.getShuntCount(), 1u);
  EXPECT_TRUE(arma::all(all.bus_data.original_indices == arma::uvec({0, 1, 2, 3})));
  EXPECT_TRUE(arma::all(all.branch_data.original_indices == arma::uvec({0, 1, 2})));
  EXPECT_FALSE(all.searchers_ready);
  EXPECT_TRUE(all.logger.lines.empty());
  EXPECT_EQ(all.Sbase, 100.0);
  // Element-wise comparison is possible because the slice kept the full count in each block, as
  // checked above.
  expectSameChangeableValues(all, nc);
}

// slicesToItself must agree with counting what each block would keep. An element is dropped when
// it is out of service or lacks a bus, and a bus whose original index differs from its position
// would be renumbered by a slice.
TEST(NumericCircuit, SlicesToItselfOnlyWhenTheSliceWouldKeepEverything) {
  const arma::uvec all{0, 1, 2, 3};
  const std::vector<std::pair<const char*, std::function<void(NumericCircuit&)>>> cases = {
      {"as built", [](NumericCircuit&) {}},
      {"a branch out of service", [](NumericCircuit& nc) { nc.branch_data.active[1] = 0; }},
      {"a branch without its to end", [](NumericCircuit& nc) { nc.branch_data.setCtValue(2, 3, 0); }},
      {"a link out of service", [](NumericCircuit& nc) { nc.hvdc_data.active[0] = 0; }},
      {"a link without its from end", [](NumericCircuit& nc) { nc.hvdc_data.setCfValue(0, 0, 0); }},
      {"a load out of service", [](NumericCircuit& nc) { nc.load_data.active[1] = 0; }},
      {"a generator at no bus", [](NumericCircuit& nc) { nc.generator_data.setConnectivityValue(2, 1, 0); }},
      {"a battery out of service", [](NumericCircuit& nc) { nc.battery_data.active[0] = 0; }},
      {"a shunt at no bus", [](NumericCircuit& nc) { nc.shunt_data.setConnectivityValue(3, 0, 0); }},
      {"a bus out of its place", [](NumericCircuit& nc) { nc.bus_data.original_indices[2] = 7; }},
  };
  for (const auto& [name, change] : cases) {
    SCOPED_TRACE(name);
    NumericCircuit nc = makeNumericCircuit();
    change(nc);
    // What a slice of every bus keeps, counted the slow way.
    const bool keeps_all =
        nc.branch_data.getIslandIndices(all).n_elem == nc.getBranchCount() &&
        nc.hvdc_data.getIslandIndices(all).n_elem == nc.getHvdcCount() &&
        nc.load_data.getIslandIndices(all).n_elem == nc.getLoadCount() &&
        nc.generator_data.getIslandIndices(all).n_elem == nc.getGeneratorCount() &&
        nc.battery_data.getIslandIndices(all).n_elem == nc.getBatteryCount() &&
        nc.shunt_data.getIslandIndices(all).n_elem == nc.getShuntCount() &&
        arma::all(nc.bus_data.original_indices == all);
    EXPECT_EQ(nc.slicesToItself(all), keeps_all);
    // Pins the expected answer by name as well, so the test would still fail if the method and the
    // slow count were wrong together.
    EXPECT_EQ(nc.slicesToItself(all), std::string(name) == "as built");
  }
  // A list that leaves out a bus cannot reproduce the circuit, even when nothing is out of
  // service.
  EXPECT_FALSE(makeNumericCircuit().slicesToItself(arma::uvec{0, 1, 2}));
}

TEST(NumericCircuit, SliceKeepsOnlyActiveElementsInsideTheBuses) {
  NumericCircuit nc = makeNumericCircuit();
  nc.applyChange("active", "gen0", 0.0);
  // Leaving out bus 0 moves the others down by one: 1, 2, 3 become 0, 1, 2. Branch 1 from 1 to 2
  // thus becomes 0 to 1, while original_indices still gives its old position. Branch 0 is dropped
  // because one of its ends is bus 0.
  const NumericCircuit part = nc.slice(arma::uvec{1, 2, 3});
  EXPECT_TRUE(arma::all(part.branch_data.original_indices == arma::uvec({1, 2})));
  EXPECT_EQ(part.getHvdcCount(), 0u);  // the link reaches bus 0, outside
  EXPECT_EQ(part.getGeneratorCount(), 1u);
  EXPECT_TRUE(arma::all(part.generator_data.original_idx == arma::uvec({1})));
  EXPECT_EQ(part.generator_data.get_calc_node_indices()[0], 1u);  // bus 2 is the second kept bus
  EXPECT_TRUE(arma::all(part.load_data.original_indices == arma::uvec({0, 1})));
  // The loads at old buses 1 and 3 now sit at 0 and 2.
  EXPECT_TRUE(arma::all(part.load_data.get_calc_node_indices() == arma::uvec({0, 2})));
  EXPECT_TRUE(arma::all(part.branch_data.getF() == arma::uvec({0, 1})));
  EXPECT_TRUE(arma::all(part.branch_data.getT() == arma::uvec({1, 2})));
  EXPECT_EQ(part.shunt_data.C.n_rows, 3u);
  EXPECT_EQ(part.battery_data.nelm, 1u);
  // Four buses are numbered 0 to 3, so 4 is the first index that has to be refused.
  EXPECT_THROW(nc.slice(arma::uvec{4}), std::runtime_error);
}

}  // namespace tarvik
