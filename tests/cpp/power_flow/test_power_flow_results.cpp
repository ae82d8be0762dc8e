/*
 * Checks the container that collects power flow results, with one row per requested step and one
 * column per bus, branch or HVDC link. A step's row is started, each island's results are
 * scattered into its own columns, and the statistics per island then decide convergence and error
 * for the row. Rows can be written directly or gathered in a row block, which has to be flushed
 * before its rows are read. The last tests hold both ways to the same values, the final one with
 * several threads filling separate rows.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "power_flow/power_flow_results.h"

namespace tarvik {

namespace {

// Each entry stands for one solver run on the same island, so two entries mean a second attempt.
// The other lists are padded to the length of converged; norm_f is taken as given and should have
// that length too.
SimulationStats statsOf(std::vector<bool> converged, std::vector<double> norm_f) {
  SimulationStats s;
  s.converged = converged;
  s.norm_f = norm_f;
  s.nbus.assign(converged.size(), 1);
  s.nbranch.assign(converged.size(), 1);
  s.iterations.assign(converged.size(), 1);
  s.elapsed.assign(converged.size(), 0.0);
  s.solver.assign(converged.size(), SolverType::NR);
  return s;
}

// Voltages, powers and flows grow with the position, so a value put in the wrong column is
// noticed. Losses come out as 1+0i for each branch, since (5+k) - (4+k) = 1. The loading is
// negative on purpose, to show where its sign is kept and where it is dropped.
NumericPowerFlowResults islandResults(arma::uword nbus, arma::uword nbr) {
  NumericPowerFlowResults r(nbus, nbr);
  for (arma::uword k = 0; k < nbus; ++k) {
    r.V[k] = {1.0 + k, 0.1};
    r.Scalc[k] = {10.0 * (k + 1), -1.0};
    r.bus_types[k] = k == 0 ? BusType::VD : BusType::PQ;
  }
  for (arma::uword k = 0; k < nbr; ++k) {
    r.Sf[k] = {5.0 + k, 1.0};
    r.St[k] = {-4.0 - k, -1.0};
    r.Losses[k] = r.Sf[k] + r.St[k];
    r.Loading[k] = -0.5;
    r.tap_module[k] = 1.0;
  }
  return r;
}

}  // namespace

// The row count comes from the time indices, which are stored as given: 7200 before 0 is not
// sorted. Names start as empty strings, one per column, so tables can be made before names are
// set.
TEST(PowerFlowResults, SizedForEveryRequestedStepAndZero) {
  const PowerFlowResults r(4, 3, 2, arma::uvec{7200, 0});
  EXPECT_EQ(r.voltage.n_rows, 2u);
  EXPECT_EQ(r.voltage.n_cols, 4u);
  EXPECT_EQ(r.Sf.n_cols, 3u);
  EXPECT_EQ(r.hvdc_Pf.n_cols, 2u);
  EXPECT_TRUE(arma::all(arma::vectorise(arma::abs(r.Scalc)) == 0.0));
  EXPECT_EQ(r.F.n_elem, 3u);
  EXPECT_EQ(r.hvdc_T.n_elem, 2u);
  EXPECT_TRUE(arma::all(r.time_indices == arma::uvec{7200, 0}));
  EXPECT_EQ(r.bus_names, std::vector<std::string>(4));
  EXPECT_EQ(r.stats.size(), 2u);
}

// With no links the four empty vectors match the zero columns and there is nothing to store, but
// the row number is still checked: row 2 of two rows throws.
TEST(PowerFlowResults, HvdcRowsOfAGridWithoutHvdcLinesAreLeftAlone) {
  PowerFlowResults r(2, 1, 0, arma::uvec{0, 1});
  const arma::vec none;
  EXPECT_NO_THROW(r.setHvdcResultsAt(1, none, none, none, none));
  EXPECT_EQ(r.hvdc_Pf.n_rows, 2u);
  EXPECT_EQ(r.hvdc_Pf.n_cols, 0u);
  EXPECT_THROW(r.setHvdcResultsAt(2, none, none, none, none), std::exception);
}

TEST(PowerFlowResults, NameListsMustMatchTheColumns) {
  PowerFlowResults r(2, 1, 0, arma::uvec{0});
  r.setBusNames({"a", "b"});
  EXPECT_EQ(r.bus_names, (std::vector<std::string>{"a", "b"}));
  // A refused list must leave the earlier names in place, which the last line of this test
  // confirms.
  EXPECT_THROW(r.setBusNames({"a"}), std::runtime_error);
  EXPECT_THROW(r.setBranchNames({}), std::runtime_error);
  EXPECT_THROW(r.setHvdcNames({"x"}), std::runtime_error);
  EXPECT_EQ(r.bus_names, (std::vector<std::string>{"a", "b"}));
}

// Island position k goes to the column at entry k of the index lists: bus 1 of the island lands in
// column 7 and branch 1 in column 0. The 9+9i marks cells that must survive, both the other buses
// of row 1 and the whole of row 0. Buses outside the island keep the Disabled type set when the
// row was started.
TEST(PowerFlowResults, IslandResultsLandAtTheirOwnColumnsOnly) {
  PowerFlowResults r(10, 6, 0, arma::uvec{0, 3600});
  r.initBusTypesAt(1, 10);
  r.voltage.fill(arma::cx_double(9.0, 9.0));
  const NumericPowerFlowResults island = islandResults(2, 2);
  r.applyIslandResults(island, arma::uvec{3, 7}, arma::uvec{5, 0}, 1);
  for (arma::uword j = 0; j < 10; ++j) {
    const bool written = j == 3 || j == 7;
    EXPECT_EQ(r.voltage(1, j) == arma::cx_double(9.0, 9.0), !written) << j;
    EXPECT_EQ(r.voltage(0, j), arma::cx_double(9.0, 9.0));
  }
  EXPECT_EQ(r.voltage(1, 7), island.V[1]);
  EXPECT_EQ(r.Scalc(1, 3), island.Scalc[0]);
  EXPECT_EQ(r.bus_types[1][3], BusType::VD);
  EXPECT_EQ(r.bus_types[1][7], BusType::PQ);
  EXPECT_EQ(r.bus_types[1][0], BusType::Disabled);
  EXPECT_EQ(r.Sf(1, 5), island.Sf[0]);
  EXPECT_EQ(r.St(1, 0), island.St[1]);
  EXPECT_EQ(r.Loading(1, 0), -0.5);
  EXPECT_EQ(r.Sf(0, 5), arma::cx_double(0.0, 0.0));
}

// Dropping one bus type leaves one type for two bus indices. The voltages have the right length,
// so they stay zero only if all lengths are checked before anything is written.
TEST(PowerFlowResults, MismatchedIslandResultsLeaveTheRowUntouched) {
  PowerFlowResults r(4, 2, 0, arma::uvec{0});
  r.initBusTypesAt(0, 4);
  NumericPowerFlowResults island = islandResults(2, 1);
  island.bus_types.pop_back();
  try {
    r.applyIslandResults(island, arma::uvec{0, 1}, arma::uvec{0}, 0);
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "indices array size ir biggest than subarray size");
  }
  EXPECT_TRUE(arma::all(arma::vectorise(arma::abs(r.voltage)) == 0.0));
  // Positions beyond the circuit are refused too.
  EXPECT_THROW(r.applyIslandResults(islandResults(2, 1), arma::uvec{0, 4}, arma::uvec{0}, 0), std::out_of_range);
  EXPECT_THROW(r.applyIslandResults(islandResults(2, 1), arma::uvec{0, 1}, arma::uvec{0}, 1), std::out_of_range);
}

// A row converges when each of its islands does, and its error is the worst among the islands. A
// failed first attempt is forgiven if the later run converges: row 0 gives max(1e-9, 1e-7),
// without the 0.5. Row 1 fails through its second island and reports 0.25. A row with no islands
// counts as converged with error 0, while an island without any run counts as failed with error
// 1e20.
TEST(PowerFlowResults, ConvergenceAndErrorPerRow) {
  PowerFlowResults r(1, 0, 0, arma::uvec{0, 1, 2, 3});
  r.initStatsAt(0, 2);
  r.setStatsAt(0, 0, statsOf({false, true}, {0.5, 1e-9}));
  r.setStatsAt(0, 1, statsOf({true}, {1e-7}));
  r.initStatsAt(1, 2);
  r.setStatsAt(1, 0, statsOf({true}, {1e-9}));
  r.setStatsAt(1, 1, statsOf({false, false}, {0.5, 0.25}));
  r.initStatsAt(2, 0);
  r.initStatsAt(3, 1);  // an island whose statistics hold no run

  EXPECT_EQ(r.getConverged(), (std::vector<bool>{true, false, true, false}));
  EXPECT_DOUBLE_EQ(r.getMaxErrorAt(0), 1e-7);
  EXPECT_DOUBLE_EQ(r.getMaxErrorAt(1), 0.25);
  EXPECT_DOUBLE_EQ(r.getMaxErrorAt(2), 0.0);
  EXPECT_DOUBLE_EQ(r.getMaxErrorAt(3), 1e20);
  EXPECT_EQ(r.getError().n_elem, 4u);
  EXPECT_EQ(r.stats[0][1].island_idx, 1u);  // each record knows its island's position
  EXPECT_EQ(r.stats[0][0].island_idx, 0u);
}

// Valid rows are 0 and 1. The accessors have to check the row themselves, and the exception text
// is matched exactly.
TEST(PowerFlowResults, RowsBeyondTheLastAreRefused) {
  const PowerFlowResults r(2, 1, 1, arma::uvec{0, 1});
  try {
    r.convergedAt(2);
    FAIL() << "no error";
  } catch (const std::out_of_range& e) {
    EXPECT_STREQ(e.what(), "invalid vector subscript");
  }
  EXPECT_THROW(r.getMaxErrorAt(2), std::out_of_range);
  EXPECT_THROW(r.getBusesTableAt(2), std::out_of_range);
  EXPECT_THROW(r.getBranchesTableAt(5), std::out_of_range);
  EXPECT_THROW(r.getHvdcTable(2), std::out_of_range);
  EXPECT_THROW(r.getVoltageAt(2), std::out_of_range);
  EXPECT_THROW(r.getPqPvBusesAt(2), std::out_of_range);
}

// Row 0 does not exist here either, yet the tables return their header line instead of throwing,
// unlike a bad row of results that do have rows.
TEST(PowerFlowResults, ZeroStepsHaveNoRowsAndHeaderOnlyTables) {
  const PowerFlowResults r(3, 2, 1, arma::uvec());
  EXPECT_TRUE(r.getConverged().empty());
  EXPECT_EQ(r.getError().n_elem, 0u);
  EXPECT_EQ(r.getBusesTableAt(0).rowCount(), 1u);
  EXPECT_EQ(r.getBranchesTableAt(0).rowCount(), 1u);
  EXPECT_EQ(r.getHvdcTable(0).rowCount(), 1u);
}

// Sizes are compared without sign, but the chosen end is returned as stored, sign and reactive
// part included. Branch 0 takes -6 over 5 and branch 2 takes -7 over 6.5. In branch 1 the active
// flows 6 and -6 are equal in size, so the to end is taken.
TEST(PowerFlowResults, LargerEndFlowWithTiesToTheToEnd) {
  PowerFlowResults r(1, 3, 0, arma::uvec{0});
  r.Sf(0, 0) = {5.0, -1.0};
  r.St(0, 0) = {-6.0, 2.0};
  r.Sf(0, 1) = {6.0, 0.0};
  r.St(0, 1) = {-6.0, 1.0};
  r.Sf(0, 2) = {-7.0, 0.0};
  r.St(0, 2) = {6.5, 0.0};
  const arma::cx_mat m = r.getSbranchMax();
  EXPECT_EQ(m(0, 0), arma::cx_double(-6.0, 2.0));
  EXPECT_EQ(m(0, 1), arma::cx_double(-6.0, 1.0));
  EXPECT_EQ(m(0, 2), arma::cx_double(-7.0, 0.0));
}

// Each case shortens one vector, and the message names that vector, so the four checks can be told
// apart.
TEST(PowerFlowResults, HvdcColumnsMustMatchTheLinks) {
  PowerFlowResults r(1, 0, 2, arma::uvec{0});
  const arma::vec two{1.0, 2.0};
  const arma::vec one{1.0};
  struct Case {
    arma::vec Pf, Pt, losses, loading;
    const char* message;
  };
  const std::vector<Case> cases = {
      {one, two, two, two, "hvdc_Pf.n_cols == Pf.n_elem"},
      {two, one, two, two, "hvdc_Pt.n_cols == Pt.n_elem"},
      {two, two, one, two, "hvdc_losses.n_cols == losses.n_elem"},
      {two, two, two, one, "hvdc_loading.n_cols == loading.n_elem"},
  };
  for (const Case& c : cases) {
    try {
      r.setHvdcResultsAt(0, c.Pf, c.Pt, c.losses, c.loading);
      FAIL() << "no error";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
  // The last case fails only on the loading, with a valid Pf passed in. Zeros here show that
  // nothing is stored until all four lengths have been checked.
  EXPECT_TRUE(arma::all(arma::vectorise(r.hvdc_Pf) == 0.0));
  r.setHvdcResultsAt(0, two, -two, 0.5 * two, 2.0 * two);
  EXPECT_DOUBLE_EQ(r.hvdc_Pt(0, 1), -2.0);
  EXPECT_DOUBLE_EQ(r.hvdc_loading(0, 0), 2.0);
}

TEST(PowerFlowResults, TablesShowTheStoredValuesOfTheirRow) {
  PowerFlowResults r(2, 1, 1, arma::uvec{0, 1});
  r.setBusNames({"North", "South"});
  r.setBranchNames({"Line"});
  r.setHvdcNames({"Link"});
  r.initBusTypesAt(1, 2);
  // Only row 1 is filled, so a table that read the wrong row would show zeros.
  r.applyIslandResults(islandResults(2, 1), arma::uvec{0, 1}, arma::uvec{0}, 1);
  r.setHvdcResultsAt(1, arma::vec{12.5}, arma::vec{-12.0}, arma::vec{0.5}, arma::vec{25.0});

  const Table buses = r.getBusesTableAt(1);
  ASSERT_EQ(buses.rowCount(), 3u);
  EXPECT_EQ(buses.row(0), (std::vector<std::string>{"i", "Name", "Type", "Vm (p.u.)", "Va (rad)", "Va (deg)",
                                                    "P (MW)", "Q (MVAr)"}));
  // The voltage 1+0.1i has magnitude sqrt(1.01) = 1.004988 and angle atan(0.1) = 0.099669 rad, or
  // 5.710593 degrees.
  EXPECT_EQ(buses.row(1), (std::vector<std::string>{"0", "North", "VD", "1.004988", "0.099669", "5.710593",
                                                    "10.000000", "-1.000000"}));
  EXPECT_EQ(buses.row(2)[2], "PQ");
  const Table branches = r.getBranchesTableAt(1);
  ASSERT_EQ(branches.rowCount(), 2u);
  // The stored loading of -0.5 is shown as 0.500000, without its sign and not as a percentage.
  EXPECT_EQ(branches.row(1), (std::vector<std::string>{"0", "Line", "5.000000", "1.000000", "-4.000000",
                                                       "-1.000000", "0.500000", "1.000000", "1.000000",
                                                       "0.000000", "0.000000"}));
  // The table puts loading before losses, the reverse of the argument order of setHvdcResultsAt:
  // 25 comes before 0.5.
  EXPECT_EQ(r.getHvdcTable(1).row(1),
            (std::vector<std::string>{"0", "Link", "12.500000", "-12.000000", "25.000000", "0.500000"}));
  // Row 0 was never started: its buses read as disabled.
  EXPECT_EQ(r.getBusesTableAt(0).row(1)[2], "disabled");
}

// PV and PQ buses come back in one list in ascending bus order, not grouped by type. A disabled
// bus is in neither list.
TEST(PowerFlowResults, BusClassesOfARow) {
  PowerFlowResults r(4, 0, 0, arma::uvec{0});
  r.initBusTypesAt(0, 4);
  r.bus_types[0] = {BusType::PV, BusType::VD, BusType::Disabled, BusType::PQ};
  EXPECT_TRUE(arma::all(r.getPqPvBusesAt(0) == arma::uvec{0, 3}));
  EXPECT_TRUE(arma::all(r.getVdBusesAt(0) == arma::uvec{1}));
  // A purely imaginary voltage exposes a conjugating transpose, which would turn a row into a
  // column with -1i here.
  r.voltage(0, 2) = {0.0, 1.0};
  EXPECT_EQ(r.getVoltageAt(0)[2], arma::cx_double(0.0, 1.0));  // not conjugated
}

// The matrices are handed over together with their sizes, so the source reports zero elements
// instead of keeping its old dimensions.
TEST(PowerFlowResults, MovingLeavesTheSourceEmpty) {
  PowerFlowResults a(3, 2, 1, arma::uvec{0, 1});
  a.setBusNames({"a", "b", "c"});
  PowerFlowResults b(std::move(a));
  EXPECT_EQ(b.voltage.n_cols, 3u);
  EXPECT_EQ(b.bus_names.size(), 3u);
  EXPECT_EQ(a.voltage.n_elem, 0u);  // NOLINT(bugprone-use-after-move)
}

// Rows gathered by a row block and stored together equal the rows written island by island: whole
// and partial islands, a row without islands, rows that do not follow each other, more rows than
// the block holds at once.
TEST(PowerFlowResults, ARowBlockStoresWhatApplyingTheIslandsWrites) {
  // The sizes are small enough for the islands to be written out by hand, with twelve rows so that
  // the block has to store some before the final flush.
  const arma::uword nbus = 4;
  const arma::uword nbr = 3;
  const arma::uword nrows = 12;
  struct Island {
    arma::uvec buses;
    arma::uvec branches;
  };
  const arma::uvec all_buses = {0, 1, 2, 3};
  const arma::uvec all_branches = {0, 1, 2};
  // Per row in the order written: its row and its islands.
  const std::vector<std::pair<arma::uword, std::vector<Island>>> rows = {
      {0, {{all_buses, all_branches}}},
      {1, {{arma::uvec{0, 2}, arma::uvec{1}}, {arma::uvec{1, 3}, arma::uvec{2}}}},
      {2, {}},
      {3, {{all_buses, all_branches}}},
      {7, {{arma::uvec{1, 2}, arma::uvec{0}}}},
      {8, {{all_buses, all_branches}}},
      {9, {{all_buses, all_branches}}},
      {10, {{all_buses, all_branches}}},
      {11, {{all_buses, all_branches}}},
      {4, {{all_buses, all_branches}}},
      {5, {}},
      {6, {{arma::uvec{3}, arma::uvec{}}}},
  };
  PowerFlowResults direct(nbus, nbr, 0, arma::regspace<arma::uvec>(0, nrows - 1));
  // Both objects start with the same zeros, but only this one is then filled with old values.
  // Branch 0 of row 1 belongs to no island, so its 9+9i must become 0 to match the direct result.
  PowerFlowResults gathered(nbus, nbr, 0, arma::regspace<arma::uvec>(0, nrows - 1));
  // Yesterday's values in the gathered rows: a row block must not leave any of them.
  gathered.voltage.fill(arma::cx_double(9.0, 9.0));
  gathered.Sf.fill(arma::cx_double(9.0, 9.0));
  gathered.Beq.fill(9.0);
  PowerFlowResults::RowBlock block(gathered);
  // The factor grows with each island, so two rows with the same islands still hold different
  // voltages, flows and Beq, and a swapped row is noticed.
  double scale = 1.0;
  for (const auto& [row, islands] : rows) {
    // A row is begun even if it has no islands: that is what replaces its old values with zeros.
    block.begin(row);
    for (const Island& island : islands) {
      NumericPowerFlowResults r = islandResults(island.buses.n_elem, island.branches.n_elem);
      r.V *= scale;
      r.Sf *= scale;
      r.Beq.fill(scale);
      scale += 1.0;
      direct.applyIslandResults(r, island.buses, island.branches, row);
      block.applyIsland(r, island.buses, island.branches);
      // The row in progress can be read before it is stored. The check runs after each island, so
      // after the first one of row 1, buses 1 and 3 must still read zero.
      EXPECT_TRUE(arma::approx_equal(block.voltage(), direct.getVoltageAt(row), "absdiff", 0.0)) << row;
    }
    // The block still held the voltages of the row before, which must not leak into an empty one.
    if (islands.empty()) EXPECT_TRUE(arma::all(block.voltage() == arma::cx_double(0.0, 0.0)));
  }
  // The last rows may still be waiting in the block, so the matrices are compared only after this
  // call.
  block.flush();
  for (const auto& [a, b] : {std::pair{&direct.voltage, &gathered.voltage}, {&direct.Scalc, &gathered.Scalc},
                             {&direct.Sf, &gathered.Sf}, {&direct.St, &gathered.St}, {&direct.Losses, &gathered.Losses}})
    EXPECT_TRUE(arma::approx_equal(*a, *b, "absdiff", 0.0));
  for (const auto& [a, b] : {std::pair{&direct.Loading, &gathered.Loading}, {&direct.tap_module, &gathered.tap_module},
                             {&direct.tap_angle, &gathered.tap_angle}, {&direct.Beq, &gathered.Beq}})
    EXPECT_TRUE(arma::approx_equal(*a, *b, "absdiff", 0.0));
  EXPECT_EQ(direct.bus_types, gathered.bus_types);

  // The checks of applyIslandResults, before anything is gathered.
  block.begin(0);
  // Two bus results against four indices fail on length; bus 4 and row 12 each lie one past the
  // end.
  EXPECT_THROW(block.applyIsland(islandResults(2, 1), all_buses, all_branches), std::runtime_error);
  EXPECT_THROW(block.applyIsland(islandResults(1, 0), arma::uvec{4}, arma::uvec{}), std::out_of_range);
  EXPECT_THROW(block.begin(nrows), std::out_of_range);
}

// Results large enough that their pages are faulted in on the threads before the writers start,
// written by four writers at once, rows interleaved in runs of three: every value lands.
TEST(PowerFlowResults, LargeResultsWrittenByRowBlocksOnThreadsHoldEveryRow) {
  const arma::uword nbus = 1000;
  const arma::uword nbr = 4000;
  // A row takes 32 bytes per bus (two complex values) and 80 per branch (three complex and four
  // real values), so 352,000 bytes, and 64 rows come to about 22.5 MB.
  const arma::uword nrows = 64;  // about 23 MB of bus and branch matrices
  const unsigned writers = 4;
  // This start mode fits because each row is begun by exactly one block, so no cell depends on
  // what it held at first.
  PowerFlowResults results(nbus, nbr, 0, arma::regspace<arma::uvec>(0, nrows - 1), writers,
                           PowerFlowResults::Start::WrittenByRowBlocks);
  const arma::uvec buses = arma::regspace<arma::uvec>(0, nbus - 1);
  const arma::uvec branches = arma::regspace<arma::uvec>(0, nbr - 1);
  // The values follow from the row number alone, so the check can rebuild what a writer stored.
  // Voltage, Sf and Beq differ from row to row and reveal a row that landed elsewhere.
  const auto valuesOf = [&](arma::uword row) {
    NumericPowerFlowResults r = islandResults(nbus, nbr);
    r.V += arma::cx_double(static_cast<double>(row), 0.0);
    r.Sf += arma::cx_double(0.0, static_cast<double>(row));
    r.Beq.fill(static_cast<double>(row));
    return r;
  };
  std::vector<std::thread> threads;
  for (unsigned w = 0; w < writers; ++w) {
    // The writer number is captured by value because the loop changes it while the threads run.
    // Each thread has its own block, and only the results are shared.
    threads.emplace_back([&, w] {
      PowerFlowResults::RowBlock block(results);
      for (arma::uword row = 0; row < nrows; ++row) {
        // Writer 0 takes rows 0 to 2, 12 to 14 and so on, writer 1 rows 3 to 5. No row has two
        // writers, which is what lets them work without a lock. Row 63 is a run of one, since 64
        // is not a multiple of three.
        if ((row / 3) % writers != w) continue;
        block.begin(row);
        block.applyIsland(valuesOf(row), buses, branches);
      }
      // Each writer stores its remaining rows itself, before its block goes out of scope.
      block.flush();
    });
  }
  // Reading starts only after all writers have finished. The join also keeps the captured locals
  // alive for as long as the threads use them.
  for (std::thread& t : threads) t.join();
  for (arma::uword row = 0; row < nrows; ++row) {
    const NumericPowerFlowResults r = valuesOf(row);
    // The plain transpose is needed for complex rows, because t() would conjugate them; for the
    // real Beq both give the same.
    ASSERT_TRUE(arma::approx_equal(results.voltage.row(row).st(), r.V, "absdiff", 0.0)) << row;
    ASSERT_TRUE(arma::approx_equal(results.Scalc.row(row).st(), r.Scalc, "absdiff", 0.0)) << row;
    ASSERT_TRUE(arma::approx_equal(results.Sf.row(row).st(), r.Sf, "absdiff", 0.0)) << row;
    ASSERT_TRUE(arma::approx_equal(results.Losses.row(row).st(), r.Losses, "absdiff", 0.0)) << row;
    ASSERT_TRUE(arma::approx_equal(results.Beq.row(row).t(), r.Beq, "absdiff", 0.0)) << row;
  }
}

}  // namespace tarvik
