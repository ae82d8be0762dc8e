// Per contingency group: the opened branches b, the changed generators g with their shares s.
// With PTDF(k, n) = dPf(k) / dP(n) (bus n injecting, the slack taking it back) and
// LODF(i, k) = dPf(i) / Pf(k) when branch k opens alone (LODF(k, k) = -1), the flows (MW, from end)
// after the group are
//   post = f + F f(b) + G (s o P(g)),  F = LODF(:, b) M^-1,  M = I - LODF(b, b) off its diagonal,
//   G = PTDF(:, bus of g) + F PTDF(b, bus of g),
// so that F(b, :) = -I: every opened branch carries nothing afterwards. A bridge among b, or M
// (numerically) singular, splits an island: the group has no factors.
#include "analyses/contingency_groups.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

#include "analyses/linear_analysis.h"
#include "common/missing_key.h"
#include "model/calculation_node.h"
#include "model/contingencies_group.h"
#include "model/contingency.h"
#include "model/generator.h"
#include "model/hybrid_circuit.h"
#include "numeric/circuit_compiler.h"

namespace tarvik {

namespace {

// Below this reciprocal condition number the outage matrix M of a group counts as singular.
constexpr double kSingularRcond = 1e-12;

// The entries of A with magnitude strictly above threshold, as a sparse matrix.
arma::sp_mat sparsify(const arma::mat& A, double threshold) {
  // The entries are counted before anything is stored, so both arrays get their exact size in one
  // allocation. The test here and the one in the filling loop must stay identical, or e would run
  // past the arrays or leave unset columns at the end.
  arma::uword count = 0;
  for (const double v : A) count += std::abs(v) > threshold ? 1 : 0;
  arma::umat locations(2, count);
  arma::vec values(count);
  arma::uword e = 0;
  // Walking the columns in order, with rows ascending inside each, yields the locations in the
  // column-major order that a sparse matrix stores.
  for (arma::uword c = 0; c < A.n_cols; ++c) {
    const double* column = A.colptr(c);
    for (arma::uword r = 0; r < A.n_rows; ++r) {
      if (std::abs(column[r]) > threshold) {
        locations(0, e) = r;
        locations(1, e) = c;
        values[e++] = column[r];
      }
    }
  }
  // The two false flags skip Armadillo's sorting and its search for zeros. The first relies on the
  // loop order above, the second on a threshold of 0 or more, which lets no zero through.
  return arma::sp_mat(locations, values, A.n_rows, A.n_cols, false, false);
}

// Leaves a line in the entry instead of throwing, so the other contingencies of the group still
// take effect.
void skipUnsupported(const Contingency& contingency, ContingencyGroupEntry& entry) {
  entry.skipped.push_back("Unsupported contingency property " + contingency.getProp() + " at " +
                          contingency.getName());
}

}  // namespace

const std::vector<std::shared_ptr<Contingency>>& ContingencyGroupIndex::contingenciesOf(
    const ContingenciesGroup& group) const {
  // The result is a reference, so a group without contingencies needs an empty list that outlives
  // the call. For other groups it points into the index and lives as long as that map entry.
  static const std::vector<std::shared_ptr<Contingency>> none;
  const auto found = contingencies_by_group.find(group.getUuid());
  return found == contingencies_by_group.end() ? none : found->second;
}

ContingencyGroupIndex buildContingencyGroupIndex(const HybridCircuit& circuit) {
  ContingencyGroupIndex index;
  index.contingencies_by_group = circuit.getContingenciesByGroup();
  index.branch_index = circuit.getBranchIndexMap();
  index.bus_index = circuit.getCalculationNodeIndexMap();
  index.generators = circuit.getGeneratorMap();
  index.generator_index = buildUuidIndexMap(circuit.getGenerators());
  index.groups.assign(circuit.getContingencyGroups().begin(), circuit.getContingencyGroups().end());
  index.entries.reserve(index.groups.size());
  // This has to come last, because resolving a contingency looks its device up in the maps filled
  // above.
  for (const auto& group : index.groups) index.entries.push_back(buildContingencyGroupEntry(index, *group, 0));
  return index;
}

ContingencyGroupEntry buildContingencyGroupEntry(const ContingencyGroupIndex& index, const ContingenciesGroup& group,
                                                 uint64_t t) {
  ContingencyGroupEntry entry;
  for (const auto& contingency : index.contingenciesOf(group)) resolveContingency(index, *contingency, t, entry);
  return entry;
}

// Branches are looked up before generators. An unusable contingency adds a line to skipped, while
// a node unknown to the index throws, since index and circuit then disagree.
void resolveContingency(const ContingencyGroupIndex& index, const Contingency& contingency, uint64_t t,
                        ContingencyGroupEntry& entry) {
  const std::string& uuid = contingency.getDeviceUuid();
  const std::string& prop = contingency.getProp();
  if (const auto branch = index.branch_index.find(uuid); branch != index.branch_index.end()) {
    if (prop != "active") return skipUnsupported(contingency, entry);
    // A branch opened twice in one group is still one outage.
    if (arma::any(entry.branch_indices == branch->second)) return;
    // resize keeps the elements already present, which set_size would not promise. The position in
    // this vector is also the branch's column in F.
    entry.branch_indices.resize(entry.branch_indices.n_elem + 1);
    entry.branch_indices.back() = branch->second;
    return;
  }
  // Unlike branches, a generator named twice is appended twice. Each entry gets its own column in
  // G, so the shares add up: two "%" changes of -25 take away half the output.
  if (const auto found = index.generators.find(uuid); found != index.generators.end()) {
    double share = 0.0;
    if (prop == "%") {
      share = contingency.getValue() / 100.0;
    } else if (prop == "perc") {
      // Here the value is the level that remains, not the change: 70 gives 0.7 - 1 = -0.3, the
      // same share as -30 under "%".
      share = contingency.getValue() / 100.0 - 1.0;
    } else {
      return skipUnsupported(contingency, entry);
    }
    const Generator& generator = *found->second;
    const std::shared_ptr<CalculationNode> node = generator.getCalcNodeAt(t);
    if (!node) {
      entry.skipped.push_back("Generator " + generator.getName() + " has no calculation node at step " +
                              std::to_string(t));
      return;
    }
    // The map is keyed by the shared pointer, so it finds the very node object it was built from,
    // not another node with an equal uuid.
    const auto bus = index.bus_index.find(node);
    if (bus == index.bus_index.end()) throw MissingKeyError("calculation node", node->getUuid());
    const arma::uword n = entry.generator_buses.n_elem;
    // The three vectors grow together: element n of each describes the same generator and belongs
    // to column n of G.
    entry.generator_buses.resize(n + 1);
    entry.generator_indices.resize(n + 1);
    entry.generator_shares.resize(n + 1);
    entry.generator_buses[n] = bus->second;
    entry.generator_indices[n] = index.generator_index.at(uuid);
    entry.generator_shares[n] = share;
    return;
  }
  entry.skipped.push_back("Contingency " + contingency.getName() + ": device " + uuid + " not found");
}

arma::vec ContingencyGroupFactors::getContingencyFlows(const arma::vec& base_flows,
                                                       const arma::vec& generator_power) const {
  if (islanding) throw std::logic_error("getContingencyFlows: the contingency group splits an island");
  if (base_flows.n_elem != branch_factors.n_rows) {
    throw std::invalid_argument("getContingencyFlows: one base flow per branch expected");
  }
  arma::vec post = base_flows;
  // All corrections use the base flows, not the partly updated ones. With branch 0 carrying 100 MW
  // and a factor of 0.6 onto branch 1, which carries 50 MW, opening branch 0 leaves 50 + 60 = 110
  // MW on branch 1.
  if (!branch_indices.is_empty()) {
    post += branch_factors * arma::vec(base_flows.elem(branch_indices));
    post.elem(branch_indices).zeros();
  }
  if (hasGeneratorChanges()) {
    // Checking the largest index is enough to cover the element access below; a longer vector is
    // accepted.
    if (!generator_indices.is_empty() && generator_indices.max() >= generator_power.n_elem) {
      throw std::invalid_argument("getContingencyFlows: one generator power per generator expected");
    }
    // The elementwise product is each unit's change in MW: a share of -0.3 on 200 MW is -60 MW,
    // which a factor of 0.25 turns into -15 MW. The opened branches stay at 0 because their rows
    // of G cancel out.
    post += generator_factors * (generator_shares % generator_power.elem(generator_indices));
  }
  return post;
}

LpSequenceVector ContingencyGroupFactors::getContingencyFlowExpressions(
    const LpVarVector& flow_vars, const LpSequenceVector& generator_power) const {
  if (islanding) throw std::logic_error("getContingencyFlowExpressions: the contingency group splits an island");
  const arma::uword nbr = branch_factors.n_rows;
  if (flow_vars.size() != nbr) {
    throw std::invalid_argument("getContingencyFlowExpressions: one flow variable per branch expected");
  }
  // The check runs before any expression is built and also refuses null pointers, since the loop
  // over G dereferences them. Generators outside the group may be null.
  for (const arma::uword g : generator_indices) {
    if (g >= generator_power.size() || !generator_power[g]) {
      throw std::invalid_argument("getContingencyFlowExpressions: one power expression per generator expected");
    }
  }
  LpSequenceVector post = makeLpSequenceVector(nbr);
  for (arma::uword k = 0; k < nbr; ++k) post[k]->merge(1.0, flow_vars[k]);
  for (auto it = branch_factors.begin(); it != branch_factors.end(); ++it) {
    post[it.row()]->merge(*it, flow_vars[branch_indices[it.col()]]);
  }
  for (auto it = generator_factors.begin(); it != generator_factors.end(); ++it) {
    // Share and factor combine into one weight per stored entry of G. The constant part of a power
    // expression gets that weight too, so a fixed 200 MW with weight -0.075 shifts the flow by -15
    // MW.
    const double weight = *it * generator_shares[it.col()];
    const LpSequence& power = *generator_power[generator_indices[it.col()]];
    LpSequence& flow = *post[it.row()];
    flow.mergeScaled(power, weight);
    flow.setConstant(flow.getConstant() + weight * power.getConstant());
  }
  return post;
}

ContingencyGroupFactors buildContingencyGroupFactorsOf(const ContingencyGroupEntry& entry, const arma::mat& lodf_columns,
                                                       bool any_bridge, const arma::mat& PTDF, double threshold) {
  const arma::uword nbr = PTDF.n_rows;
  const arma::uvec& b = entry.branch_indices;
  const arma::uword nb = b.n_elem;
  if (lodf_columns.n_rows != nbr || lodf_columns.n_cols != nb) {
    throw std::invalid_argument("buildContingencyGroupFactorsOf: one LODF column per opened branch expected");
  }
  ContingencyGroupFactors factors;
  factors.branch_indices = entry.branch_indices;
  factors.generator_buses = entry.generator_buses;
  factors.generator_indices = entry.generator_indices;
  factors.generator_shares = entry.generator_shares;
  // The bridge flag counts only when something opens, so a group that changes generators alone is
  // not islanding.
  factors.islanding = nb > 0 && any_bridge;
  arma::mat F;
  // With one opened branch M is the 1 x 1 matrix 1, so its LODF column already is F.
  if (nb == 1) {
    F = lodf_columns;
  } else if (nb > 1 && !factors.islanding) {
    // M accounts for opened branches loading each other. With mutual factors of 0.5 and base flows
    // of 100 and 0 MW, M^-1 gives 133.3 and 66.7 MW; a third branch with factors of 0.3 on both
    // then picks up 60 MW.
    arma::mat M = -lodf_columns.rows(b);
    M.diag().ones();
    arma::mat Minv;
    // Two parallel lines that alone join two parts of a grid take over each other's whole flow, so
    // M is [1 -1; -1 1] and has no inverse. The condition test comes first because rounding can
    // let such a matrix be inverted into huge numbers.
    if (arma::rcond(M) < kSingularRcond || !arma::inv(Minv, M)) {
      factors.islanding = true;
    } else {
      F = lodf_columns * Minv;
    }
  }
  // An islanding group still gets matrices of the usual shape, but all zero. They mean no factors,
  // not no effect, so islanding must be read before they are used.
  if (factors.islanding) {
    factors.branch_factors = arma::sp_mat(nbr, nb);
    factors.generator_factors = arma::sp_mat(nbr, entry.generator_buses.n_elem);
    return factors;
  }
  if (nb > 0) {
    // Exactly -I on the opened branches, so they carry nothing afterwards in every form.
    F.rows(b).zeros();
    for (arma::uword j = 0; j < nb; ++j) F(b[j], j) = -1.0;
    // Only the stored copy is thresholded. F itself stays complete for the product that forms G
    // below.
    factors.branch_factors = sparsify(F, threshold);
  } else {
    // Even without columns the matrix keeps its nbr rows, from which the flow methods take the
    // number of branches.
    factors.branch_factors = arma::sp_mat(nbr, 0);
  }
  if (entry.generator_buses.is_empty()) {
    factors.generator_factors = arma::sp_mat(nbr, 0);
  } else {
    arma::mat G = PTDF.cols(entry.generator_buses);
    // Adds the part of each injection that the opened branches would have carried: 0.2 directly,
    // plus 0.6 of the 0.5 on an opened branch, gives 0.5.
    if (nb > 0) G += F * arma::mat(G.rows(b));
    factors.generator_factors = sparsify(G, threshold);
  }
  return factors;
}

std::vector<ContingencyGroupFactors> buildContingencyGroupFactors(const std::vector<ContingencyGroupEntry>& entries,
                                                                  const LinearAnalysisResults& linear,
                                                                  double threshold) {
  std::vector<ContingencyGroupFactors> all;
  all.reserve(entries.size());
  for (const ContingencyGroupEntry& entry : entries) {
    const arma::uvec& b = entry.branch_indices;
    const bool any_bridge = !b.is_empty() && arma::any(linear.bridges.elem(b) != 0);
    // The columns are picked in the entry's order, which ties column j of F to branch_indices[j].
    // A group without branches passes a matrix of zero columns, which the size check accepts.
    all.push_back(buildContingencyGroupFactorsOf(entry, linear.LODF.cols(b), any_bridge, linear.PTDF, threshold));
  }
  return all;
}

std::vector<ContingencyGroupFactors> buildContingencyGroupFactors(const HybridCircuit& circuit,
                                                                  const std::vector<ContingencyGroupEntry>& entries,
                                                                  const LinearAnalysisResults& linear,
                                                                  double threshold) {
  // Only the count is compared, so the caller must keep the entries in the circuit's group order.
  if (entries.size() != circuit.getContingencyGroups().size()) {
    throw std::invalid_argument("buildContingencyGroupFactors: one entry per contingency group of the circuit expected");
  }
  return buildContingencyGroupFactors(entries, linear, threshold);
}

}  // namespace tarvik
