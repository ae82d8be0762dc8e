// The linear (DC) power-flow matrices, per unit: with the branch susceptance
// bs = 1 / (|m| x + 1e-20) (tap module m), bus angles theta and phase shifts tau at the from end,
// the flow of branch k from f to t is Pf = bs (theta_f - theta_t - tau), so
//   Bf   = diag(bs) (Cf - Ct)                  (nbranch x nbus, Pf = Bf theta - diag(bs) tau)
//   Bt   = -Bf
//   Bbus = (Cf - Ct)' diag(bs) (Cf - Ct)       (P = Bbus theta + Btau tau)
//   Btau = (Ct - Cf)' diag(bs)                 (-bs at the from bus, +bs at the to bus)
// Injections are positive into the bus.
#include "numeric/linear_matrices.h"

#include <cmath>
#include <numeric>
#include <vector>

#include "numeric/branch_matrix_assembly.h"
#include "numeric/sparse_assembly.h"

namespace tarvik {

LinearMatrices buildLinearMatrices(const ConnectivityMatrices& conn, const BranchData& branches) {
  const arma::uword nbr = branches.nelm;
  const BranchEnds ends = readBranchEnds(conn, nbr);
  const arma::uword nbus = conn.Cf.n_cols;

  arma::vec bs(nbr);
  for (arma::uword k = 0; k < nbr; ++k) bs[k] = linearSusceptance(branches.tap_module[k], branches.x[k]);

  std::vector<arma::uword> all_buses(nbus);
  std::iota(all_buses.begin(), all_buses.end(), arma::uword(0));
  const arma::vec minus_bs = -bs;

  LinearMatrices matrices;
  matrices.Bbus = assembleBranchBlocks(ends, all_buses, nbus, bs, minus_bs, minus_bs, bs);

  SparseAssembler<double> bf(nbr, nbus, 2 * nbr);
  SparseAssembler<double> btau(nbus, nbr, 2 * nbr);
  for (arma::uword k = 0; k < nbr; ++k) {
    if (ends.from_coef[k] != 0.0) {
      bf.add(k, ends.from_bus[k], bs[k] * ends.from_coef[k]);
      btau.add(ends.from_bus[k], k, -bs[k] * ends.from_coef[k]);
    }
    if (ends.to_coef[k] != 0.0) {
      bf.add(k, ends.to_bus[k], -bs[k] * ends.to_coef[k]);
      btau.add(ends.to_bus[k], k, bs[k] * ends.to_coef[k]);
    }
  }
  matrices.Bf = bf.compress();
  matrices.Bt = -matrices.Bf;
  matrices.Btau = btau.compress();
  return matrices;
}

}  // namespace tarvik
