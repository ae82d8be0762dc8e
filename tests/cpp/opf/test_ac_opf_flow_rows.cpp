// Which flow rows enter the AC OPF programs, and the basis handed from one program to the next.
#include <gtest/gtest.h>

#include <complex>
#include <stdexcept>
#include <string>
#include <vector>

#include "../numeric/model_fixtures.h"
#include "ac_opf_fixtures.h"
#include "lp_interface/lp_model.h"
#include "lp_interface/lp_solution.h"
#include "numeric/numeric_circuit.h"
#include "numeric/numeric_circuit_matrices.h"
#include "opf/ac_opf_solver.h"
#include "opf/ac_opf_state.h"
#include "opf/ac_opf_subproblem.h"
#include "power_flow/power_flow_driver.h"

namespace tarvik {
namespace {

// IEEE 14 with priced units (the cheapest, 20 €/MWh, at the slack bus 1), wide reactive limits,
// room for the units' set points, and line 1-2 rated `rate_12` MW.
HybridCircuit ieee14WithRate(double rate_12) {
  HybridCircuit grid = testing::pricedIeee14();
  for (const auto& line : grid.getAcLines()) line->setAllOverloadCost(1000.0);
  grid.getAcLines()[0]->setAllRates(rate_12);
  return grid;
}

struct Step {
  NumericCircuit nc;
  NumericCircuitMatrices matrices;
  std::vector<NumericCircuitMatrices> islands;
  arma::cx_vec V;
  arma::vec Pf, Pt, rates;

  explicit Step(const HybridCircuit& grid)
      : nc(compileAt(grid, 0)), matrices(nc.getMatrices(false, false)), V(nc.Vbus()) {
    Pf = arma::real(V.elem(matrices.connectivity.F) % arma::conj(matrices.admittances.Yf * V));
    Pt = arma::real(V.elem(matrices.connectivity.T) % arma::conj(matrices.admittances.Yt * V));
    rates = nc.getBranchRates() / nc.Sbase;
  }

  AcOpfStepInput input(const std::vector<arma::uword>* flow_rows, LpSolution* basis) const {
    return {.nc = nc, .matrices = matrices, .islands = islands, .V = V, .gen_cost = nc.generator_data.cost_b,
            .battery_cost = nc.battery_data.cost_b, .overload_cost = nc.branch_data.overload_cost, .Pf = Pf,
            .Pt = Pt, .rates = rates, .w_voltage = 1e4, .mismatch_price = 1e4, .flow_rows = flow_rows,
            .basis = basis};
  }
};

TEST(AcOpfFlowRows, OnlyTheListedBranchesHaveRowsLastInTheirOrder) {
  const Step step(ieee14WithRate(9999.0));
  const std::vector<arma::uword> watched = {3, 1};
  const AcOpfStepInput in = step.input(&watched, nullptr);
  const LpModel model = buildAcOpfSubproblem(in, acOpfOperatingPoint(in));

  const LpRange rows = model.getConstraintRanges().at("flow_limits");
  EXPECT_EQ(rows.second, model.getConstraints().size());  // the last rows
  ASSERT_EQ(rows.second - rows.first, 4u);                // both ends of two branches
  // From and to end of branch 3, then of branch 1: each row holds that branch's slacks.
  const std::vector<std::string> slack = {"flow_slack_p3", "flow_slack_p3", "flow_slack_p1", "flow_slack_p1"};
  for (std::size_t r = 0; r < 4; ++r) {
    bool found = false;
    for (const LpTermPtr& term : model.getConstraint(rows.first + r)->terms())
      found = found || term->getVar1()->getName() == slack[r];
    EXPECT_TRUE(found) << r;
  }
  // Every branch keeps its slack columns; those without rows cannot move.
  const LpRange slacks = model.getVarRanges().at("flow_slack_p");
  ASSERT_EQ(slacks.second - slacks.first, step.nc.getBranchCount());
  for (arma::uword k = 0; k < step.nc.getBranchCount(); ++k) {
    const LpVar& v = *model.getVars()[slacks.first + k];
    EXPECT_EQ(v.getUpperBound() > 0.0, k == 1 || k == 3) << k;
  }

  const std::vector<arma::uword> twice = {2, 2};
  const AcOpfStepInput bad = step.input(&twice, nullptr);
  EXPECT_THROW(buildAcOpfSubproblem(bad, acOpfOperatingPoint(bad)), std::out_of_range);
}

TEST(AcOpfFlowRows, AWarmStartedProgramGivesTheColdAnswer) {
  const Step step(ieee14WithRate(9999.0));
  const std::vector<arma::uword> none;
  const std::vector<arma::uword> two = {0, 5};
  LpSolution basis;
  const AcOpfState first = solveAcOpfSubproblem(step.input(&none, &basis));
  ASSERT_TRUE(first.optimal);
  EXPECT_FALSE(basis.getColBasis().empty());
  // The next program has two more flow rows at its end and starts from the first one's basis.
  const AcOpfState warm = solveAcOpfSubproblem(step.input(&two, &basis));
  const AcOpfState cold = solveAcOpfSubproblem(step.input(&two, nullptr));
  ASSERT_TRUE(warm.optimal && cold.optimal);
  EXPECT_NEAR(warm.model_merit, cold.model_merit, 1e-7 * (1.0 + std::abs(cold.model_merit)));
  EXPECT_LT(arma::abs(warm.generator_p - cold.generator_p).max(), 1e-6);
  EXPECT_LT(arma::abs(warm.V - cold.V).max(), 1e-6);
}

// The angle range |Va - dVa| <= angle_limit of a bus is a bound of its dVa where it meets the
// step's own bound; a row otherwise, so that the program can still be relaxed.
TEST(AcOpfAngleRange, ABoundWhereItMeetsTheStepBoundARowOtherwise) {
  Step step(ieee14WithRate(9999.0));
  const arma::uword far = 13, near = 12;  // two PQ buses (14 and 13)
  step.V[far] = std::polar(1.0, 1.0);
  step.V[near] = std::polar(1.0, 0.2);
  AcOpfStepInput in = step.input(nullptr, nullptr);
  in.dva_max = 0.1;
  in.angle_limit = 0.5;
  const LpModel model = buildAcOpfSubproblem(in, acOpfOperatingPoint(in));
  const auto rowsOf = [&](const std::string& name) {
    int n = 0;
    for (const LpConstraintPtr& row : model.getConstraints())
      if (row->terms().size() == 1 && row->terms()[0]->getVar1()->getName() == name) ++n;
    return n;
  };
  const auto varOf = [&](const std::string& name) -> const LpVar& {
    for (const LpVarPtr& v : model.getVars())
      if (v->getName() == name) return *v;
    throw std::runtime_error("no variable " + name);
  };
  // 0.2 - dVa within [-0.5, 0.5] and dVa within [-0.1, 0.1]: dVa in [-0.1, 0.1], no row.
  EXPECT_EQ(rowsOf("dVa12"), 0);
  EXPECT_DOUBLE_EQ(varOf("dVa12").getLowerBound(), -0.1);
  EXPECT_DOUBLE_EQ(varOf("dVa12").getUpperBound(), 0.1);
  // 1.0 - dVa within [-0.5, 0.5] needs dVa >= 0.5, beyond the step's bound: the row stays.
  EXPECT_EQ(rowsOf("dVa13"), 1);
  EXPECT_DOUBLE_EQ(varOf("dVa13").getUpperBound(), 0.1);
  // A bus at angle 0 with the defaults: the step's bound alone.
  in.angle_limit = 6.28;
  const LpModel wide = buildAcOpfSubproblem(in, acOpfOperatingPoint(in));
  for (const LpConstraintPtr& row : wide.getConstraints())
    EXPECT_FALSE(row->terms().size() == 1 && row->terms()[0]->getVar1()->getName().rfind("dVa", 0) == 0);
}

// The flow of line 1-2 at the start voltages is far below 9999 MW and below 90 % of 120 MW: its
// rows are left out of the first program, whose dispatch (the cheap slack unit takes the load)
// overloads it. Its rows come back and bind; both ends hold the rate.
TEST(AcOpfFlowRows, ALeftOutBranchComesBackAndBindsAtBothEnds) {
  const Step free_grid(ieee14WithRate(9999.0));
  const AcOpfState unlimited =
      solveAcOpfTimeStep(free_grid.nc, free_grid.matrices, {}, free_grid.V, NonlinearOpfOptions());
  ASSERT_TRUE(unlimited.converged);
  ASSERT_GT(std::abs(unlimited.Sf[0].real()), 150.0);  // MW: without the rate the line carries more

  const double rate = 120.0;
  const Step step(ieee14WithRate(rate));
  ASSERT_LT(std::max(std::abs(step.Pf[0]), std::abs(step.Pt[0])) * step.nc.Sbase, 0.9 * rate);
  const AcOpfState s = solveAcOpfTimeStep(step.nc, step.matrices, {}, step.V, NonlinearOpfOptions());
  ASSERT_TRUE(s.converged);
  const double from = std::abs(s.Sf[0].real()), to = std::abs(s.St[0].real());
  EXPECT_LE(from, rate + 1e-3);
  EXPECT_LE(to, rate + 1e-3);
  EXPECT_NEAR(std::max(from, to), rate, 1e-3);  // the rate binds
  EXPECT_EQ(s.branch_overload[0], 0.0);
  // Every other branch within its rate too, at both ends.
  const arma::vec rates = step.nc.getBranchRates();
  for (arma::uword k = 0; k < rates.n_elem; ++k) {
    EXPECT_LE(std::abs(s.Sf[k].real()), rates[k] + 1e-3) << k;
    EXPECT_LE(std::abs(s.St[k].real()), rates[k] + 1e-3) << k;
  }
  // The rate costs something: the dearer unit at bus 2 takes what the line cannot carry.
  EXPECT_GT(arma::accu(s.generator_cost), arma::accu(unlimited.generator_cost) + 1.0);
  EXPECT_GT(s.generator_p[1], 50.0);
}

}  // namespace
}  // namespace tarvik
