/*
 * Checks the per-element data blocks for buses, branches, loads, generators, batteries, shunts and
 * HVDC links: their starting columns, bounds checks, slices and derived columns. A test builds a
 * small block from its counts, changes entries through setters or directly in the public columns,
 * and reads them back, often through a slice. Slices take element positions first and, for blocks
 * attached to buses, bus positions second; the order of the bus positions gives the new bus
 * numbers. A single position out of range is refused with std::out_of_range, a whole column of
 * another length with std::runtime_error.
 */
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <stdexcept>
#include <string>

#include "model/enums.h"
#include "numeric/branch_data.h"
#include "numeric/bus_data.h"
#include "numeric/generator_data.h"
#include "numeric/hvdc_data.h"
#include "numeric/load_data.h"
#include "numeric/shunt_data.h"

namespace tarvik {

namespace {

// T is deduced from both arguments, so a plain 1 against a uword column, or a braced complex
// value, needs T spelled out at the call. The comparison is exact, which suits values that are
// stored and not computed.
template <typename T>
bool allEqual(const arma::Col<T>& column, T value) {
  return arma::all(column == value);
}

}  // namespace

TEST(BusData, Defaults) {
  const BusData bus(3);
  EXPECT_EQ(bus.nelm, 3u);
  // Without indices given to the constructor, each bus gets its own position as its original
  // index.
  EXPECT_TRUE(arma::all(bus.original_indices == arma::uvec({0, 1, 2})));
  EXPECT_TRUE(allEqual<arma::uword>(bus.active, 1));
  EXPECT_TRUE(allEqual<std::complex<double>>(bus.v0, {1.0, 0.0}));
  EXPECT_TRUE(allEqual(bus.vm_max, 1.1));
  EXPECT_TRUE(allEqual(bus.vm_min, 0.9));
  EXPECT_TRUE(allEqual(bus.va_max, 6.28));
  EXPECT_TRUE(allEqual(bus.va_min, -6.28));
  EXPECT_TRUE(allEqual(bus.Vnom, 0.0));
  EXPECT_TRUE(allEqual(bus.installed_power, 0.0));
  // The default is the largest uword and not 0, so it cannot be confused with position 0.
  EXPECT_TRUE(allEqual<arma::uword>(bus.area_indices, std::numeric_limits<arma::uword>::max()));
  EXPECT_TRUE(allEqual<arma::uword>(bus.zone_indices, std::numeric_limits<arma::uword>::max()));
  EXPECT_EQ(bus.types, std::vector<BusType>(3, BusType::PQ));
  EXPECT_EQ(bus.names.size(), 3u);
  // An empty selection from an empty block is valid input and gives another empty block.
  EXPECT_EQ(BusData(0).slice(arma::uvec()).nelm, 0u);
}

// The positions {2, 0} are out of ascending order on purpose: element 0 of the slice must come
// from bus 2, element 1 from bus 0.
TEST(BusData, SliceKeepsOrderAndRecordsPositions) {
  BusData bus(3);
  for (uint64_t i = 0; i < 3; ++i) {
    bus.setNamesAt(i, "b" + std::to_string(i));
    bus.setV0At(i, {1.0 + 0.01 * i, 0.0});
    bus.uuids[i] = "u" + std::to_string(i);
  }
  bus.setTypesAt(2, BusType::VD);
  // The 40 must not show up in the slice: original_indices there are positions in the block that
  // was cut, here {2, 0}, and not the indices that block held itself.
  bus.setOriginalIdxAt(2, 40);
  const BusData cut = bus.slice(arma::uvec{2, 0});
  EXPECT_TRUE(arma::all(cut.original_indices == arma::uvec({2, 0})));
  EXPECT_EQ(cut.names, (std::vector<std::string>{"b2", "b0"}));
  // Bus 2 was given 1.0 + 0.01 * 2 = 1.02 and now sits at position 0.
  EXPECT_EQ(cut.getV0At(0), std::complex<double>(1.02, 0.0));
  EXPECT_EQ(cut.getTypesAt(0), BusType::VD);
  EXPECT_EQ(cut.uuids, (std::vector<std::string>{"", ""}));
  EXPECT_THROW(bus.slice(arma::uvec{3}), std::out_of_range);
}

TEST(BusData, FindOriginalIndexAndTypeNames) {
  // Index 5 occurs twice, at positions 0 and 2; the search reports the first.
  BusData bus(3, arma::uvec{5, 7, 5});
  EXPECT_EQ(bus.findOriginalIndex(5), std::make_pair(true, uint64_t{0}));
  // A miss also carries position 0, so callers must test the flag before they use the position.
  EXPECT_EQ(bus.findOriginalIndex(6), std::make_pair(false, uint64_t{0}));
  bus.setTypesAt(1, BusType::PV);
  EXPECT_EQ(bus.getTypeNames(), (std::vector<std::string>{"PQ", "PV", "PQ"}));
  // The cast makes a value that has no type name. The setter stores it without complaint, and the
  // error comes only when the names are asked for.
  bus.setTypesAt(1, static_cast<BusType>(6));
  EXPECT_THROW(bus.getTypeNames(), std::runtime_error);
}

TEST(BusData, PerBusAccessIsBoundsChecked) {
  BusData bus(2);
  EXPECT_THROW(bus.getActiveAt(2), std::out_of_range);
  EXPECT_THROW(bus.setActiveAt(2, 0), std::out_of_range);
  EXPECT_THROW(bus.setNamesAt(5, "x"), std::out_of_range);
  // Three entries for two buses are refused before anything is written, which the next check
  // confirms: both flags are still 1.
  EXPECT_THROW(bus.setActive(arma::uvec{1, 0, 1}), std::runtime_error);
  EXPECT_TRUE(allEqual<arma::uword>(bus.active, 1));
  // The flag is stored as given, not reduced to 0 or 1, so code that compares it with 1 would
  // treat 7 differently from code that tests for nonzero.
  bus.setActiveAt(0, 7);
  EXPECT_EQ(bus.getActiveAt(0), 7u);
}

TEST(BranchData, Defaults) {
  // Two branches and three buses: connectivity has a row per branch and a column per bus.
  const BranchData branch(2, 3);
  EXPECT_EQ(branch.getCf().n_rows, 2u);
  EXPECT_EQ(branch.getCf().n_cols, 3u);
  // Both counts are unsigned, so a sum of 0 means that each matrix is empty.
  EXPECT_EQ(branch.getCf().n_nonzero + branch.getCt().n_nonzero, 0u);
  // Looping over pointers to the columns keeps the check to one line; a failure does not say which
  // column it was.
  for (const arma::vec* ones : {&branch.vtap_f, &branch.vtap_t, &branch.tap_module, &branch.tap_module_min,
                                &branch.tap_module_max, &branch.k})
    EXPECT_TRUE(allEqual(*ones, 1.0));
  for (const arma::vec* zeros : {&branch.rates, &branch.r, &branch.x2, &branch.b0, &branch.tap_angle,
                                 &branch.beq_max, &branch.Pfset, &branch.overload_cost, &branch.k_droop})
    EXPECT_TRUE(allEqual(*zeros, 0.0));
  for (const arma::uvec* flags : {&branch.active, &branch.monitored, &branch.contingency_enabled})
    EXPECT_TRUE(allEqual<arma::uword>(*flags, 1));
  EXPECT_EQ(branch.control_modes, std::vector<BranchControlModes>(2, BranchControlModes::Fixed));
}

// A write to the matrix also updates F, but a write to F does not reach the matrix. Code that
// moves a branch end must therefore go through setCfValue or setCtValue if it needs both.
TEST(BranchData, ConnectivitySettersKeepFAndTInStep) {
  BranchData branch(2, 3);
  branch.setCfValue(0, 2, 1);
  EXPECT_EQ(branch.getCf()(0, 2), 1u);
  EXPECT_EQ(branch.getFAt(0), 2u);
  branch.setFAt(0, 1);
  EXPECT_EQ(branch.getFAt(0), 1u);
  // F now says bus 1 while Cf still has its entry at bus 2.
  EXPECT_EQ(branch.getCf()(0, 2), 1u);
  // Writing 0 removes the stored entry instead of keeping an explicit zero, so n_nonzero still
  // counts real connections.
  branch.setCfValue(0, 2, 0);
  EXPECT_EQ(branch.getCf().n_nonzero, 0u);
  // A negative value is refused with a different exception from a bad position, and no entry is
  // left behind.
  EXPECT_THROW(branch.setCtValue(0, 1, -1), std::invalid_argument);
  EXPECT_EQ(branch.getCt().n_nonzero, 0u);
  // First the branch, then the bus is one past its end: valid rows are 0 and 1, valid columns 0 to
  // 2.
  EXPECT_THROW(branch.setCtValue(2, 1, 1), std::out_of_range);
  EXPECT_THROW(branch.setCtValue(0, 3, 1), std::out_of_range);
  EXPECT_THROW(branch.setFAt(0, 3), std::out_of_range);
  EXPECT_THROW(branch.setRAt(2, 0.1), std::out_of_range);
}

TEST(BranchData, ActiveCopyEmptiesInactiveRows) {
  BranchData branch(2, 3);
  branch.setCfValue(0, 0, 1);
  branch.setCtValue(0, 1, 1);
  branch.setCfValue(1, 1, 1);
  branch.setCtValue(1, 2, 1);
  // Only branch 1 is switched off; branch 0 acts as the control.
  branch.setActiveAt(1, 0);
  const ConnectivityMatrices active = branch.getActiveConnectivity();
  // The shape stays 2 by 3, so row numbers still equal branch positions after the inactive row is
  // emptied.
  EXPECT_EQ(active.Cf.n_rows, 2u);
  EXPECT_EQ(active.Cf.n_cols, 3u);
  EXPECT_EQ(active.Cf(0, 0), 1u);
  EXPECT_EQ(active.Cf(1, 1), 0u);
  EXPECT_EQ(active.Ct(1, 2), 0u);
  // F and T keep the ends of both branches, the inactive one included; only the matrices are
  // masked.
  EXPECT_TRUE(arma::all(active.F == arma::uvec({0, 1})));
  EXPECT_TRUE(arma::all(active.T == arma::uvec({1, 2})));
}

TEST(BranchData, ComputedColumns) {
  BranchData branch(3, 2);
  branch.contingency_enabled = arma::uvec{0, 1, 1};
  // The first list holds the enabled branches, the second maps each branch to its place in that
  // list. With flags {0, 1, 1}, branch 2 is at place 1. Branch 0 also reads 0 although it is not
  // listed, so the flag has to be checked before the place is used.
  const auto [positions, place] = branch.getContingencyIndices();
  EXPECT_EQ(positions, (std::vector<uint64_t>{1, 2}));
  EXPECT_EQ(place, (std::vector<uint64_t>{0, 0, 1}));
  branch.monitored = arma::uvec{1, 0, 1};
  EXPECT_TRUE(arma::all(branch.getMonitoredIndices() == arma::uvec({0, 2})));
  branch.setXAt(0, 0.1);
  // With no resistance the admittance is 1 / (0.1j) = -10j.
  EXPECT_NEAR(std::abs(branch.getSeriesAdmittance()[0] - std::complex<double>(0.0, -10.0)), 0.0, 1e-12);
  branch.setTapModuleAt(1, 1.05);
  branch.setTapAngleAt(1, 0.1);
  // The tap is module and angle in polar form, with the angle in radians.
  EXPECT_NEAR(std::abs(branch.getComplexTap()[1] - std::polar(1.05, 0.1)), 0.0, 1e-15);
}

TEST(BranchData, SliceRenumbersBusesAndCopiesColumns) {
  BranchData branch(2, 4);
  branch.setCfValue(0, 0, 1);
  branch.setCtValue(0, 1, 1);
  branch.setCfValue(1, 2, 1);
  branch.setCtValue(1, 3, 1);
  branch.setRAt(1, 0.25);
  branch.setNameAt(1, "line");
  branch.control_modes[1] = BranchControlModes::BranchPf;
  branch.tap_module_max[1] = 1.1;
  // Buses {2, 3} become 0 and 1, so branch 1, which ran from 2 to 3, runs from 0 to 1 in the
  // slice.
  const BranchData cut = branch.slice(arma::uvec{1}, arma::uvec{2, 3});
  EXPECT_EQ(cut.nelm, 1u);
  EXPECT_TRUE(arma::all(cut.original_indices == arma::uvec({1})));
  EXPECT_EQ(cut.getCf()(0, 0), 1u);
  EXPECT_EQ(cut.getCt()(0, 1), 1u);
  // F and T must be renumbered along with the matrices; the old values 2 and 3 would lie outside
  // the two buses left.
  EXPECT_EQ(cut.getFAt(0), 0u);
  EXPECT_EQ(cut.getTAt(0), 1u);
  EXPECT_EQ(cut.r[0], 0.25);
  EXPECT_EQ(cut.tap_module_max[0], 1.1);
  EXPECT_EQ(cut.names[0], "line");
  EXPECT_EQ(cut.control_modes[0], BranchControlModes::BranchPf);
}

TEST(LoadData, SettersAndSlice) {
  LoadData load(2, 3);
  // The arguments are bus, then load: here C has buses as rows, the opposite of the branch
  // matrices.
  load.setConnectivityValue(2, 1, 1);
  // Load 0 was never connected and still reports bus 0, the same answer as a load that is really
  // at bus 0.
  EXPECT_TRUE(arma::all(load.get_calc_node_indices() == arma::uvec({0, 2})));
  // Q is written before P to show that each setter replaces only its own part of S: 5 and then 1
  // give 1 + 5j.
  load.setQ(arma::vec{5.0, 6.0});
  load.setP(arma::vec{1.0, 2.0});
  EXPECT_EQ(load.S[0], std::complex<double>(1.0, 5.0));
  EXPECT_EQ(load.S[1], std::complex<double>(2.0, 6.0));
  EXPECT_THROW(load.setP(arma::vec{1.0, 2.0, 3.0}), std::runtime_error);
  // The refused write left S as it was.
  EXPECT_EQ(load.S[1], std::complex<double>(2.0, 6.0));
  load.setPAt(0, 5.0);
  EXPECT_TRUE(arma::approx_equal(load.getQ(), arma::vec({5.0, 6.0}), "absdiff", 0.0));
  EXPECT_THROW(load.setPAt(2, 1.0), std::out_of_range);
  // Bus 3 is past the three buses; in the next call load 2 is past the two loads.
  EXPECT_THROW(load.setConnectivityValue(3, 0, 1), std::out_of_range);
  EXPECT_THROW(load.setConnectivityValue(0, 2, 1), std::out_of_range);
  load.I[1] = {0.5, 0.1};
  load.Y[1] = {0.2, 0.3};
  load.cost[1] = 7.0;
  const LoadData cut = load.slice(arma::uvec{1}, arma::uvec{1, 2});
  EXPECT_EQ(cut.S[0], std::complex<double>(2.0, 6.0));
  EXPECT_EQ(cut.I[0], std::complex<double>(0.5, 0.1));
  EXPECT_EQ(cut.Y[0], std::complex<double>(0.2, 0.3));
  EXPECT_EQ(cut.cost[0], 7.0);
  EXPECT_EQ(cut.C.n_rows, 2u);
  // Bus 2 is second in {1, 2}, so the connection moves to row 1, and load 1 moves to column 0.
  EXPECT_EQ(cut.C(1, 0), 1u);
}

TEST(GeneratorData, DefaultsAndCost) {
  GeneratorData gen(1, 1);
  EXPECT_EQ(gen.cost_b[0], 1.0);
  EXPECT_EQ(gen.vset[0], 1.0);
  EXPECT_EQ(gen.availability[0], 1.0);
  EXPECT_EQ(gen.ramp_up[0], 1e20);
  EXPECT_EQ(gen.ramp_down[0], 1e20);
  EXPECT_EQ(gen.startup_cost[0], 1.0);
  EXPECT_EQ(gen.controllable[0], 0u);
  EXPECT_EQ(gen.getDispatchableAt(0), 1u);
  // One sum covers five columns that start at 0.
  EXPECT_EQ(gen.P[0] + gen.Pmax[0] + gen.Qmin[0] + gen.cost_a[0] + gen.min_time_on[0], 0.0);
  gen.cost_a[0] = 0.01;
  gen.cost_b[0] = 20.0;
  gen.cost_c[0] = 100.0;
  // 100 + 20 * 50 + 0.01 * 50^2 = 100 + 1000 + 25 = 1125.
  EXPECT_DOUBLE_EQ(gen.getCost(arma::vec{50.0}, false)[0], 1125.0);
  // With the flag set the result is cost per unit of power, 1125 / 50 = 22.5, and not the slope of
  // the curve, which would be 21.
  EXPECT_DOUBLE_EQ(gen.getCost(arma::vec{50.0}, true)[0], 22.5);
  EXPECT_DOUBLE_EQ(gen.getCost(arma::vec{0.0}, false)[0], 100.0);
  // At zero power there is nothing to divide by; the result is then cost_b, 20.
  EXPECT_DOUBLE_EQ(gen.getCost(arma::vec{0.0}, true)[0], 20.0);
}

TEST(GeneratorData, SequenceAdmittance) {
  GeneratorData gen(2, 1);
  gen.x0 = arma::vec{0.5, 0.5};
  gen.setActiveAt(1, 0);
  const arma::cx_vec y0 = gen.getSequenceAdmittance(0);
  // 1 / (0.5j) = -2j for the active unit; the inactive one must give exactly zero although it has
  // the same reactance.
  EXPECT_NEAR(std::abs(y0[0] - std::complex<double>(0.0, -2.0)), 0.0, 1e-15);
  EXPECT_EQ(y0[1], std::complex<double>(0.0, 0.0));
  // The two values just outside the accepted range 0 to 2.
  for (int bad : {-1, 3}) {
    try {
      gen.getSequenceAdmittance(bad);
      FAIL();
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "Sequence must be 0, 1, 2");
    }
  }
}

TEST(GeneratorData, WholeColumnWritesNeedOneEntryPerElement) {
  GeneratorData gen(2, 1);
  // Both too many and too few entries are tried, so a check against only one side would not pass.
  EXPECT_THROW(gen.setP(arma::vec{1.0, 2.0, 3.0}), std::runtime_error);
  EXPECT_THROW(gen.setVset(arma::vec{1.0}), std::runtime_error);
  EXPECT_THROW(gen.setActive(arma::uvec{1}), std::runtime_error);
  // A refused write must not resize or partly fill the column.
  EXPECT_TRUE(allEqual(gen.P, 0.0));
  gen.setQ(arma::vec{3.0, 4.0});
  EXPECT_EQ(gen.Q[1], 4.0);
}

// A battery slice has to carry its own energy columns as well as the ones it shares with
// generators. Each column gets a different value, so that a mix-up such as efficiency for
// charge_efficiency shows.
TEST(BatteryData, SliceKeepsEnergyAndGeneratorColumns) {
  BatteryData batt(2, 3);
  EXPECT_TRUE(allEqual(batt.efficiency, 1.0));
  EXPECT_TRUE(allEqual(batt.Emax, 0.0));
  EXPECT_TRUE(allEqual(batt.cost_b, 1.0));
  batt.setConnectivityValue(2, 1, 1);
  batt.Emax[1] = 40.0;
  batt.Emin[1] = 4.0;
  batt.efficiency[1] = 0.9;
  batt.charge_efficiency[1] = 0.7;
  batt.setPmaxAt(1, 20.0);
  batt.setNameAt(1, "store");
  const BatteryData cut = batt.slice(arma::uvec{1}, arma::uvec{2});
  EXPECT_EQ(cut.Emax[0], 40.0);
  EXPECT_EQ(cut.Emin[0], 4.0);
  EXPECT_EQ(cut.efficiency[0], 0.9);
  EXPECT_EQ(cut.charge_efficiency[0], 0.7);
  EXPECT_EQ(cut.Pmax[0], 20.0);
  EXPECT_EQ(cut.names[0], "store");
  // Here the positions are kept in original_idx, not in original_indices as for buses and
  // branches.
  EXPECT_TRUE(arma::all(cut.original_idx == arma::uvec({1})));
  EXPECT_EQ(cut.C(0, 0), 1u);
}

TEST(ShuntData, DefaultsAndSlice) {
  ShuntData shunt(2, 2);
  EXPECT_TRUE(allEqual(shunt.Bmin, -9999.0));
  EXPECT_TRUE(allEqual(shunt.Bmax, 9999.0));
  EXPECT_TRUE(allEqual<arma::uword>(shunt.controllable, 0));
  EXPECT_TRUE(allEqual<arma::uword>(shunt.active, 1));
  shunt.setQ(arma::vec{1.0, 2.0});
  // setQ writes the imaginary part; the real part stays at 0.
  EXPECT_EQ(shunt.S[1], std::complex<double>(0.0, 2.0));
  EXPECT_THROW(shunt.setQ(arma::vec{1.0}), std::runtime_error);
  // This replaces both parts of S[1], so the 2.0 written before is gone.
  shunt.setYshAt(1, {0.1, 0.5});
  shunt.controllable[1] = 1;
  shunt.Bmax[1] = 3.0;
  shunt.setConnectivityValue(1, 1, 1);
  const ShuntData cut = shunt.slice(arma::uvec{1}, arma::uvec{1});
  EXPECT_EQ(cut.S[0], std::complex<double>(0.1, 0.5));
  EXPECT_EQ(cut.controllable[0], 1u);
  EXPECT_EQ(cut.Bmax[0], 3.0);
  // With a single active shunt at the single bus left, the bus value equals the shunt's own.
  EXPECT_EQ(cut.getYbus()[0], std::complex<double>(0.1, 0.5));
}

TEST(HvdcData, DefaultsAndConnectivity) {
  HvdcData hvdc(1, 3);
  EXPECT_EQ(hvdc.vset_f[0], 1.0);
  EXPECT_EQ(hvdc.vset_t[0], 1.0);
  EXPECT_EQ(hvdc.Vnf[0], 1.0);
  EXPECT_EQ(hvdc.Vnt[0], 1.0);
  EXPECT_EQ(hvdc.dispatchable[0], 1u);
  EXPECT_EQ(hvdc.Qmax_t[0], 0.0);
  EXPECT_EQ(static_cast<int>(hvdc.control_mode[0]), 0);
  hvdc.setQmaxFAt(0, 5.0);
  // For HVDC links this fills Cf alone: F still reads 0 below, unlike for branches. Code that
  // reads F must have it written separately.
  hvdc.setCfValue(0, 2, 1);
  // The limit lands at bus 2, so the sum per bus follows Cf and not F.
  EXPECT_TRUE(arma::approx_equal(hvdc.Qmax_bus_f(), arma::vec({0.0, 0.0, 5.0}), "absdiff", 0.0));
  EXPECT_EQ(hvdc.getFAt(0), 0u);
  hvdc.setActiveAt(0, 0);
  // An inactive link adds no limit, yet the result still has one entry per bus.
  EXPECT_TRUE(arma::approx_equal(hvdc.Qmax_bus_f(), arma::vec(3, arma::fill::zeros), "absdiff", 0.0));
  EXPECT_THROW(hvdc.setCtValue(0, 1, -1), std::invalid_argument);
  EXPECT_THROW(hvdc.setRateAt(1, 5.0), std::out_of_range);
}

TEST(HvdcData, SliceRenumbersEnds) {
  HvdcData hvdc(1, 8);
  hvdc.setCfValue(0, 4, 1);
  hvdc.setCtValue(0, 7, 1);
  hvdc.Vnt[0] = 320.0;
  hvdc.control_mode[0] = HvdcControlMode::HvdcControlAngleDroop;
  const HvdcData cut = hvdc.slice(arma::uvec{0}, arma::uvec{4, 7});
  EXPECT_EQ(cut.nbus, 2u);
  // Neither F nor T was written in the full block; the slice derives them from its connectivity,
  // with buses 4 and 7 as 0 and 1.
  EXPECT_EQ(cut.F[0], 0u);
  EXPECT_EQ(cut.T[0], 1u);
  EXPECT_EQ(cut.Cf(0, 0), 1u);
  EXPECT_EQ(cut.Ct(0, 1), 1u);
  EXPECT_EQ(cut.Vnt[0], 320.0);
  EXPECT_EQ(cut.control_mode[0], HvdcControlMode::HvdcControlAngleDroop);
}

// The number of original indices must match the number of elements, and this holds for an empty
// block too. The blocks that take a bus count get 2 buses, the length of the list, so a comparison
// with the wrong count would let them through and fail here.
TEST(DataBlocks, OriginalIndicesOfAnotherCountNameTheBlockAndBothCounts) {
  const arma::uvec two{0, 1};
  const struct {
    std::function<void()> build;
    const char* text;
  } cases[] = {
      {[&] { BusData(3, two); }, "BusData: 2 original indices for 3 elements"},
      {[&] { BranchData(1, 2, two); }, "BranchData: 2 original indices for 1 elements"},
      {[&] { LoadData(3, 2, two); }, "LoadData: 2 original indices for 3 elements"},
      {[&] { ShuntData(0, 2, two); }, "ShuntData: 2 original indices for 0 elements"},
      {[&] { GeneratorData(4, 2, two); }, "GeneratorData: 2 original indices for 4 elements"},
      {[&] { HvdcData(3, 2, two); }, "HvdcData: 2 original indices for 3 elements"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    ::testing::internal::CaptureStdout();
    // A missing exception is recorded with ADD_FAILURE, which does not leave the test, so the
    // capture of stdout is still ended below.
    try {
      c.build();
      ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), c.text);
    }
    // The same text is also printed, followed by a newline, before the exception reaches the
    // caller.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), std::string(c.text) + "\n");
  }
  EXPECT_NO_THROW(BusData(2, two));
}

}  // namespace tarvik
