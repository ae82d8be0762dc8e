/*
 * Checks the pieces of the linear optimal power flow one by one and then the assembled model, by
 * reading variables, bounds and coefficients without running a solver. A test sets up a
 * LinearOpfProblem, adds the variables a builder relies on, calls the builder and looks up what it
 * left in the problem's tables. Those tables are shared between the builders: flows written by one
 * step are read by the next, so the order of calls matters. A null entry means that the element
 * has no variable, row or expression. Powers in the model are per unit on a 100 MVA base.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <stdexcept>

#include "../numeric/model_fixtures.h"
#include "analyses/contingency_groups.h"
#include "numeric/branch_data.h"
#include "numeric/hvdc_data.h"
#include "opf/linear_opf_model.h"
#include "opf/linear_opf_network.h"

namespace tarvik {
namespace {

using testing::ieee14Model;

// Gives a one-step problem whose only added variables are the bus angles. The angles have to exist
// before HVDC links are added, because the row of a droop link is written on the angles at its two
// ends.
LinearOpfProblem problemWithAngles(uint64_t n_bus, uint64_t n_branch, uint64_t n_gen, uint64_t n_hvdc) {
  LinearOpfProblem p("test", {.steps = 1, .buses = n_bus, .branches = n_branch, .generators = n_gen, .hvdc_lines = n_hvdc},
                     false);
  for (uint64_t b = 0; b < n_bus; ++b)
    p.theta.at(0, b) = p.model.addVar(indexedName("Theta", 0, b), -6.28, 6.28, LpVarType::Continuous);
  return p;
}

// Adds up the coefficients of all terms on this variable, since an expression may hold it more
// than once. A variable that does not occur gives 0, which the tests use to prove its absence.
double coefficientOf(const LpSequence& s, const LpVarPtr& var) {
  double sum = 0.0;
  for (const auto& term : s.getTerms())
    if (term->getVar1()->getId() == var->getId()) sum += term->getCoef();
  return sum;
}

// The exchange between two sets of areas adds each crossing flow with its sense; a branch out of
// service (no flow variable) adds nothing, and each step has its own expression.
TEST(LinearOpfAreaExchange, SumsTheCrossingFlowsWithTheirSenses) {
  LinearOpfProblem p("test", {.steps = 2, .buses = 2, .branches = 3, .hvdc_lines = 1}, false);
  for (uint64_t i = 0; i < 2; ++i) {
    // Branch 1 gets no variable and its table entry stays null, which is how a branch out of
    // service looks to the builder.
    for (const uint64_t k : {0, 2})
      p.branch_flows.at(i, k) = p.model.addVar(indexedName("flow_", i, k), -1e20, 1e20, LpVarType::Continuous);
    p.hvdc_flows.at(i, 0) = p.model.addVar(indexedName("hvdc_flow_", i, 0), -1, 1, LpVarType::Continuous);
  }
  // Each pair holds the sense and the index, first for branches, then for HVDC links. The result
  // should be flow 0 - flow 2 - hvdc 0: four pairs, three terms, as branch 1 drops out.
  addLinearOpfAreaExchange(1, {{1.0, 0}, {-1.0, 1}, {-1.0, 2}}, {{-1.0, 0}}, p);
  EXPECT_EQ(p.inter_area_flows.at(0, 0), nullptr);
  const LpSequence& e = *p.inter_area_flows.at(1, 0);
  EXPECT_EQ(e.getNumTerms(), 3u);
  EXPECT_EQ(e.getConstant(), 0.0);
  EXPECT_EQ(coefficientOf(e, p.branch_flows.at(1, 0)), 1.0);
  EXPECT_EQ(coefficientOf(e, p.branch_flows.at(1, 2)), -1.0);
  EXPECT_EQ(coefficientOf(e, p.hvdc_flows.at(1, 0)), -1.0);
  EXPECT_EQ(coefficientOf(e, p.branch_flows.at(0, 0)), 0.0);  // the other step's flow is not in it

  addLinearOpfAreaExchange(0, {}, {}, p);
  // Without crossing elements the step still gets an expression, an empty one, so readers need not
  // tell it from a null entry.
  EXPECT_EQ(p.inter_area_flows.at(0, 0)->getNumTerms(), 0u);
  // With three branches the highest index is 2, so 3 must be refused rather than read past the
  // table.
  EXPECT_THROW(addLinearOpfAreaExchange(1, {{1.0, 3}}, {}, p), std::out_of_range);
}

TEST(LinearOpfSusceptance, FollowsTheReactanceThenTheResistance) {
  BranchData branches(4, 2);
  branches.tap_module = {1.0, 2.0, 1.0, 1.0};
  branches.x = {0.1, 0.1, 0.0, 0.0};
  // The resistance of 0.5 on the first two branches must be ignored while the reactance is not
  // zero; using it would give 2 for branch 0 instead of 10.
  branches.r = {0.5, 0.5, 0.25, 0.0};
  EXPECT_DOUBLE_EQ(linearOpfSusceptance(branches, 0), 10.0);
  EXPECT_DOUBLE_EQ(linearOpfSusceptance(branches, 1), 5.0);  // 1 / (|m| x)
  EXPECT_DOUBLE_EQ(linearOpfSusceptance(branches, 2), 4.0);  // x = 0: 1 / (|m| r)
  // With neither reactance nor resistance the result is a tiny number instead of a division by
  // zero, so the branch carries practically no flow.
  EXPECT_DOUBLE_EQ(linearOpfSusceptance(branches, 3), 1e-20);
}

TEST(LinearOpfHvdc, FixedFreeAndDroopLinks) {
  HvdcData links(4, 2);
  links.F.fill(0);
  links.T.fill(1);
  links.rates.fill(100.0);
  links.Pset = {150.0, 30.0, 20.0, 10.0};
  links.control_mode = {HvdcControlMode::HvdcControlPfix, HvdcControlMode::HvdcControlPfix, HvdcControlMode::HvdcControlAngleDroop, HvdcControlMode::HvdcControlPfix};
  links.dispatchable = {0, 1, 0, 0};
  links.angle_droop = {0.0, 0.0, 5.0, 0.0};
  links.active = {1, 1, 1, 0};
  LinearOpfProblem p = problemWithAngles(2, 0, 0, 4);
  // One expression per bus collects what the links inject there, so that it can enter the balance
  // of that bus.
  LpSequenceVector extra = makeLpSequenceVector(2);
  addLinearOpfHvdc(0, links, 100.0, p, extra);

  const LpVarPtr fixed = p.hvdc_flows.at(0, 0);  // 150 MW set point on a 100 MW link
  // The set point is cut to the rating, 100 MW or 1.0 per unit, and equal bounds fix the flow
  // there.
  EXPECT_EQ(fixed->getLowerBound(), 1.0);
  EXPECT_EQ(fixed->getUpperBound(), 1.0);
  const LpVarPtr free = p.hvdc_flows.at(0, 1);  // dispatchable: anywhere within its rating
  EXPECT_EQ(free->getLowerBound(), -1.0);
  EXPECT_EQ(free->getUpperBound(), 1.0);
  EXPECT_EQ(p.hvdc_flows.at(0, 3), nullptr);  // out of service

  // flow = Pset + droop (MW/deg) x the angle difference in degrees, per unit.
  const LpConstraintPtr& droop = p.hvdc_flow_constraints.at(0, 2);
  ASSERT_NE(droop, nullptr);
  // The factor is 5 MW/deg * 57.2958 deg/rad / 100, about 2.865 per unit per radian, because the
  // angle variables are in radians.
  EXPECT_NEAR(coefficientOf(*droop->getExpression(), p.theta.at(0, 0)), 5.0 * 180.0 / std::numbers::pi / 100.0,
              1e-12);
  // The set point of 20 MW moves to the bound: with k the factor above, k (angle 0 - angle 1) -
  // flow = -0.2.
  EXPECT_DOUBLE_EQ(droop->getLowerBound(), -0.2);
  EXPECT_EQ(p.hvdc_flow_constraints.at(0, 0), nullptr);
  // Every link in service takes its flow out of its from bus into its to bus.
  EXPECT_EQ(coefficientOf(*extra[0], fixed), -1.0);
  EXPECT_EQ(coefficientOf(*extra[1], p.hvdc_flows.at(0, 2)), 1.0);

  links.control_mode[3] = static_cast<HvdcControlMode>(0);
  // The link has to be in service again, since one out of service gets no flow and its control
  // mode would not matter.
  links.active[3] = 1;
  LinearOpfProblem q = problemWithAngles(2, 0, 0, 4);
  EXPECT_THROW(
      {
        try {
          addLinearOpfHvdc(0, links, 100.0, q, extra);
        } catch (const std::runtime_error& e) {
          EXPECT_STREQ(e.what(), "Unsupported HVDC control");
          // Throwing again hands the exception to EXPECT_THROW after its text has been compared;
          // swallowing it here would make the outer check fail.
          throw;
        }
      },
      std::runtime_error);
}

// Makes the factors for opening one branch. The column holds -1 for that branch, so that its own
// flow plus -1 times itself is 0, and 0.5 for the others. A group that splits the grid keeps an
// all-zero column.
ContingencyGroupFactors outageOf(uint64_t branch, uint64_t n_branch, bool islanding) {
  ContingencyGroupFactors f;
  f.branch_indices = {branch};
  f.islanding = islanding;
  f.branch_factors = arma::sp_mat(n_branch, 1);
  if (!islanding) {
    for (uint64_t k = 0; k < n_branch; ++k) f.branch_factors(k, 0) = k == branch ? -1.0 : 0.5;
  }
  return f;
}

TEST(LinearOpfContingencies, TwoRowsAndTwoSlacksPerGroupAndBranch) {
  BranchData branches(3, 2);
  branches.contingency_rates.fill(80.0);
  branches.overload_cost.fill(7.0);
  LinearOpfProblem p = problemWithAngles(2, 3, 0, 0);
  for (uint64_t k = 0; k < 3; ++k)
    p.branch_flows.at(0, k) = p.model.addVar(indexedName("flow_", 0, k), -1e20, 1e20, LpVarType::Continuous);
  // The sizes before the call, so that the angles and flows added above do not count as
  // contingency variables or rows.
  const std::size_t vars = p.model.getVars().size(), rows = p.model.getConstraints().size();

  const std::vector<ContingencyGroupFactors> factors = {outageOf(0, 3, false), outageOf(1, 3, true),
                                                        outageOf(2, 3, false)};
  addLinearOpfContingencyFlows(0, branches, 100.0, p, factors, {"a", "b", "c"});
  // Two groups that keep the grid whole, three branches: 12 slacks and 12 rows.
  EXPECT_EQ(p.model.getVars().size() - vars, 12u);
  EXPECT_EQ(p.model.getConstraints().size() - rows, 12u);
  ASSERT_EQ(p.logger.lines.size(), 1u);
  EXPECT_NE(p.logger.lines[0].find("b splits an island"), std::string::npos);

  const auto& last = p.model.getConstraints().back();
  // The skipped group b does not renumber the others: c is still group 2 in the names. The bound
  // is the contingency rate of 80 MW on the 100 MVA base.
  EXPECT_EQ(last->getName(), "br_cst_flow_lower_lim_0_2_2");
  EXPECT_DOUBLE_EQ(last->getLowerBound(), -0.8);
  // The slacks cost the branch's overload price.
  const LpVarPtr& slack = p.branch_contingency_flow_slack_pos.getEntries().back().first;
  EXPECT_EQ(coefficientOf(*p.objective, slack), 7.0);
  // Branch 1 after opening branch 0: its own flow plus half of branch 0's.
  const LpSequence& post = *p.branch_contingency_flows.getEntries()[1].first;
  // Entries are stored with the branch index running fastest, so entry 1 is branch 1 of the first
  // group. Flows of 0.6 on it and 0.4 on branch 0 would give 0.6 + 0.5 * 0.4 = 0.8 afterwards.
  EXPECT_EQ(coefficientOf(post, p.branch_flows.at(0, 1)), 1.0);
  EXPECT_EQ(coefficientOf(post, p.branch_flows.at(0, 0)), 0.5);
}

TEST(LinearOpfBuild, StatesEveryStepOfTheGroup) {
  HybridCircuit grid = ieee14Model(2);
  grid.getAcLines()[0]->setAllMonitorloading(0);
  LinearOpfOptions options;
  // The group lists the time steps in reverse. Tables and names use the position in the group, so
  // position 0 stands for time step 1.
  const LinearOpfProblem p = buildLinearOpfModel(grid, {1, 0}, options);
  ASSERT_EQ(p.stepCount(), 2u);
  for (uint64_t i = 0; i < 2; ++i) {
    EXPECT_EQ(p.theta.at(i, 0)->getLowerBound(), 0.0);  // the slack bus
    EXPECT_EQ(p.theta.at(i, 0)->getUpperBound(), 0.0);
    EXPECT_EQ(p.theta.at(i, 3)->getName(), indexedName("Theta", i, 3));
    EXPECT_EQ(p.kirchoff.at(i, 13)->getName(), indexedName("kirch_", i, 13));
    EXPECT_EQ(p.demand.at(i, 0)->getName(), indexedName("satisfy_demand_at_", i));
    // An unmonitored branch has a flow but no limit.
    EXPECT_NE(p.branch_flows.at(i, 0), nullptr);
    EXPECT_EQ(p.branch_flow_constraints.at(i, 0), nullptr);
    EXPECT_EQ(p.flow_slack_pos.at(i, 0), nullptr);
    EXPECT_NE(p.branch_flow_constraints.at(i, 1), nullptr);
    EXPECT_NE(p.gen_producing.at(i, 4), nullptr);
  }
  // Before the group every unit counts as on: s - d - u = -1 at the first step.
  bool found = false;
  for (const auto& row : p.model.getConstraints()) {
    if (row->getName() == "bin_alg1_0_2") {
      EXPECT_EQ(row->getLowerBound(), -1.0);
      EXPECT_EQ(row->getUpperBound(), -1.0);
      found = true;
    }
    // From the second position on, the earlier state is itself a variable and moves to the left
    // side: s - d - u + (u of the step before) = 0. Hence the bound of 0 and the coefficient of +1
    // on unit 2 at position 0.
    if (row->getName() == "bin_alg1_1_2") {
      EXPECT_EQ(row->getLowerBound(), 0.0);
      EXPECT_EQ(coefficientOf(*row->getExpression(), p.gen_producing.at(0, 2)), 1.0);
    }
  }
  // The bounds above are only tested when a row has the expected name, so the flag makes a renamed
  // or absent row fail.
  EXPECT_TRUE(found);

  options.compute_flows = false;
  options.unit_commitment = false;
  const LinearOpfProblem bare = buildLinearOpfModel(grid, {0}, options);
  // Without flows there is neither a bus balance nor the total demand row; without unit commitment
  // there are no on/off variables. The unit limits stay, 9999 MW being 99.99 per unit.
  EXPECT_EQ(bare.kirchoff.at(0, 0), nullptr);
  EXPECT_EQ(bare.demand.at(0, 0), nullptr);
  EXPECT_EQ(bare.branch_flows.at(0, 1), nullptr);
  EXPECT_EQ(bare.gen_producing.at(0, 0), nullptr);
  EXPECT_EQ(bare.gen_power.at(0, 0)->getUpperBound(), 9999.0 / 100.0);
}

}  // namespace
}  // namespace tarvik
