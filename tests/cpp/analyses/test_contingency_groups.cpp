/*
 * Checks how contingency groups become numbers: an index resolves each group's devices to branch
 * and generator positions, factors from a linear analysis are built on those entries, and the
 * factors give flows after the outage, either as values or as linear expressions. One fixture
 * holds a grid with seven groups of different kinds, and the tests address them by position. The
 * references are fresh linear analyses of circuits that really have the branches open and the
 * injections changed. Groups that split an island are marked and give no flows.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../numeric/model_fixtures.h"
#include "analyses/contingency_groups.h"
#include "analyses/linear_analysis.h"
#include "contingency_fixtures.h"
#include "lp_interface/lp_sequence.h"
#include "lp_interface/lp_term.h"
#include "lp_interface/lp_var.h"
#include "model/generator.h"
#include "numeric/circuit_compiler.h"
#include "numeric/numeric_circuit.h"

namespace tarvik {

namespace {

using testing::addGroup;
using testing::branchUuid;

// Factors whose magnitude is at or below this are dropped in the tests that use it.
constexpr double kThreshold = 1e-3;

// The IEEE 14-bus grid with one group of each kind; the printed lines of the index build.
struct GroupCase {
  HybridCircuit grid = testing::ieee14Model();
  // Members are initialised in order of declaration, so grid has to stand before nc, which is
  // compiled from it.
  NumericCircuit nc = compileAt(grid, 0);
  uint64_t bridge = 0;  // the line to bus 7, whose only connection it is
  std::string printed;
  ContingencyGroupIndex index;

  // The order of the addGroup calls is the group number, 0 to 6, that the tests use. A new kind
  // belongs at the end, and the expected count of 7 changes with it.
  GroupCase() {
    for (uint64_t k = 0; k < nc.getBranchCount(); ++k) {
      if (nc.branch_data.getTAt(k) == 7) bridge = k;
    }
    const std::string gen1 = grid.getGenerators()[1]->getUuid();  // 40 MW at bus 1
    addGroup(grid, "one line", {{branchUuid(grid, 0), "active", 0.0}});
    addGroup(grid, "two lines", {{branchUuid(grid, 0), "active", 0.0}, {branchUuid(grid, 2), "active", 1.0}});
    // The same loss said in two ways: "%" -50 takes half away, "perc" 50 keeps half.
    addGroup(grid, "half unit %", {{gen1, "%", -50.0}});
    addGroup(grid, "half unit perc", {{gen1, "perc", 50.0}});
    // Three changes that the index cannot use, each for its own reason: an unknown device, a
    // property unknown for a branch, and one not supported for a generator.
    addGroup(grid, "nothing known",
             {{"no-such-device", "active", 0.0}, {branchUuid(grid, 1), "x", 0.0}, {gen1, "active", 0.0}});
    addGroup(grid, "bridge", {{branchUuid(grid, bridge), "active", 0.0}});
    addGroup(grid, "line and unit", {{branchUuid(grid, 3), "active", 0.0}, {gen1, "%", -100.0}});
    ::testing::internal::CaptureStdout();
    index = buildContingencyGroupIndex(grid);
    printed = ::testing::internal::GetCapturedStdout();
  }
};

// A unit that is switched off counts as zero power, so losing it changes nothing. The flags are
// converted because the element-wise product needs both sides of one type.
arma::vec generatorPower(const NumericCircuit& nc) {
  return nc.generator_data.P % arma::conv_to<arma::vec>::from(nc.generator_data.active);
}

// Takes A by value and zeroes the copy. A factor exactly at the threshold goes too.
arma::mat thresholded(arma::mat A) {
  A.elem(arma::find(arma::abs(A) <= kThreshold)).zeros();
  return A;
}

TEST(ContingencyGroups, IndexResolvesBranchesGeneratorsAndLeavesOutTheRest) {
  GroupCase c;
  ASSERT_EQ(c.index.entries.size(), 7u);
  EXPECT_TRUE(arma::all(c.index.entries[0].branch_indices == arma::uvec{0}));
  // The "active" changes carry 0.0 and 1.0, and the index lists both branches alike.
  EXPECT_TRUE(arma::all(c.index.entries[1].branch_indices == arma::uvec{0, 2}));
  for (const int g : {2, 3}) {
    EXPECT_TRUE(c.index.entries[g].branch_indices.is_empty());
    EXPECT_TRUE(arma::all(c.index.entries[g].generator_buses == arma::uvec{1}));
    EXPECT_TRUE(arma::all(c.index.entries[g].generator_indices == arma::uvec{1}));
    // The share is the change relative to the unit's power: -50 / 100 for "%", and 50 / 100 - 1
    // for "perc".
    EXPECT_DOUBLE_EQ(c.index.entries[g].generator_shares[0], -0.5);
  }
  const ContingencyGroupEntry& none = c.index.entries[4];
  EXPECT_TRUE(none.branch_indices.is_empty());
  EXPECT_TRUE(none.generator_buses.is_empty());
  // What is left out is said in the entry, for the run's log, and nothing is printed.
  EXPECT_EQ(c.printed, "");
  // The number after # is the position of the change within its group. The group keeps its entry,
  // so entry i still belongs to group i.
  EXPECT_EQ(none.skipped, (std::vector<std::string>{"Contingency nothing known #0: device no-such-device not found",
                                                    "Unsupported contingency property x at nothing known #1",
                                                    "Unsupported contingency property active at nothing known #2"}));
}

// DC flows (MW) of the circuit with the given branches open and the given per-unit injection
// changes, by a linear analysis of the changed circuit.
arma::vec changedFlows(const NumericCircuit& nc, const std::vector<uint64_t>& open, const arma::vec& dP,
                       const LinearAnalysisOptions& options) {
  // A copy, so the caller's circuit keeps its branches closed for the next comparison.
  NumericCircuit changed = nc;
  for (const uint64_t k : open) changed.branch_data.active[k] = 0;
  return runLinearAnalysis(changed, options).getBranchFlows(arma::real(nc.getInjections().S0) + dP);
}

TEST(ContingencyGroups, FactorsGiveTheDcFlowsAfterTheOutages) {
  GroupCase c;
  const arma::vec Pgen = generatorPower(c.nc);
  arma::vec lost_half(14, arma::fill::zeros), lost_all(14, arma::fill::zeros);
  // 40 MW are 0.4 per unit on the circuit's base, and half of that is 0.2; the sign is negative
  // because injection is lost.
  lost_half[1] = -0.2;  // half of the 40 MW unit at bus 1, per unit
  lost_all[1] = -0.4;
  // Both settings are tried, and the reference uses the same options, so the two sides treat the
  // imbalance left by a lost unit alike.
  for (const bool distribute : {false, true}) {
    const LinearAnalysisOptions options(distribute, false, false, 1e-5, 1e-5);
    const LinearAnalysisResults lin = runLinearAnalysis(c.nc, options);
    // Threshold 0 keeps the small factors; dropping them would cost more than the 1e-9 allowed
    // below.
    const std::vector<ContingencyGroupFactors> factors = buildContingencyGroupFactors(c.index.entries, lin, 0.0);
    ASSERT_EQ(factors.size(), 7u);
    const arma::vec base = lin.getBranchFlows(arma::real(c.nc.getInjections().S0));
    const arma::vec zero(14, arma::fill::zeros);

    const auto post = [&](int g) { return factors[g].getContingencyFlows(base, Pgen); };
    EXPECT_LT(arma::abs(post(0) - changedFlows(c.nc, {0}, zero, options)).max(), 1e-9);
    EXPECT_LT(arma::abs(post(1) - changedFlows(c.nc, {0, 2}, zero, options)).max(), 1e-9);
    // A second reference for the double outage, computed from the base analysis instead of from a
    // changed circuit.
    EXPECT_LT(arma::abs(post(1) - lin.getMultipleFailureFlows(base, arma::uvec{0, 2})).max(), 1e-9);
    EXPECT_LT(arma::abs(post(2) - changedFlows(c.nc, {}, lost_half, options)).max(), 1e-9);
    EXPECT_TRUE(arma::approx_equal(post(3), post(2), "absdiff", 0.0));  // "perc" 50 is "%" -50
    EXPECT_LT(arma::abs(post(6) - changedFlows(c.nc, {3}, lost_all, options)).max(), 1e-9);
    // The opened lines carry exactly nothing.
    EXPECT_EQ(post(0)[0], 0.0);
    EXPECT_EQ(post(1)[2], 0.0);
    EXPECT_EQ(post(6)[3], 0.0);

    // A group with nothing left is the base case; one that opens a bridge has no factors.
    EXPECT_TRUE(arma::approx_equal(post(4), base, "absdiff", 0.0));
    EXPECT_FALSE(factors[0].islanding);
    EXPECT_TRUE(factors[5].islanding);
    // Asking an islanding group for flows is an error of the caller, not an empty result, so
    // callers have to look at islanding first.
    EXPECT_THROW(post(5), std::logic_error);
    // One power value for several units: the size is refused before it is used as an index.
    EXPECT_THROW(factors[2].getContingencyFlows(base, arma::vec(1)), std::invalid_argument);
  }
}

TEST(ContingencyGroups, TheThresholdDropsSmallFactors) {
  GroupCase c;
  const LinearAnalysisResults lin = runLinearAnalysis(c.nc, LinearAnalysisOptions(false, false, false, 1e-5, 1e-5));
  const std::vector<ContingencyGroupFactors> factors = buildContingencyGroupFactors(c.index.entries, lin, kThreshold);
  // The factors are stored sparse and made dense for the comparison. Group 0 opens only branch 0,
  // so its factors are that LODF column; group 2 acts on bus 1, so its factors are that PTDF
  // column, without the share of -0.5.
  EXPECT_TRUE(arma::approx_equal(arma::mat(factors[0].branch_factors), thresholded(lin.LODF.col(0)), "absdiff", 0.0));
  EXPECT_TRUE(arma::approx_equal(arma::mat(factors[2].generator_factors), thresholded(lin.PTDF.col(1)), "absdiff", 0.0));
  // Fewer stored values than the 20 branches.
  EXPECT_LT(factors[0].branch_factors.n_nonzero, 20u);
}

// The circuit's form: the circuit's groups, entry i for group i, the same factors as the entries'
// form; entries that do not fit its groups are refused.
TEST(ContingencyGroups, TheCircuitFormTakesOneEntryPerGroupOfTheCircuit) {
  GroupCase c;
  const LinearAnalysisResults lin = runLinearAnalysis(c.nc, LinearAnalysisOptions(false, false, false, 1e-5, 1e-5));
  const std::vector<ContingencyGroupFactors> expected = buildContingencyGroupFactors(c.index.entries, lin, kThreshold);
  // Same entries and threshold as the line above, so the comparisons allow no difference at all.
  const std::vector<ContingencyGroupFactors> got = buildContingencyGroupFactors(c.grid, c.index.entries, lin, kThreshold);
  ASSERT_EQ(got.size(), c.grid.getContingencyGroups().size());
  for (std::size_t g = 0; g < got.size(); ++g) {
    EXPECT_TRUE(arma::approx_equal(got[g].branch_indices, c.index.entries[g].branch_indices, "absdiff", 0)) << g;
    EXPECT_TRUE(arma::approx_equal(arma::mat(got[g].branch_factors), arma::mat(expected[g].branch_factors), "absdiff",
                                   0.0))
        << g;
    EXPECT_TRUE(arma::approx_equal(arma::mat(got[g].generator_factors), arma::mat(expected[g].generator_factors),
                                   "absdiff", 0.0))
        << g;
    EXPECT_EQ(got[g].islanding, expected[g].islanding) << g;
  }
  // Six entries for seven groups: the pairing is by position, so a wrong count cannot be matched
  // up.
  const std::vector<ContingencyGroupEntry> one_short(c.index.entries.begin(), c.index.entries.end() - 1);
  EXPECT_THROW(buildContingencyGroupFactors(c.grid, one_short, lin, kThreshold), std::invalid_argument);
  EXPECT_THROW(buildContingencyGroupFactors(c.grid, {}, lin, kThreshold), std::invalid_argument);
}

// Value of a linear expression at the variables' values (by variable index).
double evaluate(const LpSequence& s, const arma::vec& values) {
  double total = s.getConstant();
  for (const LpTermPtr& term : s.getTerms()) total += term->getCoef() * values[term->getVar1()->getIndex()];
  return total;
}

TEST(ContingencyGroups, ExpressionsGiveTheNumericFlows) {
  GroupCase c;
  const LinearAnalysisResults lin = runLinearAnalysis(c.nc, LinearAnalysisOptions());
  const std::vector<ContingencyGroupFactors> factors = buildContingencyGroupFactors(c.index.entries, lin, kThreshold);
  const arma::vec base = lin.getBranchFlows(arma::real(c.nc.getInjections().S0));
  const arma::vec Pgen = generatorPower(c.nc);
  const arma::uword nbr = base.n_elem, ngen = Pgen.n_elem;

  // Flow variables 0..nbr-1 at the base flows; each unit's power 2 x + 5 with x at its value.
  LpVarVector flows;
  for (arma::uword k = 0; k < nbr; ++k)
    flows.push_back(std::make_shared<LpVar>(k, "f", -1e20, 1e20, LpVarType::Continuous));
  LpSequenceVector power = makeLpSequenceVector(ngen);
  // Inverts the power expression, so that 2 x + 5 gives back each unit's power: for 40, x = 17.5
  // and 35 + 5 = 40. The variables' bounds play no part, as nothing is solved.
  arma::vec values = arma::join_cols(base, (Pgen - 5.0) / 2.0);
  for (arma::uword i = 0; i < ngen; ++i) {
    // Unit variables are numbered after the flow variables, in the same order as the joined
    // values.
    power[i]->merge(2.0, std::make_shared<LpVar>(nbr + i, "p", 0.0, 1e20, LpVarType::Continuous));
    power[i]->setConstant(5.0);
  }
  // Group 3 is left out as a repeat of group 2, and group 5 because it is islanding and throws.
  for (const int g : {0, 1, 2, 4, 6}) {
    const LpSequenceVector post = factors[g].getContingencyFlowExpressions(flows, power);
    ASSERT_EQ(post.size(), nbr);
    // Both sides use the same thresholded factors, so they agree to 1e-9 even though small factors
    // are missing.
    const arma::vec expected = factors[g].getContingencyFlows(base, Pgen);
    for (arma::uword k = 0; k < nbr; ++k) EXPECT_NEAR(evaluate(*post[k], values), expected[k], 1e-9) << g << " " << k;
  }
  EXPECT_THROW(factors[2].getContingencyFlowExpressions(flows, LpSequenceVector(1)), std::invalid_argument);
  EXPECT_THROW(factors[2].getContingencyFlowExpressions(LpVarVector(3), power), std::invalid_argument);
  EXPECT_THROW(factors[5].getContingencyFlowExpressions(flows, power), std::logic_error);
}

TEST(ContingencyGroups, JointOutagesThatSplitAnIslandAreMarked) {
  // Two lines that together cut bus 0 off (its only two lines), neither a bridge alone.
  GroupCase c;
  std::vector<uint64_t> to_bus0;
  for (uint64_t k = 0; k < c.nc.getBranchCount(); ++k) {
    // Bus 0 may be at either end of a branch, so both ends are tested.
    if (c.nc.branch_data.getFAt(k) == 0 || c.nc.branch_data.getTAt(k) == 0) to_bus0.push_back(k);
  }
  ASSERT_EQ(to_bus0.size(), 2u);
  // The entry is filled in by hand and needs no group in the circuit.
  ContingencyGroupEntry entry;
  entry.branch_indices = arma::uvec{to_bus0[0], to_bus0[1]};
  const LinearAnalysisResults lin = runLinearAnalysis(c.nc, LinearAnalysisOptions());
  // No bridge flag is set for either line, so the mark below has to come from looking at the two
  // outages together.
  EXPECT_EQ(arma::accu(lin.bridges.elem(entry.branch_indices)), 0u);
  const std::vector<ContingencyGroupFactors> factors = buildContingencyGroupFactors({entry}, lin, kThreshold);
  EXPECT_TRUE(factors[0].islanding);
}

}  // namespace

}  // namespace tarvik
