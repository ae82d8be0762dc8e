/*
 * Checks the contingency analysis driver, which solves a base case per time step, applies each
 * contingency group to it and gathers the worst flows, loadings and voltages, violation counts, a
 * report and a log. Most tests run one grid several ways (serial, groups on threads, steps on
 * threads, a single step) and demand equal results, while others compare outages with separate
 * power flows of the changed circuit. Grid builders at the top fix the order of branches and
 * groups, and the expected indices and names depend on that order. Runs are wrapped in a capture
 * of standard output, both to read the progress bars and to keep the test log short.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "../numeric/model_fixtures.h"
#include "analyses/contingency_analysis.h"
#include "common/cancellation.h"
#include "common/table.h"
#include "contingency_fixtures.h"
#include "model/ac_line.h"
#include "model/branch_device.h"
#include "model/generator.h"
#include "model/load.h"
#include "numeric/circuit_compiler.h"
#include "numeric/numeric_circuit.h"
#include "power_flow/power_flow_driver.h"

namespace tarvik {

namespace {

using testing::addGroup;
using testing::branchUuid;

// The IEEE 14-bus grid over n steps (loads at 0.8 + 0.1 t), every branch rated 40 MW (30 MW in
// contingency), one group per branch (the one to bus 7 splits its island), and two unit groups.
HybridCircuit groupedIeee14(uint64_t n) {
  HybridCircuit grid = testing::ieee14Model(n);
  for (const auto& load : grid.getLoads()) {
    // Read once before the loop, which overwrites step 0 first: the steps then get 0.8 P, 0.9 P,
    // 1.0 P and so on from the same base.
    const double P = load->getPAt(0);
    for (uint64_t t = 0; t < n; ++t) load->setPAt(t, P * (0.8 + 0.1 * t));
  }
  for (const auto& branch : grid.getBranchDevices()) {
    branch->setAllRates(40.0);
    branch->setAllContingencyrates(30.0);
  }
  // These groups come first, so group k opens branch k and a branch index can serve as a group
  // index in the tests.
  for (uint64_t k = 0; k < grid.getCalculationBranchNumber(); ++k) {
    addGroup(grid, "branch " + std::to_string(k), {{branchUuid(grid, k), "active", 0.0}});
  }
  const std::string gen1 = grid.getGenerators()[1]->getUuid();
  // "%" is a change relative to the present power and "perc" the share that remains: -50 leaves
  // half the unit, and "perc" 0 leaves nothing. With 20 branches before them, the two are groups
  // 20 and 21.
  addGroup(grid, "unit 1 halved", {{gen1, "%", -50.0}});
  addGroup(grid, "unit 1 off", {{gen1, "perc", 0.0}});
  return grid;
}

// Common settings: a Newton power flow with the tight tolerance 1e-10, so that solutions reached
// by different routes agree to the 1e-9 or so that the tests allow, and with verbose off, so no
// progress bar is drawn.
ContingencyAnalysisOptions optionsFor(ContingencyAnalysisMode mode, bool srap = false) {
  ContingencyAnalysisOptions options;
  options.mode = mode;
  options.using_srap = srap;
  options.srap_max_loading = 3.0;
  options.pf_options = PowerFlowOptions(SolverType::NR, true, false, false, 1e-10);
  return options;
}

using ReportRow = std::tuple<uint64_t, uint64_t, uint64_t, double>;

// The report as a multiset: threads may add entries in any order, so only the contents count, and
// duplicates still do. The loading is compared exactly, without a tolerance.
std::multiset<ReportRow> rowsOf(const ContingencyAnalysisResults& r) {
  std::multiset<ReportRow> rows;
  for (const ContingencyTableEntry& e : r.report.entries) {
    rows.emplace(e.time_index, e.monitored_index, e.contingency_idx, e.post_contingency_loading);
  }
  return rows;
}

// Exact equality, element by element. The sizes are compared first, which also keeps std::equal
// from reading past the end of b, and a NaN anywhere makes the matrices differ.
template <typename M>
bool identicalMatrices(const M& a, const M& b) {
  return a.n_rows == b.n_rows && a.n_cols == b.n_cols &&
         std::equal(a.begin(), a.end(), b.begin(), [](auto x, auto y) { return x == y; });
}

// Demands the same numbers to the last digit, so a run on threads may not change even the order of
// a rounding sum. The log is not compared here; tests that care about it do so themselves.
void expectSameResults(const ContingencyAnalysisResults& a, const ContingencyAnalysisResults& b) {
  EXPECT_TRUE(identicalMatrices(a.contingency_flows, b.contingency_flows));
  EXPECT_TRUE(identicalMatrices(a.contingency_loading, b.contingency_loading));
  EXPECT_TRUE(identicalMatrices(a.contingency_voltages, b.contingency_voltages));
  EXPECT_TRUE(identicalMatrices(a.flow_violation_probabilities, b.flow_violation_probabilities));
  EXPECT_EQ(rowsOf(a), rowsOf(b));
}

TEST(ContingencyAnalysis, EveryThreadStrategyGivesTheSerialResults) {
  const HybridCircuit grid = groupedIeee14(3);
  for (const ContingencyAnalysisMode mode : {ContingencyAnalysisMode::Linear, ContingencyAnalysisMode::Full}) {
    // Only the linear runs use SRAP; the full ones leave it off.
    const ContingencyAnalysisOptions options = optionsFor(mode, mode == ContingencyAnalysisMode::Linear);
    ::testing::internal::CaptureStdout();
    // The last two arguments are the thread count and whether the steps, rather than the groups,
    // go on the threads. An empty step list means all steps.
    const ContingencyAnalysisResults serial = runContingencyAnalysis(grid, options, {}, 1, false);
    const ContingencyAnalysisResults groups = runContingencyAnalysis(grid, options, {}, 4, false);
    const ContingencyAnalysisResults steps = runContingencyAnalysis(grid, options, {}, 4, true);
    const ContingencyAnalysisResults at1 = runContingencyAnalysisAt(1, grid, options, false, true, 3);
    ::testing::internal::GetCapturedStdout();
    // Guards against a comparison of empty reports, which would pass without proving anything.
    ASSERT_FALSE(serial.report.entries.empty()) << static_cast<int>(mode);
    expectSameResults(serial, groups);
    expectSameResults(serial, steps);
    // The single step is row 1 of the series, and its counts are not divided.
    EXPECT_TRUE(identicalMatrices(arma::cx_mat(serial.contingency_flows.row(1)), at1.contingency_flows));
    // The conversion gives both arguments the single type M that the template deduces; a row view
    // of the series would not match.
    EXPECT_TRUE(identicalMatrices(arma::mat(serial.contingency_loading.row(1)), at1.contingency_loading));
    EXPECT_LE(arma::abs(at1.flow_violation_probabilities).max(), 1.0);
    EXPECT_EQ(serial.time_array.n_elem, 3u);
    EXPECT_EQ(serial.branch_names.size(), 20u);
    EXPECT_TRUE(at1.branch_names.empty());
    EXPECT_GT(at1.elapsed, 0.0);
    EXPECT_GT(serial.elapsed, 0.0);
  }
}

// What follows each drawing of a progress bar in `shown` (a drawing starts with "\r"): its label,
// then what the console shows next on its line.
std::vector<std::string> afterBars(const std::string& shown) {
  std::vector<std::string> texts;
  for (std::size_t at = shown.find('\r'); at != std::string::npos; at = shown.find('\r', at + 1)) {
    // A drawing reads "100% (....) label", so the label begins two characters after the closing
    // bracket.
    const std::size_t start = shown.find(") ", at);
    if (start == std::string::npos) break;
    // When no line end follows, find_first_of gives npos and the count becomes huge, which substr
    // cuts to the end of the text.
    texts.push_back(shown.substr(start + 2, shown.find_first_of("\r\n", start) - start - 2));
  }
  return texts;
}

// The console shows one bar: the steps' when they run on threads or in order, the groups' of a
// single step; none without the power flow's verbose.
TEST(ContingencyAnalysis, ItsProgressBarsAndTheirLabels) {
  const HybridCircuit grid = groupedIeee14(2);
  struct Case {
    ContingencyAnalysisMode mode;
    std::vector<uint64_t> steps;
    uint64_t threads;
    bool steps_on_threads;
    std::string label;  // of the bar shown
  };
  // The thread number in a label is the smaller of threads and steps: one step on 4 threads says
  // "@1 threads". With the steps in order, a series is labelled "Contingency analysis" and a
  // single step by its method, since then the bar counts groups.
  const std::vector<Case> cases = {
      {ContingencyAnalysisMode::Linear, {}, 2, true, "Contingency analysis (2 steps @2 threads)"},
      {ContingencyAnalysisMode::Full, {}, 1, true, "Contingency analysis (2 steps @1 threads)"},
      {ContingencyAnalysisMode::Full, {1}, 4, true, "Contingency analysis (1 steps @1 threads)"},
      {ContingencyAnalysisMode::Linear, {}, 3, false, "Contingency analysis"},
      {ContingencyAnalysisMode::Linear, {1}, 3, false, "Linear contingency analysis"},
      {ContingencyAnalysisMode::Full, {0}, 1, false, "Nonlinear contingency analysis"},
  };
  const std::string full_bar = "100% (" + std::string(50, '.') + ") ";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ContingencyAnalysisOptions options = optionsFor(c.mode);
    options.pf_options = PowerFlowOptions(SolverType::NR, true, true, false, 1e-10);  // verbose
    ::testing::internal::CaptureStdout();
    runContingencyAnalysis(grid, options, c.steps, c.threads, c.steps_on_threads);
    const std::string shown = ::testing::internal::GetCapturedStdout();
    // The last drawing has to be complete, with its 50 dots, and end its line, so that later
    // output starts on a fresh one.
    EXPECT_NE(shown.find("\r" + full_bar + c.label + "\n"), std::string::npos);
    // Every drawing must carry the expected label, so a second bar with another label, from nested
    // work, is caught too. Only the start is compared, because more text may follow the label.
    for (const std::string& text : afterBars(shown)) EXPECT_EQ(text.substr(0, c.label.size()), c.label) << text;
    ::testing::internal::CaptureStdout();
    // The same case again without verbose, which must draw nothing.
    runContingencyAnalysis(grid, optionsFor(c.mode), c.steps, c.threads, c.steps_on_threads);
    EXPECT_TRUE(afterBars(::testing::internal::GetCapturedStdout()).empty());
  }
}

// A cancelled run fails with RunCancelled however its steps and groups run.
TEST(ContingencyAnalysis, ACancelledRunFails) {
  const HybridCircuit grid = groupedIeee14(2);
  for (const ContingencyAnalysisMode mode : {ContingencyAnalysisMode::Linear, ContingencyAnalysisMode::Full}) {
    for (const bool steps_on_threads : {false, true}) {
      for (const std::vector<uint64_t>& steps : {std::vector<uint64_t>{}, std::vector<uint64_t>{1}}) {
        // The request is not tied to a run: it is set before the call and stays until cleared, so
        // each run needs its own pair of calls. EXPECT rather than ASSERT lets a failed check
        // still reach clearCancel(), without which later tests would be cancelled as well.
        requestCancel();
        EXPECT_THROW(runContingencyAnalysis(grid, optionsFor(mode), steps, 3, steps_on_threads), RunCancelled);
        clearCancel();
      }
    }
    // The single-step entry point is called directly here, with its groups on threads.
    requestCancel();
    EXPECT_THROW(runContingencyAnalysisAt(0, grid, optionsFor(mode), false, true, 3), RunCancelled);
    clearCancel();
  }
}

// Runs side by side, each on threads of its own, merge what their workers find under their own
// locks: each gives its serial results.
TEST(ContingencyAnalysis, RunsSideBySideGiveTheirSerialResults) {
  // Different step counts give results of different sizes, so rows that end up in the wrong run
  // are noticed.
  const std::vector<HybridCircuit> grids = {groupedIeee14(2), groupedIeee14(3)};
  for (const ContingencyAnalysisMode mode : {ContingencyAnalysisMode::Linear, ContingencyAnalysisMode::Full}) {
    const ContingencyAnalysisOptions options = optionsFor(mode, mode == ContingencyAnalysisMode::Linear);
    std::vector<ContingencyAnalysisResults> serial;
    for (const HybridCircuit& grid : grids) serial.push_back(runContingencyAnalysis(grid, options, {}, 1, false));
    // Sized before any thread starts: each run assigns its own element and the vector never moves
    // while they work.
    std::vector<ContingencyAnalysisResults> side_by_side(grids.size(), ContingencyAnalysisResults(0, 0, 0, 0));
    std::vector<std::thread> runs;
    for (std::size_t k = 0; k < grids.size(); ++k) {
      // k is captured by value because the loop changes it while the threads run; the rest
      // outlives them. Run 0 puts its groups on threads and run 1 its steps, so both ways of
      // sharing the work overlap.
      runs.emplace_back([&, k] { side_by_side[k] = runContingencyAnalysis(grids[k], options, {}, 3, k == 1); });
    }
    // All runs must have ended before their results are read and before the locals they refer to
    // go out of scope.
    for (std::thread& run : runs) run.join();
    for (std::size_t k = 0; k < grids.size(); ++k) {
      expectSameResults(serial[k], side_by_side[k]);
      // Log lines are compared in order as well, which expectSameResults leaves out.
      EXPECT_EQ(side_by_side[k].logger.lines, serial[k].logger.lines);
    }
  }
}

TEST(ContingencyAnalysis, LinearModeLeavesIslandingGroupsOutAndSaysSoOnce) {
  const HybridCircuit grid = groupedIeee14(2);
  const NumericCircuit nc = compileAt(grid, 0);
  // as_scalar needs exactly one match, so this also requires that a single branch has its "to" end
  // at bus 7. The index names the group too, as group k opens branch k.
  const uint64_t bridge = arma::as_scalar(arma::find(nc.branch_data.getT() == 7));
  ::testing::internal::CaptureStdout();
  const ContingencyAnalysisResults r = runContingencyAnalysis(grid, optionsFor(ContingencyAnalysisMode::Linear), {}, 1, false);
  ::testing::internal::GetCapturedStdout();
  // One line for two steps: the split is a property of the topology, not of the loads.
  ASSERT_EQ(r.logger.lines.size(), 1u);
  EXPECT_EQ(r.logger.lines[0], "Contingency group branch " + std::to_string(bridge) +
                                   " splits an island: the linear method cannot evaluate it");
  // The group contributes no violations and no report entries, rather than wrong ones.
  EXPECT_TRUE(arma::all(r.flow_violation_probabilities.col(bridge) == 0.0));
  for (const ContingencyTableEntry& e : r.report.entries) EXPECT_NE(e.contingency_idx, bridge);
}

// What a log line says before its error, and the error it gives (-1 when it has none).
std::pair<std::string, double> splitError(const std::string& line) {
  const std::size_t at = line.find("(error ");
  if (at == std::string::npos) return {line, -1.0};
  return {line.substr(0, at), std::stod(line.substr(at + 7))};
}

TEST(ContingencyAnalysis, FullModeLogsEveryPowerFlowThatDoesNotConvergeAndTakesNothingFromIt) {
  // One Newton iteration solves neither the base nor any outage, at any step.
  const HybridCircuit grid = groupedIeee14(3);
  ContingencyAnalysisOptions options = optionsFor(ContingencyAnalysisMode::Full);
  // The last argument allows a single iteration.
  options.pf_options = PowerFlowOptions(SolverType::NR, false, false, false, 1e-10, 1);
  std::vector<std::string> expected;
  // The expected log in serial order: per step one base line and 22 group lines, 69 lines in all.
  // The names follow the order in which groupedIeee14 adds its groups.
  for (uint64_t t = 0; t < 3; ++t) {
    expected.push_back("Time step " + std::to_string(t) + ": the base power flow did not converge ");
    for (uint64_t g = 0; g < grid.getContingenciesGroupNumber(); ++g) {
      const std::string name = g < 20 ? "branch " + std::to_string(g) : g == 20 ? "unit 1 halved" : "unit 1 off";
      expected.push_back("Contingency group " + name + " at time step " + std::to_string(t) +
                         ": the power flow did not converge ");
    }
  }
  ::testing::internal::CaptureStdout();
  const ContingencyAnalysisResults serial = runContingencyAnalysis(grid, options, {}, 1, false);
  const ContingencyAnalysisResults groups = runContingencyAnalysis(grid, options, {}, 4, false);
  const ContingencyAnalysisResults steps = runContingencyAnalysis(grid, options, {}, 4, true);
  ::testing::internal::GetCapturedStdout();
  for (const ContingencyAnalysisResults* r : {&serial, &groups, &steps}) {
    std::vector<std::string> said;
    for (const std::string& line : r->logger.lines) {
      const auto [text, error] = splitError(line);
      said.push_back(text);
      EXPECT_GT(error, 1e-10) << line;
      // rfind with position 0 tests only the start of the text. Base lines have no flows to leave
      // out, so the ending is asked of group lines alone.
      if (text.rfind("Contingency group ", 0) == 0) {
        EXPECT_TRUE(line.ends_with("), its flows are left out of the results")) << line;
      }
    }
    // Each step's lines come together, the base first and then the groups in group order; with
    // the steps on threads, the steps may come in any order.
    if (r == &steps) {
      // Cuts the log into one block per step, each opened by its base line, so the steps can be
      // put in order without hiding lines that got mixed between them.
      std::vector<std::vector<std::string>> blocks;
      for (const std::string& text : said) {
        if (text.rfind("Time step ", 0) == 0) blocks.emplace_back();
        // A group line before any base line would have no block to join, and back() on an empty
        // vector is undefined.
        ASSERT_FALSE(blocks.empty());
        blocks.back().push_back(text);
      }
      // Vectors compare by their first text, "Time step t", so this sorts by step; it works as
      // plain text because the steps are single digits.
      std::sort(blocks.begin(), blocks.end());
      said.clear();
      for (const auto& block : blocks) said.insert(said.end(), block.begin(), block.end());
    }
    EXPECT_EQ(said, expected);
    // A solution that did not converge must leave no trace: no entries, and maxima that stay at
    // zero.
    EXPECT_TRUE(r->report.entries.empty());
    EXPECT_TRUE(r->contingency_flows.is_zero());
    EXPECT_TRUE(r->contingency_loading.is_zero());
    EXPECT_TRUE(r->contingency_voltages.is_zero());
    EXPECT_TRUE(r->flow_violation_probabilities.is_zero());
  }
}

// IEEE 14 with two radial branches: a line from bus 12 to a load bus and a line from bus 13 to a
// bus with a unit of its own (its outage leaves an island to solve); every branch rated 40 MW
// (30 MW in contingency). One group per branch, or only those of the branches named in `only`.
HybridCircuit spurredIeee14(const std::vector<std::string>& only = {}) {
  HybridCircuit grid = testing::ieee14Model(1);
  const auto& nodes = grid.getCalculationNodes();
  // This bus is added before the unit spur's, so the two are the last buses of the circuit, at
  // count - 2 and count - 1; the radial test finds them that way.
  const auto load_bus = testing::makeNode(grid, "load spur");
  auto feeder = testing::makeBranch<AcLine>(1, nodes[12], load_bus);
  feeder->setName("feeder");
  feeder->setAllR(0.02);
  feeder->setX(0.06);
  grid.addAcLine(feeder);
  auto load = testing::makeInjection<Load>(1, load_bus);
  load->setAllP(8.0);
  load->setAllQ(2.0);
  grid.addLoad(load);
  const auto unit_bus = testing::makeNode(grid, "unit spur");
  auto spur = testing::makeBranch<AcLine>(1, nodes[13], unit_bus);
  spur->setName("spur");
  spur->setAllR(0.01);
  spur->setX(0.05);
  grid.addAcLine(spur);
  // The unit gives 12 MW against 5 MW of load on the same bus. Cut off, the island has a
  // controllable source and can be solved on its own.
  auto unit = testing::makeInjection<Generator>(1, unit_bus);
  unit->setAllP(12.0);
  unit->setAllVset(1.02);
  unit->setAllControllable(1);
  grid.addGenerator(unit);
  auto unit_load = testing::makeInjection<Load>(1, unit_bus);
  unit_load->setAllP(5.0);
  unit_load->setAllQ(1.0);
  grid.addLoad(unit_load);
  // Done after the spurs are added, so they get the ratings too.
  for (const auto& branch : grid.getBranchDevices()) {
    branch->setAllRates(40.0);
    branch->setAllContingencyrates(30.0);
  }
  const auto branches = grid.getBranchDevices();
  for (uint64_t k = 0; k < branches.size(); ++k) {
    const auto& branch = branches[k];
    // An empty list selects every branch. The index k goes into the group name, and the expected
    // log text is built from the same number.
    if (only.empty() || std::find(only.begin(), only.end(), branch->getName()) != only.end()) {
      addGroup(grid, "out " + branch->getName() + " " + std::to_string(k), {{branch->getUuid(), "active", 0.0}});
    }
  }
  return grid;
}

// A radial outage, alone in its run, gives the power flow of the circuit without its branch from
// the base voltages, whichever way the analysis solves it (on the step's kept matrices, or, with
// the slack distributed, as a power flow of its own): the unit spur is solved as an island of its
// own; the load spur is a de-energised island: the outage has its result, equal to the power flow
// of the grid without the load spur's bus, and the log names the load it leaves unserved.
TEST(ContingencyAnalysis, FullModeRadialOutagesEqualThePowerFlowOfTheChangedCircuit) {
  for (const bool distributed_slack : {false, true}) {
    ContingencyAnalysisOptions options = optionsFor(ContingencyAnalysisMode::Full);
    // The base case starts afresh; the options for the outages below repeat these, except that
    // they start from given voltages and use the contingency ratings.
    options.pf_options = PowerFlowOptions(SolverType::NR, true, false, false, 1e-10, 15, ReactivePowerControlMode::NoControl,
                                          TapsControlMode::NoControl, distributed_slack);
    // The post-outage power flows: from the base voltages, against the contingency ratings.
    PowerFlowOptions post(SolverType::NR, true, false, true, 1e-10, 15, ReactivePowerControlMode::NoControl,
                          TapsControlMode::NoControl, distributed_slack);
    post.set_use_contingency_ratings(true);
    for (const std::string spur : {"feeder", "spur"}) {
      SCOPED_TRACE(spur + (distributed_slack ? ", slack distributed" : ""));
      const HybridCircuit grid = spurredIeee14({spur});
      NumericCircuit nc = compileAt(grid, 0);
      // st() is the plain transpose. t() would conjugate the complex voltages and start the outage
      // from mirrored angles.
      const arma::cx_vec V0 = runSingleTimePowerFlow(nc, options.pf_options, std::nullopt).voltage.row(0).st();
      const auto& branches = grid.getBranchDevices();
      // The branch is looked up by name, since its place depends on how the circuit orders its
      // devices. When nothing matches, the difference equals the size, which the next check
      // refuses.
      const uint64_t k =
          std::find_if(branches.begin(), branches.end(), [&](const auto& b) { return b->getName() == spur; }) -
          branches.begin();
      ASSERT_LT(k, branches.size());
      // Works on a copy, so nc stays the intact base circuit.
      NumericCircuit changed = nc;
      changed.branch_data.active[k] = 0;
      const PowerFlowResults expected = runSingleTimePowerFlow(changed, post, V0);

      ::testing::internal::CaptureStdout();
      const ContingencyAnalysisResults r = runContingencyAnalysisAt(0, grid, options, false);
      ::testing::internal::GetCapturedStdout();
      ASSERT_TRUE(expected.convergedAt(0));
      if (spur == "feeder") {
        // The load spur draws 8 MW and 2 MVAr: de-energised, it is unserved.
        const arma::uword load_bus = nc.getBusCount() - 2;
        ASSERT_EQ(r.logger.lines.size(), 1u);
        EXPECT_EQ(r.logger.lines[0], "Contingency group out feeder " + std::to_string(k) +
                                         " at time step 0: de-energises buses, unserved load 8 MW, 2 MVAr");
        // The separate power flow has to report the same unserved load, exactly once, in its own
        // words.
        EXPECT_EQ(std::count_if(expected.logger.lines.begin(), expected.logger.lines.end(),
                                [](const std::string& line) {
                                  return line.find("island of 1 bus (load spur) has no source: de-energised, "
                                                   "unserved load 8 MW, 2 MVAr") != std::string::npos;
                                }),
                  1);
        // Exactly zero: the bus is dead, not merely at a low voltage.
        EXPECT_EQ(std::abs(r.contingency_voltages(0, load_bus)), 0.0);
        // The grid without the load spur's bus at all.
        NumericCircuit without = changed;
        // Switching off the bus as well as its branch takes the dead island out of the problem, so
        // the rest of the grid must solve to the same state either way.
        without.bus_data.active[load_bus] = 0;
        const PowerFlowResults cut = runSingleTimePowerFlow(without, post, V0);
        ASSERT_TRUE(cut.convergedAt(0));
        EXPECT_LT(arma::abs(r.contingency_flows.row(0) - cut.Sf.row(0)).max(), 1e-6);
        EXPECT_LT(arma::abs(r.contingency_voltages.row(0) - cut.voltage.row(0)).max(), 1e-9);
      } else {
        // The message is built only when the check fails, so lines[0] is read only if there is a
        // line.
        EXPECT_TRUE(r.logger.lines.empty()) << r.logger.lines[0];
      }
      // One group: the maxima are its values.
      EXPECT_LT(arma::abs(r.contingency_voltages.row(0).st() - expected.voltage.row(0).st()).max(), 1e-9);
      EXPECT_LT(arma::abs(r.contingency_flows.row(0).st() - expected.Sf.row(0).st()).max(), 1e-6);
      EXPECT_LT(arma::abs(r.contingency_loading.row(0).t() - expected.Loading.row(0).t()).max(), 1e-8);
      // The opened branch carries exactly nothing, with no rounding left over.
      EXPECT_EQ(std::abs(r.contingency_flows(0, k)), 0.0);
      EXPECT_NEAR(std::abs(r.contingency_voltages(0, nc.getBusCount() - 1)), 1.02, 1e-9);  // its unit holds it
    }
  }
}

TEST(ContingencyAnalysis, FullModeRadialOutagesGiveTheSerialResultsOnThreads) {
  // No names are given, so each branch has a group, the two spurs included: threads then meet
  // meshed outages and both kinds of radial island in one run.
  const HybridCircuit grid = spurredIeee14();
  const ContingencyAnalysisOptions options = optionsFor(ContingencyAnalysisMode::Full);
  ::testing::internal::CaptureStdout();
  const ContingencyAnalysisResults serial = runContingencyAnalysisAt(0, grid, options, false, false, 1);
  const ContingencyAnalysisResults threads = runContingencyAnalysisAt(0, grid, options, false, true, 4);
  ::testing::internal::GetCapturedStdout();
  ASSERT_FALSE(serial.report.entries.empty());
  expectSameResults(serial, threads);
}

TEST(ContingencyAnalysis, RefusalsComeBeforeAnyWork) {
  const HybridCircuit grid = groupedIeee14(2);
  ContingencyAnalysisOptions options = optionsFor(ContingencyAnalysisMode::Linear);
  // The grid has steps 0 and 1. One bad step in a list refuses the whole run, even though step 0
  // is valid.
  EXPECT_THROW(runContingencyAnalysis(grid, options, {0, 2}), std::out_of_range);
  EXPECT_THROW(runContingencyAnalysisAt(2, grid, options, false), std::out_of_range);
  EXPECT_THROW(ContingencyAnalysisOptions(LinearAnalysisOptions(), PowerFlowOptions(),
                                          static_cast<ContingencyAnalysisMode>(5), false, 1.4, 1400.0, 5),
               std::invalid_argument);
  // Assigning the field passes by the constructor's check, so the run has to refuse the unknown
  // mode itself.
  options.mode = static_cast<ContingencyAnalysisMode>(5);
  try {
    runContingencyAnalysisAt(0, grid, options, false);
    FAIL() << "expected a refusal";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Contingency method not implemented");
  }
}

TEST(ContingencyAnalysis, FullModeRefusesPropertiesTheCircuitCannotChange) {
  HybridCircuit grid = groupedIeee14(1);
  // The full method throws on a property it cannot apply, whereas the group index only lists such
  // a change as skipped.
  addGroup(grid, "bad", {{grid.getGenerators()[1]->getUuid(), "x", 0.0}});
  try {
    runContingencyAnalysisAt(0, grid, optionsFor(ContingencyAnalysisMode::Full), false);
    FAIL() << "expected a refusal";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Unknown property in applyChange");
  }
}

TEST(ContingencyAnalysis, WithoutGroupsOnlyTheBaseRuns) {
  const HybridCircuit grid = testing::ieee14Model(2);
  for (const ContingencyAnalysisMode mode : {ContingencyAnalysisMode::Linear, ContingencyAnalysisMode::Full}) {
    ::testing::internal::CaptureStdout();
    // A thread count of 0 is accepted here.
    const ContingencyAnalysisResults r = runContingencyAnalysis(grid, optionsFor(mode), {}, 0, false);
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(r.flow_violation_probabilities.n_rows, 20u);
    // The matrix keeps one row per branch and has no columns, so code that loops over groups does
    // nothing.
    EXPECT_EQ(r.flow_violation_probabilities.n_cols, 0u);
    EXPECT_TRUE(r.report.entries.empty());
    EXPECT_TRUE(r.contingency_flows.is_zero());
  }
}

TEST(ContingencyAnalysis, TheReportTable) {
  ContingencyResultsTable report;
  // The header counts as a row: an empty report gives a table of one.
  EXPECT_EQ(report.table(0, 2).rowCount(), 1u);
  for (int i = 0; i < 10; ++i) {
    ContingencyTableEntry e;
    e.time_index = i;
    e.base_name = "line";
    e.contingency_name = "group";
    e.base_flow = {-30.0, 0.0};
    e.base_rating = 40.0;
    e.base_loading = -0.75;
    e.post_contingency_flow = {-45.0, 0.0};
    e.contingency_rating = 30.0;
    e.post_contingency_loading = -1.5;
    report.addEntry(e);
  }
  // The first argument limits the entries: 3 give 4 rows with the header, 20 are cut to the 10
  // there are, and -1 means no limit.
  EXPECT_EQ(report.table(3, 1).rowCount(), 4u);
  EXPECT_EQ(report.table(20, 1).rowCount(), 11u);
  EXPECT_EQ(report.table(-1, 1).rowCount(), 11u);
  // Row 0 is the header, so row 2 is the entry with time index 1. Flows are shown as magnitudes,
  // -30 as 30.0, while loadings become percentages and keep their sign, -0.75 as -75.0.
  EXPECT_EQ(report.table(3, 1).row(2),
            (std::vector<std::string>{"1", "line", "group", "30.0", "40.0", "-75.0", "45.0", "30.0", "-150.0"}));
}

}  // namespace

}  // namespace tarvik
