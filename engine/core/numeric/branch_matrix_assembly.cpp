// Real nodal matrices built from per-branch 2 x 2 blocks: with the incidence values cf, ct of the
// two ends of branch k,
//   M = sum_k [cf 0; 0 ct] [kff kft; ktf ktt] [cf 0; 0 ct]  at rows and columns (from, to),
// i.e. Cf' (diag(kff) Cf + diag(kft) Ct) + Ct' (diag(ktf) Cf + diag(ktt) Ct), reduced to the
// listed buses and written straight in compressed-column form.
#include "numeric/branch_matrix_assembly.h"

#include <stdexcept>
#include <string>

#include "numeric/sparse_assembly.h"

namespace tarvik {

namespace {

void readEnds(const UwordSpMat& C, std::vector<arma::uword>& bus, arma::vec& coef) {
  C.sync();
  for (arma::uword c = 0; c < C.n_cols; ++c) {
    for (arma::uword k = C.col_ptrs[c]; k < C.col_ptrs[c + 1]; ++k) {
      const arma::uword r = C.row_indices[k];
      if (coef[r] != 0.0) {
        throw std::invalid_argument("incidence matrix: branch " + std::to_string(r) +
                                    " is connected to more than one bus at one end");
      }
      bus[r] = c;
      coef[r] = static_cast<double>(C.values[k]);
    }
  }
}

}  // namespace

BranchEnds readBranchEnds(const ConnectivityMatrices& conn, arma::uword nbr) {
  if (conn.Cf.n_rows != nbr || conn.Ct.n_rows != nbr || conn.Cf.n_cols != conn.Ct.n_cols) {
    throw std::invalid_argument("incidence matrices do not match the branch count");
  }
  BranchEnds ends{std::vector<arma::uword>(nbr, 0), std::vector<arma::uword>(nbr, 0),
                  arma::vec(nbr, arma::fill::zeros), arma::vec(nbr, arma::fill::zeros)};
  readEnds(conn.Cf, ends.from_bus, ends.from_coef);
  readEnds(conn.Ct, ends.to_bus, ends.to_coef);
  return ends;
}

std::vector<arma::uword> listPositions(arma::uword nbus, const arma::uvec& buses, const char* what) {
  std::vector<arma::uword> position(nbus, kNotListed);
  for (arma::uword k = 0; k < buses.n_elem; ++k) {
    const arma::uword b = buses[k];
    if (b >= nbus) {
      throw std::out_of_range(std::string(what) + ": bus " + std::to_string(b) + " out of range");
    }
    if (position[b] != kNotListed) {
      throw std::invalid_argument(std::string(what) + ": bus " + std::to_string(b) + " listed twice");
    }
    position[b] = k;
  }
  return position;
}

arma::sp_mat assembleBranchBlocks(const BranchEnds& ends, const std::vector<arma::uword>& position,
                                  arma::uword size, const arma::vec& kff, const arma::vec& kft,
                                  const arma::vec& ktf, const arma::vec& ktt) {
  const arma::uword nbr = ends.from_bus.size();
  SparseAssembler<double> assembler(size, size, 4 * nbr);
  for (arma::uword k = 0; k < nbr; ++k) {
    const double cf = ends.from_coef[k];
    const double ct = ends.to_coef[k];
    const arma::uword f = cf != 0.0 ? position[ends.from_bus[k]] : kNotListed;
    const arma::uword t = ct != 0.0 ? position[ends.to_bus[k]] : kNotListed;
    if (f != kNotListed) assembler.add(f, f, kff[k] * cf * cf);
    if (f != kNotListed && t != kNotListed) {
      assembler.add(f, t, kft[k] * cf * ct);
      assembler.add(t, f, ktf[k] * ct * cf);
    }
    if (t != kNotListed) assembler.add(t, t, ktt[k] * ct * ct);
  }
  return assembler.compress();
}

}  // namespace tarvik
