#include <gtest/gtest.h>

#include <algorithm>
#include <complex>
#include <optional>
#include <string>
#include <vector>

#include "../numeric/model_fixtures.h"
#include "model/ac_line.h"
#include "model/branch_device.h"
#include "model/generator.h"
#include "model/hybrid_circuit.h"
#include "model/load.h"
#include "numeric/bus_ties.h"
#include "numeric/circuit_compiler.h"
#include "numeric/numeric_circuit.h"
#include "power_flow/outage_power_flow.h"
#include "power_flow/power_flow_driver.h"

namespace tarvik {

namespace {

// IEEE 14 with a second line beside its first (their outages share the same Ybus terms) and a
// load bus hanging on a line from bus 13, rated so that some outages load branches above 1. Its
// two radial lines: the one to bus 7 (a PV bus) and the one to the new load bus.
HybridCircuit twinnedIeee14Grid() {
  HybridCircuit grid = testing::ieee14Model();
  const auto& first = grid.getAcLines()[0];
  auto twin = testing::makeBranch<AcLine>(1, first->getCalcNodeFromAt(0), first->getCalcNodeToAt(0));
  twin->setAllR(0.03);
  twin->setX(0.09);
  grid.addAcLine(twin);
  const auto hanging = testing::makeNode(grid, "bus14");
  auto feeder = testing::makeBranch<AcLine>(1, grid.getCalculationNodes()[13], hanging);
  feeder->setAllR(0.02);
  feeder->setX(0.06);
  grid.addAcLine(feeder);
  auto load = testing::makeInjection<Load>(1, hanging);
  load->setAllP(8.0);
  load->setAllQ(2.0);
  grid.addLoad(load);
  for (const auto& branch : grid.getBranchDevices()) {
    branch->setAllRates(60.0);
    branch->setAllContingencyrates(45.0);
  }
  return grid;
}

NumericCircuit twinnedIeee14() { return compileAt(twinnedIeee14Grid(), 0); }

// The options of a post-outage power flow: from the given voltages, against contingency ratings.
PowerFlowOptions outageOptions(SolverType solver = SolverType::NR, uint64_t max_iter = 20) {
  PowerFlowOptions options(solver, true, false, true, 1e-10, max_iter);
  options.set_use_contingency_ratings(true);
  return options;
}

}  // namespace

// Whether the circuit's islands other than the one of its slack bus are alike: none has a PV or
// slack bus (no power flow solves them), or each has one (each is solved as an island).
bool cutOffPartsAreAlike(const NumericCircuit& nc) {
  int solved = 0, dead = 0;
  for (const arma::uvec& buses : nc.getIslandBuses()) {
    bool energised = false;
    for (const arma::uword b : buses) energised = energised || nc.bus_data.types[b] == BusType::PV || nc.bus_data.types[b] == BusType::VD;
    (energised ? solved : dead) += 1;
  }
  return solved == 1 || dead == 0;
}

// Every single outage, pairs of them and none: the voltages and branch powers of a power flow of
// the circuit with those branches out of service, the load bus it cuts off de-energised, the PV
// bus 7 it cuts off solved as an island of its own; an outage that cuts off both is told apart.
TEST(OutagePowerFlow, EachOutageEqualsThePowerFlowOfTheChangedCircuit) {
  NumericCircuit nc = twinnedIeee14();
  const PowerFlowOptions options = outageOptions();
  const arma::cx_vec V0 = runSingleTimePowerFlow(nc, options, std::nullopt).voltage.row(0).st();
  const std::vector<arma::uvec> sets = nc.getIslandBuses();
  ASSERT_EQ(sets.size(), 1u);
  NumericCircuit island = nc.slice(sets[0]);
  const OutagePowerFlow flow(island, options, startVoltages(island, V0));
  ASSERT_TRUE(flow.usable());

  const arma::uword nbr = nc.getBranchCount();
  const arma::uvec& F = nc.branch_data.getF();
  const arma::uvec& T = nc.branch_data.getT();
  const arma::uword feeder = arma::as_scalar(arma::find(T == 14));
  const arma::uword to_bus7 = arma::as_scalar(arma::find(T == 7));
  const arma::uword twin = arma::as_scalar(arma::find(F == F[0] && T == T[0] && arma::regspace<arma::uvec>(0, nbr - 1) != 0));
  std::vector<std::vector<arma::uword>> outages;
  for (arma::uword k = 0; k < nbr; ++k) outages.push_back({k});
  outages.push_back({0, twin});  // both lines 0-1: the island stays whole through bus 4
  outages.push_back({twin, 3});
  outages.push_back({feeder, 5});
  outages.push_back({to_bus7, feeder});  // an island to solve and a dead bus
  outages.push_back({});  // last: every change before it was undone

  OutagePowerFlow::Workspace work;
  int whole = 0, cut = 0, general = 0;
  for (const std::vector<arma::uword>& opened : outages) {
    NumericCircuit changed = nc;
    for (const arma::uword k : opened) changed.branch_data.active[k] = 0;
    const bool handled = cutOffPartsAreAlike(changed);
    ASSERT_EQ(flow.prepare(opened, work), handled);
    if (!handled) {
      ++general;
      continue;
    }
    (changed.getIslandBuses().size() == 1 ? whole : cut) += 1;
    const PowerFlowResults expected = runSingleTimePowerFlow(changed, options, V0);
    NumericPowerFlowResults got(0, 0);
    ASSERT_TRUE(flow.solve(opened, work, got));
    EXPECT_TRUE(got.converged);
    EXPECT_LT(arma::abs(got.V - expected.voltage.row(0).st()).max(), 1e-9);
    EXPECT_LT(arma::abs(got.Sf - expected.Sf.row(0).st()).max(), 1e-6);
    EXPECT_LT(arma::abs(got.St - expected.St.row(0).st()).max(), 1e-6);
    EXPECT_LT(arma::abs(got.Loading - expected.Loading.row(0).t()).max(), 1e-8);
    for (const arma::uword k : opened) {
      EXPECT_EQ(std::abs(got.Sf[k]), 0.0);
      EXPECT_EQ(std::abs(got.St[k]), 0.0);
    }
  }
  EXPECT_EQ(general, 1);  // the line to bus 7 with the feeder
  EXPECT_EQ(cut, 3);      // the feeder, alone and with another line, and the line to bus 7
  EXPECT_EQ(whole, static_cast<int>(outages.size()) - 4);
}

// The twinned IEEE 14 with bus ties (|z| below the threshold): bus 3 tied to a new bus that
// feeds bus 8 beside the line 3-8, the PV bus 1 tied to a new bus with a line to bus 4, and the
// hanging load bus 14 tied on to a second load bus (both cut off with the feeder), and the PV
// bus 7 tied to a load bus (the two cut off with the line to bus 7).
HybridCircuit tiedIeee14Grid() {
  HybridCircuit grid = twinnedIeee14Grid();
  const auto nodes = grid.getCalculationNodes();
  const auto tie = [&](const std::shared_ptr<CalculationNode>& from, const std::shared_ptr<CalculationNode>& to) {
    auto line = testing::makeBranch<AcLine>(1, from, to);
    line->setAllR(0.0);
    line->setX(kZeroImpedanceThreshold / 10.0);
    line->setAllRates(60.0);
    line->setAllContingencyrates(45.0);
    grid.addAcLine(line);
  };
  const auto line = [&](const std::shared_ptr<CalculationNode>& from, const std::shared_ptr<CalculationNode>& to) {
    auto branch = testing::makeBranch<AcLine>(1, from, to);
    branch->setAllR(0.04);
    branch->setX(0.2);
    branch->setAllRates(60.0);
    branch->setAllContingencyrates(45.0);
    grid.addAcLine(branch);
  };
  const auto at3 = testing::makeNode(grid, "bus3b");
  tie(nodes[3], at3);
  line(at3, nodes[8]);
  const auto at1 = testing::makeNode(grid, "bus1b");
  tie(nodes[1], at1);
  line(at1, nodes[4]);
  const auto beyond = testing::makeNode(grid, "bus15");
  tie(nodes[14], beyond);
  const auto at7 = testing::makeNode(grid, "bus7b");
  tie(nodes[7], at7);
  for (const auto& [bus, p] : {std::pair{beyond, 5.0}, std::pair{at7, 3.0}}) {
    auto load = testing::makeInjection<Load>(1, bus);
    load->setAllP(p);
    load->setAllQ(0.3 * p);
    grid.addLoad(load);
  }
  return grid;
}

// With bus ties the outages are solved on the merged island and spread back: every outage that
// keeps the ties equals the general path's power flow of the changed circuit (ties' flows
// included, those cut off with the load buses zero, the PV bus 7 cut off solved as an island);
// one that opens a tie is left to the general path.
TEST(OutagePowerFlow, OutagesOfATiedIslandEqualThePowerFlowOfTheChangedCircuit) {
  NumericCircuit nc = compileAt(tiedIeee14Grid(), 0);
  const PowerFlowOptions options = outageOptions();
  const arma::cx_vec V0 = runSingleTimePowerFlow(nc, options, std::nullopt).voltage.row(0).st();
  NumericCircuit island = nc.slice(nc.getIslandBuses()[0]);
  ASSERT_EQ(island.getBranchCount(), nc.getBranchCount());
  const OutagePowerFlow flow(island, options, startVoltages(island, V0));
  ASSERT_TRUE(flow.usable());
  ASSERT_TRUE(flow.tied());

  const arma::uword nbr = nc.getBranchCount();
  const arma::uword to_bus7 = arma::as_scalar(arma::find(nc.branch_data.getT() == 7));
  const arma::uword feeder = arma::as_scalar(arma::find(nc.branch_data.getT() == 14));
  std::vector<arma::uword> ties;
  for (arma::uword k = 0; k < nbr; ++k) {
    if (std::abs(std::complex<double>(nc.branch_data.r[k], nc.branch_data.x[k])) < kZeroImpedanceThreshold) {
      ties.push_back(k);
    }
  }
  ASSERT_EQ(ties.size(), 4u);
  std::vector<std::vector<arma::uword>> outages;
  for (arma::uword k = 0; k < nbr; ++k) outages.push_back({k});
  outages.push_back({feeder, 5});
  outages.push_back({to_bus7, 2});
  outages.push_back({});

  OutagePowerFlow::Workspace work;
  int solved = 0, general = 0, cut = 0;
  double worst_v = 0.0, worst_s = 0.0;
  for (const std::vector<arma::uword>& opened : outages) {
    NumericCircuit changed = nc;
    for (const arma::uword k : opened) changed.branch_data.active[k] = 0;
    const bool opens_tie =
        std::any_of(opened.begin(), opened.end(), [&](arma::uword k) { return std::count(ties.begin(), ties.end(), k); });
    const bool handled = !opens_tie;
    ASSERT_EQ(flow.prepare(opened, work), handled) << "outage of " << opened.size() << " branches";
    if (!handled) {
      ++general;
      continue;
    }
    const bool whole = changed.getIslandBuses().size() == 1;
    cut += whole ? 0 : 1;
    const PowerFlowResults expected = runSingleTimePowerFlow(changed, options, V0);
    NumericPowerFlowResults got(0, 0);
    ASSERT_TRUE(flow.solve(opened, work, got));
    EXPECT_TRUE(got.converged);
    ASSERT_EQ(got.V.n_elem, nc.getBusCount());
    ASSERT_EQ(got.Sf.n_elem, nbr);
    worst_v = std::max(worst_v, arma::abs(got.V - expected.voltage.row(0).st()).max());
    worst_s = std::max({worst_s, arma::abs(got.Sf - expected.Sf.row(0).st()).max(),
                        arma::abs(got.St - expected.St.row(0).st()).max()});
    EXPECT_LT(arma::abs(got.Loading - expected.Loading.row(0).t()).max(), 1e-8);
    // The ties carry power (the one to bus 15 its load, unless cut off).
    const bool feeder_open = std::find(opened.begin(), opened.end(), feeder) != opened.end();
    EXPECT_EQ(std::abs(got.Sf[ties[2]]) == 0.0, feeder_open);
    if (opened.empty()) EXPECT_GT(std::abs(got.Sf[ties[0]]), 1.0);
    EXPECT_NEAR(std::abs(got.Sf[ties[3]]), std::abs(std::complex<double>(3.0, 0.9)), 1e-6);
    ++solved;
  }
  EXPECT_LT(worst_v, 1e-9);
  EXPECT_LT(worst_s, 1e-6);  // MW: 1e-8 p.u.
  EXPECT_EQ(general, 4);  // the four ties
  EXPECT_EQ(cut, 4);      // the feeder and the line to the PV bus 7, each alone and with another line
  EXPECT_EQ(solved, static_cast<int>(outages.size()) - general);
}

// Outages that cut the load bus off while the units of the slack's part sit at their reactive
// limits: the buses switched to PQ move the unknowns of the pinned iteration, whose result is
// still the power flow of the changed circuit.
TEST(OutagePowerFlow, ACutOffOutageHonoursTheReactiveLimits) {
  HybridCircuit grid = twinnedIeee14Grid();
  const auto& units = grid.getGenerators();
  for (std::size_t u = 1; u < units.size(); ++u) {
    units[u]->setQmin(-10.0);
    units[u]->setQmax(10.0);
  }
  NumericCircuit nc = compileAt(grid, 0);
  PowerFlowOptions options(SolverType::NR, true, false, true, 1e-10, 20, ReactivePowerControlMode::Direct);
  options.set_use_contingency_ratings(true);
  const arma::cx_vec V0 = runSingleTimePowerFlow(nc, options, std::nullopt).voltage.row(0).st();
  NumericCircuit island = nc.slice(nc.getIslandBuses()[0]);
  const OutagePowerFlow flow(island, options, startVoltages(island, V0));
  ASSERT_TRUE(flow.usable());

  const arma::uword feeder = arma::as_scalar(arma::find(nc.branch_data.getT() == 14));
  OutagePowerFlow::Workspace work;
  for (const std::vector<arma::uword>& opened : std::vector<std::vector<arma::uword>>{{feeder}, {feeder, 5}, {3}}) {
    NumericCircuit changed = nc;
    for (const arma::uword k : opened) changed.branch_data.active[k] = 0;
    const PowerFlowResults expected = runSingleTimePowerFlow(changed, options, V0);
    // Island 0 is the slack's (a cut-off load bus is not solved, and so not converged).
    ASSERT_TRUE(expected.stats[0][0].converged.back());
    ASSERT_TRUE(flow.prepare(opened, work));
    NumericPowerFlowResults got(0, 0);
    ASSERT_TRUE(flow.solve(opened, work, got));
    EXPECT_LT(arma::abs(got.V - expected.voltage.row(0).st()).max(), 1e-9);
    EXPECT_LT(arma::abs(got.Sf - expected.Sf.row(0).st()).max(), 1e-6);
    EXPECT_LT(arma::abs(got.St - expected.St.row(0).st()).max(), 1e-6);
    if (opened[0] == feeder) EXPECT_EQ(std::abs(got.V[14]), 0.0);
  }
  // The two outages that cut the load bus off ran the pinned iteration.
  EXPECT_EQ(work.pinned_solves, 2u);

  // The limits bind: without their control the same outage gives other voltages.
  const PowerFlowOptions free_options(SolverType::NR, true, false, true, 1e-10, 20);
  NumericCircuit changed = nc;
  changed.branch_data.active[feeder] = 0;
  const PowerFlowResults limited = runSingleTimePowerFlow(changed, options, V0);
  const PowerFlowResults free = runSingleTimePowerFlow(changed, free_options, V0);
  EXPECT_GT(arma::abs(arma::abs(limited.voltage.row(0)) - arma::abs(free.voltage.row(0))).max(), 1e-3);
}

// An outage is known to keep the island whole exactly when opening its branch alone leaves one
// island: the twin lines and every meshed branch, not the two radial lines.
TEST(OutagePowerFlow, KnowsTheOutagesThatKeepTheIslandWholeFromItsBridges) {
  NumericCircuit nc = twinnedIeee14();
  const OutagePowerFlow flow(nc, outageOptions(), arma::cx_vec(nc.Vbus()));
  ASSERT_TRUE(flow.usable());
  EXPECT_TRUE(flow.keepsWhole({}));
  int radial = 0;
  for (arma::uword k = 0; k < nc.getBranchCount(); ++k) {
    NumericCircuit opened = nc;
    opened.branch_data.active[k] = 0;
    const bool whole = opened.getIslandBuses().size() == 1;
    EXPECT_EQ(flow.keepsWhole({k}), whole) << "branch " << k;
    radial += whole ? 0 : 1;
  }
  EXPECT_EQ(radial, 2);
  EXPECT_FALSE(flow.keepsWhole({0, 1}));  // more than one branch: a search tells
}

TEST(OutagePowerFlow, CoversOnlyTheNewtonMethodOnAPlainIsland) {
  NumericCircuit nc = twinnedIeee14();
  const arma::cx_vec V0 = nc.Vbus();
  const PowerFlowOptions distributed(SolverType::NR, true, false, true, 1e-10, 20, ReactivePowerControlMode::NoControl,
                                     TapsControlMode::NoControl, true);
  PowerFlowOptions verbose(SolverType::NR, true, true, true, 1e-10, 20);
  for (const PowerFlowOptions& options : {outageOptions(SolverType::DC), outageOptions(SolverType::IWAMOTO), distributed, verbose}) {
    EXPECT_FALSE(OutagePowerFlow(nc, options, V0).usable());
  }
  // Start voltages of another size.
  EXPECT_FALSE(OutagePowerFlow(nc, outageOptions(), arma::cx_vec(3, arma::fill::ones)).usable());
}

// The outages of one island solved one after another on one workspace (its Jacobian pattern,
// ordering and factors kept from outage to outage) give bit for bit what each gives on a
// workspace of its own, in whatever order they come: an N-1 result never depends on which
// outages a worker solved before.
TEST(OutagePowerFlow, OutagesSolvedOneAfterAnotherEqualEachSolvedOnItsOwn) {
  NumericCircuit nc = twinnedIeee14();
  const PowerFlowOptions options = outageOptions();
  const arma::cx_vec V0 = runSingleTimePowerFlow(nc, options, std::nullopt).voltage.row(0).st();
  NumericCircuit island = nc.slice(nc.getIslandBuses()[0]);
  const OutagePowerFlow flow(island, options, startVoltages(island, V0));
  ASSERT_TRUE(flow.usable());
  std::vector<arma::uword> order(flow.branchCount());
  for (arma::uword k = 0; k < order.size(); ++k) order[k] = k;
  for (const bool reversed : {false, true}) {
    if (reversed) std::reverse(order.begin(), order.end());
    OutagePowerFlow::Workspace work;
    int solved = 0;
    for (const arma::uword k : order) {
      SCOPED_TRACE("branch " + std::to_string(k) + (reversed ? ", reversed" : ""));
      OutagePowerFlow::Workspace own;
      NumericPowerFlowResults expected(0, 0), got(0, 0);
      if (!flow.prepare({k}, own)) continue;
      ASSERT_TRUE(flow.solve({k}, own, expected));
      ASSERT_TRUE(flow.prepare({k}, work));
      ASSERT_TRUE(flow.solve({k}, work, got));
      EXPECT_TRUE(arma::all(got.V == expected.V));
      EXPECT_TRUE(arma::all(got.Sf == expected.Sf));
      EXPECT_TRUE(arma::all(got.St == expected.St));
      EXPECT_EQ(got.iterations, expected.iterations);
      ++solved;
    }
    EXPECT_EQ(solved, static_cast<int>(order.size()));  // no single outage needs the general path
  }
}

TEST(OutagePowerFlow, ASolveThatDoesNotConvergeIsNotAnswered) {
  NumericCircuit nc = twinnedIeee14();
  const OutagePowerFlow flow(nc, outageOptions(SolverType::NR, 1), arma::cx_vec(nc.Vbus()));
  ASSERT_TRUE(flow.usable());
  OutagePowerFlow::Workspace work;
  NumericPowerFlowResults got(0, 0);
  ASSERT_TRUE(flow.prepare({2}, work));
  EXPECT_FALSE(flow.solve({2}, work, got));
  // The opened branch's values are back in the workspace.
  const AdmittanceMatrices own = nc.getAdmittances(nc.getConnectivity());
  const auto values = [](const arma::sp_cx_mat& M) { return arma::cx_vec(M.values, M.n_nonzero); };
  EXPECT_TRUE(arma::approx_equal(values(work.admittances.Ybus), values(own.Ybus), "absdiff", 0.0));
  EXPECT_TRUE(arma::approx_equal(values(work.admittances.Yf), values(own.Yf), "absdiff", 0.0));
  EXPECT_TRUE(arma::approx_equal(values(work.admittances.Yt), values(own.Yt), "absdiff", 0.0));
}

}  // namespace tarvik
