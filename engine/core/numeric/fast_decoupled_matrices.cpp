// The two constant matrices of the fast-decoupled power flow, per unit:
//   B'  = Cf' (D1 Cf - D1 Ct) + Ct' (-D1 Cf + D1 Ct),  D1 = diag(b1), b1 = 1 / (x + 1e-20),
//         over the non-slack buses (resistance, taps and charging left out);
//   B'' adds per branch, with b2 = b1 + b, tap module tm and virtual taps vf, vt,
//         [ b2 / (tm vf)^2    -b1 / (tm vf vt) ]
//         [ -b1 / (tm vf vt)  b2 / vt^2        ]  at its (from, to) rows and columns,
//         over the PQ buses.
// The solver iterates dtheta = B'^-1 dP / |V| and d|V| = B''^-1 dQ / |V|.
#include "numeric/fast_decoupled_matrices.h"

#include "numeric/branch_matrix_assembly.h"

namespace tarvik {

FastDecoupledMatrices buildFastDecoupledMatrices(const ConnectivityMatrices& conn,
                                                 const BranchData& branches,
                                                 const arma::uvec& no_slack, const arma::uvec& pq) {
  const arma::uword nbr = branches.nelm;
  const BranchEnds ends = readBranchEnds(conn, nbr);
  const arma::uword nbus = conn.Cf.n_cols;

  const arma::vec b1 = 1.0 / (branches.x + kReactanceGuard);
  const arma::vec minus_b1 = -b1;

  // B'': each branch adds b2 / (tm vf)^2 at its from bus, b2 / vt^2 at its to bus and
  // -b1 / (tm vf vt) off the diagonal, b2 = b1 + charging.
  const arma::vec b2 = b1 + branches.b;
  const arma::vec& tm = branches.tap_module;
  const arma::vec& vf = branches.vtap_f;
  const arma::vec& vt = branches.vtap_t;
  const arma::vec kff = b2 / (tm % tm % vf % vf);
  const arma::vec kft = -b1 / (tm % vf % vt);
  const arma::vec ktt = b2 / (vt % vt);

  FastDecoupledMatrices matrices;
  matrices.B1 = assembleBranchBlocks(ends, listPositions(nbus, no_slack, "no_slack"),
                                     no_slack.n_elem, b1, minus_b1, minus_b1, b1);
  matrices.B2 = assembleBranchBlocks(ends, listPositions(nbus, pq, "pq"), pq.n_elem, kff, kft, kft,
                                     ktt);
  return matrices;
}

}  // namespace tarvik
