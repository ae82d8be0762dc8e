/*
 * Checks how a circuit is split into islands, the groups of active buses joined by active
 * branches. A helper builds circuits from short line lists; splitIntoIslands turns them into
 * smaller circuits, whose original_indices lead back to positions in the full one. The lower-level
 * searches are tested directly as well: one works on a bus adjacency matrix, the other on the
 * branch connectivity, and both must agree.
 */
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "numeric/islands.h"
#include "numeric/numeric_circuit.h"

namespace tarvik {

namespace {

struct Line {
  arma::uword from, to;
  arma::uword active;
};

// bus_active needs at least nbus entries, as it is indexed without a check.
NumericCircuit lines(arma::uword nbus, const std::vector<Line>& branches, const std::vector<arma::uword>& bus_active) {
  NumericCircuit nc(nbus, branches.size(), 0, 0, 0, 0, 0, 100.0);
  for (arma::uword k = 0; k < branches.size(); ++k) {
    nc.branch_data.setCfValue(k, branches[k].from, 1);
    nc.branch_data.setCtValue(k, branches[k].to, 1);
    nc.branch_data.active[k] = branches[k].active;
    // Each branch gets its own reactance, 0.1, 0.2, 0.3 and so on, so a test can tell which branch
    // ended up in an island.
    nc.branch_data.x[k] = 0.1 * (k + 1);
  }
  for (arma::uword i = 0; i < nbus; ++i) nc.bus_data.active[i] = bus_active[i];
  return nc;
}

std::vector<std::vector<arma::uword>> busLists(const std::vector<NumericCircuit>& islands) {
  std::vector<std::vector<arma::uword>> out;
  for (const NumericCircuit& island : islands)
    out.emplace_back(island.bus_data.original_indices.begin(), island.bus_data.original_indices.end());
  return out;
}

}  // namespace

struct IslandCase {
  const char* name;
  arma::uword nbus;
  std::vector<Line> branches;
  std::vector<arma::uword> bus_active;
  std::vector<std::vector<arma::uword>> islands;
};

// Expected lists are compared with their order: buses ascend within an island, and islands follow
// their smallest bus, whatever the order of the branches. Inactive buses appear in no island,
// while an active bus without branches forms one of its own.
TEST(Islands, SplitByActiveBusesAndBranches) {
  const std::vector<IslandCase> cases = {
      {"all buses inactive", 2, {{0, 1, 1}}, {0, 0}, {}},
      {"a lone bus", 4, {{0, 1, 1}, {1, 2, 1}}, {1, 1, 1, 1}, {{0, 1, 2}, {3}}},
      {"an inactive line cuts", 4, {{0, 1, 1}, {1, 2, 0}, {2, 3, 1}}, {1, 1, 1, 1}, {{0, 1}, {2, 3}}},
      {"an inactive bus cuts", 3, {{0, 1, 1}, {1, 2, 1}}, {1, 0, 1}, {{0}, {2}}},
      {"order by smallest bus", 8, {{7, 3, 1}, {5, 3, 1}, {1, 0, 1}}, {1, 1, 1, 1, 1, 1, 1, 1},
       {{0, 1}, {2}, {3, 5, 7}, {4}, {6}}},
  };
  for (const IslandCase& c : cases) {
    SCOPED_TRACE(c.name);
    const NumericCircuit nc = lines(c.nbus, c.branches, c.bus_active);
    EXPECT_EQ(busLists(nc.splitIntoIslands()), c.islands);
  }
}

TEST(Islands, TwoPartsKeepTheirOriginalPositions) {
  // Part A: buses 0, 2, 4 with branches 0 (0-2) and 2 (2-4); part B: buses 1, 3 with branch 1
  // (1-3) and branch 3 (3-1); an HVDC link 0-3 joins the parts and belongs to neither; one load
  // per bus, the one at bus 2 inactive.
  NumericCircuit nc = lines(5, {{0, 2, 1}, {1, 3, 1}, {2, 4, 1}, {3, 1, 1}}, {1, 1, 1, 1, 1});
  // The helper makes a circuit without HVDC links or loads, so these blocks are replaced whole,
  // sized for the same five buses.
  nc.hvdc_data = HvdcData(1, 5);
  nc.hvdc_data.setCfValue(0, 0, 1);
  nc.hvdc_data.setCtValue(0, 3, 1);
  nc.load_data = LoadData(5, 5);
  for (arma::uword i = 0; i < 5; ++i) {
    nc.load_data.setConnectivityValue(i, i, 1);
    nc.load_data.S[i] = {10.0 * i, 1.0};
  }
  // Part A has three buses but keeps two loads, because inactive loads are left out of the
  // islands.
  nc.load_data.active[2] = 0;
  const std::vector<NumericCircuit> islands = nc.splitIntoIslands();
  ASSERT_EQ(islands.size(), 2u);
  const NumericCircuit& a = islands[0];
  const NumericCircuit& b = islands[1];
  EXPECT_EQ(std::vector<arma::uword>(a.bus_data.original_indices.begin(), a.bus_data.original_indices.end()),
            (std::vector<arma::uword>{0, 2, 4}));
  EXPECT_EQ(std::vector<arma::uword>(a.branch_data.original_indices.begin(), a.branch_data.original_indices.end()),
            (std::vector<arma::uword>{0, 2}));
  EXPECT_EQ(std::vector<arma::uword>(b.branch_data.original_indices.begin(), b.branch_data.original_indices.end()),
            (std::vector<arma::uword>{1, 3}));
  // Branch 2 has reactance 0.1 * 3 and is second in part A, after branch 0.
  EXPECT_DOUBLE_EQ(a.branch_data.x[1], 0.3);
  // Branch 2 of the full circuit (2 -> 4) runs from island bus 1 to island bus 2.
  EXPECT_EQ(a.branch_data.getF()[1], 1u);
  EXPECT_EQ(a.branch_data.getT()[1], 2u);
  EXPECT_EQ(a.getHvdcCount() + b.getHvdcCount(), 0u);
  EXPECT_EQ(a.getLoadCount(), 2u);  // loads at buses 0 and 4
  EXPECT_EQ(b.getLoadCount(), 2u);
  // Island matrices are built on the island's own buses.
  const AdmittanceMatrices Y = b.getAdmittances(b.getConnectivity());
  EXPECT_EQ(Y.Ybus.n_rows, 2u);
  // The parallel branches 1 and 3 add up off the diagonal: -1 / (0.2j) - 1 / (0.4j) = 5j + 2.5j =
  // 7.5j.
  EXPECT_NEAR(arma::cx_mat(Y.Ybus)(0, 1).imag(), 1.0 / 0.2 + 1.0 / 0.4, 1e-9);
}

TEST(Islands, AdjacencyHasOnlyActiveRows) {
  const NumericCircuit nc = lines(3, {{0, 1, 1}, {1, 2, 0}}, {1, 1, 1});
  const UwordSpMat A = buildBusAdjacency(nc.branch_data.getCf(), nc.branch_data.getCt(), nc.branch_data.active,
                                         nc.bus_data.active);
  const arma::umat dense(A);
  // Bus 2 is active but its only branch is not, so its row is empty, diagonal included. The matrix
  // alone cannot tell it from an inactive bus, which is why findIslands also takes the active
  // flags.
  EXPECT_TRUE(arma::all(arma::vectorise(dense == arma::umat({{1, 1, 0}, {1, 1, 0}, {0, 0, 0}}))));
  // Two flags for a matrix of three buses are refused.
  EXPECT_THROW(findIslands(A, arma::uvec(2, arma::fill::ones)), std::invalid_argument);
}

TEST(Islands, IncidenceSearchMatchesTheAdjacencySearch) {
  // Random grids with inactive buses and branches, parallel branches, branches from a bus to
  // itself and rows with a second entry: both searches give the same islands.
  arma::arma_rng::set_seed(7);
  for (int trial = 0; trial < 40; ++trial) {
    SCOPED_TRACE(trial);
    // Sizes run from 1 to 13 buses and 0 to 16 branches. The two cycles differ in length, so the
    // pairs vary, and the first trial is a lone bus without branches.
    const arma::uword nbus = 1 + trial % 13;
    const arma::uword nbr = trial % 17;
    std::vector<Line> branches;
    for (arma::uword k = 0; k < nbr; ++k)
      branches.push_back({arma::randi<arma::uword>(arma::distr_param(0, int(nbus) - 1)),
                          arma::randi<arma::uword>(arma::distr_param(0, int(nbus) - 1)),
                          arma::uword(arma::randu() < 0.8)});
    std::vector<arma::uword> bus_active(nbus);
    for (arma::uword& a : bus_active) a = arma::randu() < 0.85;
    NumericCircuit nc = lines(nbus, branches, bus_active);
    // This gives row 1 of Cf a second entry unless the draw hits the bus already there; the guard
    // keeps the row in range.
    if (nbr > 2) nc.branch_data.setCfValue(1, arma::randi<arma::uword>(arma::distr_param(0, int(nbus) - 1)), 1);
    const BranchData& br = nc.branch_data;
    const UwordSpMat A = buildBusAdjacency(br.getCf(), br.getCt(), br.active, nc.bus_data.active);
    const std::vector<arma::uvec> expected = findIslands(A, nc.bus_data.active);
    const std::vector<arma::uvec> found = findIslands(br.getCf(), br.getCt(), br.active, nc.bus_data.active);
    // This must stop the test on a mismatch, since the loop indexes both lists by the same
    // position.
    ASSERT_EQ(found.size(), expected.size());
    for (std::size_t i = 0; i < found.size(); ++i)
      EXPECT_TRUE(arma::all(found[i] == expected[i])) << "island " << i;
  }
}

}  // namespace tarvik
