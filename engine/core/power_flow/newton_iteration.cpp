/*
 * Handles what surrounds a Newton pass: the verbose traces, the islands settled before any pass,
 * and the Jacobian entries of pinned buses. solveNewton returns the result as it stands when
 * screenTrivialIsland gives false. The positions PinnedUnknowns::locate stores are the ones pin
 * and zeroMismatch write to, so it must run again whenever the bus sets or the Jacobian's pattern
 * change.
 */
#include "power_flow/newton_iteration.h"

#include <string>

#include "common/console.h"

namespace tarvik {

void printTrialError(std::size_t trial, double error, double mu) {
  if (trial == 0) {
    ConsoleText() << "error: " << error << std::endl;
  } else {
    ConsoleText() << "Backtracking error: " << error << ", mu: " << mu << std::endl;
  }
}

void printUnsolvedSystem() { ConsoleText() << "NR:: linear system did not solve!: " << std::endl; }

bool screenTrivialIsland(NumericPowerFlowResults& results, const arma::sp_cx_mat& Ybus,
                         const arma::cx_vec& Sbus, const arma::cx_vec& V0, arma::uword npq) {
  results.V = V0;
  const arma::uword stored = Ybus.n_nonzero;
  // The test compares totals: 5 buses with 4 stored entries go to the +inf branch below.
  if (stored >= Ybus.n_cols && stored > 0) {
    if (npq != V0.n_elem) return true;
    results.Scalc = Sbus;
    results.V.zeros();
    results.converged = true;
    results.norm_f = 0.0;
  } else if (stored > 0) {
    results.Scalc = Sbus;
    results.converged = false;
    results.norm_f = std::numeric_limits<double>::infinity();
  } else {
    results.Scalc = Sbus;
    results.converged = true;
    results.norm_f = 0.0;
  }
  results.elapsed = 0.0;
  return false;
}

void PinnedUnknowns::locate(const std::vector<char>* pinned, const arma::uvec& pvpq, const arma::uvec& pq,
                            const SquareCompressedColumn& J) {
  // Cleared before the null check, so that without pinned buses pin and zeroMismatch change
  // nothing.
  unknowns_.clear();
  zeroed_.clear();
  unit_.clear();
  if (pinned == nullptr) return;
  const arma::uword npvpq = pvpq.n_elem;
  for (arma::uword k = 0; k < npvpq; ++k) {
    if ((*pinned)[pvpq[k]] != 0) unknowns_.push_back(k);
  }
  for (arma::uword k = 0; k < pq.n_elem; ++k) {
    // A pinned PQ bus has two unknowns, a PV bus only its angle. With 2 PV and 3 PQ buses, pinning
    // pq[1] gives angle 3 and magnitude 5 + 1 = 6.
    if ((*pinned)[pq[k]] != 0) unknowns_.push_back(npvpq + k);
  }
  if (unknowns_.empty()) return;
  is_pinned_.assign(J.size(), 0);
  for (const arma::uword i : unknowns_) is_pinned_[i] = 1;
  const arma::uword* col_ptrs = J.colPtrs().memptr();
  const arma::uword* rows = J.rowIndices().memptr();
  for (arma::uword c = 0; c < J.size(); ++c) {
    // Only a pinned column needs a stored diagonal, the place for its 1; other columns pass from
    // the start.
    bool diagonal = is_pinned_[c] == 0;
    for (arma::uword p = col_ptrs[c]; p < col_ptrs[c + 1]; ++p) {
      const arma::uword r = rows[p];
      if (is_pinned_[c] != 0 && r == c) {
        unit_.push_back(p);
        diagonal = true;
      } else if (is_pinned_[c] != 0 || is_pinned_[r] != 0) {
        zeroed_.push_back(p);
      }
    }
    if (!diagonal) {
      const arma::uword bus = c < npvpq ? pvpq[c] : pq[c - npvpq];
      throw std::invalid_argument("Power flow: pinned bus " + std::to_string(bus) +
                                  " has no diagonal admittance entry");
    }
  }
}

}  // namespace tarvik
