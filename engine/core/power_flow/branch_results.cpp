/*
 * Turns solved bus voltages into branch flows, losses and loading, and stores the tap and Beq
 * settings that go with them. The flow functions check their input lengths before they write, then
 * fill the caller's results branch by branch; V must already hold the solution, and the length of
 * Sf sets the branch count. The AC path multiplies the admittance matrices by V to get currents
 * and also completes the bus powers, while the linear path works from angles and incidence
 * coefficients. Flows are formed per unit and scaled by Sbase as they are stored.
 */
#include "power_flow/branch_results.h"

#include <complex>
#include <initializer_list>
#include <stdexcept>
#include <string>

#include "numeric/branch_matrix_assembly.h"
#include "numeric/linear_matrices.h"
#include "power_flow/power_flow_equations.h"

namespace tarvik {

namespace {

// A rating of zero gives a very large loading rather than a division by zero.
constexpr double kRatingFloor = 1e-20;

void requireLength(arma::uword actual, arma::uword expected, const char* what) {
  if (actual != expected) {
    throw std::invalid_argument(std::string("Branch results: ") + what + " has " +
                                std::to_string(actual) + " entries, expected " +
                                std::to_string(expected));
  }
}

// Each (actual, expected, name) in turn.
struct Length {
  arma::uword actual;
  arma::uword expected;
  const char* what;
};
// The first mismatch throws, so a caller that lists its checks before its first write leaves the
// results untouched on failure.
void requireLengths(std::initializer_list<Length> lengths) {
  for (const Length& l : lengths) requireLength(l.actual, l.expected, l.what);
}

// The lengths are checked first, then the largest index. The nbr > 0 guard is needed because max()
// has no value for an empty vector; a grid without branches passes.
void requireBranchEnds(const ConnectivityMatrices& connectivity, arma::uword nbr, arma::uword nbus) {
  requireLength(connectivity.F.n_elem, nbr, "F");
  requireLength(connectivity.T.n_elem, nbr, "T");
  if (nbr > 0 && (connectivity.F.max() >= nbus || connectivity.T.max() >= nbus)) {
    throw std::out_of_range("Branch results: branch end out of range");
  }
}

}  // namespace

void computeBranchPowers(const AdmittanceMatrices& admittances,
                         const ConnectivityMatrices& connectivity, const arma::uvec& vd,
                         const arma::uvec& pv, const arma::vec& rates, double Sbase,
                         bool use_real_flow_for_loading, NumericPowerFlowResults& results) {
  const arma::cx_vec& V = results.V;
  const arma::uword nbus = V.n_elem;
  const arma::uword nbr = results.Sf.n_elem;
  const AdmittanceMatrices& Y = admittances;
  requireLengths({{Y.Ybus.n_rows, nbus, "Ybus"}, {Y.Ybus.n_cols, nbus, "Ybus"}, {Y.Yf.n_rows, nbr, "Yf"},
                  {Y.Yt.n_rows, nbr, "Yt"}, {Y.Yf.n_cols, nbus, "Yf"}, {Y.Yt.n_cols, nbus, "Yt"},
                  {rates.n_elem, nbr, "rates"}, {results.Scalc.n_elem, nbus, "Scalc"}});
  requireBranchEnds(connectivity, nbr, nbus);
  if ((!vd.is_empty() && vd.max() >= nbus) || (!pv.is_empty() && pv.max() >= nbus)) {
    throw std::out_of_range("Branch results: bus index out of range");
  }

  // The solver leaves the slack power and the PV reactive power open; take them from V.
  const arma::cx_vec Ibus = multiply(admittances.Ybus, V);
  // S = V conj(I), per unit: V = 1 and I = 0.5 - 0.2j give 0.5 + 0.2j.
  for (const arma::uword b : vd) results.Scalc[b] = V[b] * std::conj(Ibus[b]);
  for (const arma::uword b : pv) {
    const double q = (V[b] * std::conj(Ibus[b])).imag();
    // The real part stays as the solver left it; just the reactive part is replaced.
    results.Scalc[b] = arma::cx_double(results.Scalc[b].real(), q);
  }
  // This scales in place and must follow the per-unit writes above. A second call on the same
  // results would scale the buses outside vd and pv twice.
  results.Scalc *= Sbase;

  const arma::cx_vec If = multiply(admittances.Yf, V);
  const arma::cx_vec It = multiply(admittances.Yt, V);
  for (arma::uword k = 0; k < nbr; ++k) {
    results.Sf[k] = V[connectivity.F[k]] * std::conj(If[k]) * Sbase;
    results.St[k] = V[connectivity.T[k]] * std::conj(It[k]) * Sbase;
    results.Losses[k] = results.Sf[k] + results.St[k];
    // Real flow keeps its sign, so loading turns negative when power runs from the to end to the
    // from end. For Sf = 3 + 4j and a rating of 10 the loading is 0.3 with real flow and 0.5 with
    // the magnitude.
    const double flow = use_real_flow_for_loading ? results.Sf[k].real() : std::abs(results.Sf[k]);
    results.Loading[k] = flow / (rates[k] + kRatingFloor);
  }
}

void computeLinearBranchPowers(const ConnectivityMatrices& connectivity, const arma::vec& rates,
                               double Sbase, const BranchData& branches, NumericPowerFlowResults& results) {
  const arma::uword nbus = results.V.n_elem;
  const arma::uword nbr = results.Sf.n_elem;
  const ConnectivityMatrices& C = connectivity;
  requireLengths({{C.Cf.n_rows, nbr, "Cf"}, {C.Ct.n_rows, nbr, "Ct"}, {C.Cf.n_cols, nbus, "Cf"},
                  {C.Ct.n_cols, nbus, "Ct"}, {rates.n_elem, nbr, "rates"}, {branches.x.n_elem, nbr, "x"},
                  {branches.tap_module.n_elem, nbr, "tap_module"}, {branches.tap_angle.n_elem, nbr, "tap_angle"}});

  const BranchEnds ends = readBranchEnds(connectivity, nbr);
  for (arma::uword k = 0; k < nbr; ++k) {
    double p = 0.0;
    // The test matters for a phase shifter with empty incidence rows: both angle terms would be
    // zero, but -tap_angle would still give a flow.
    if (ends.from_coef[k] != 0.0 || ends.to_coef[k] != 0.0) {
      const double theta_f = ends.from_coef[k] * std::arg(results.V[ends.from_bus[k]]);
      const double theta_t = ends.to_coef[k] * std::arg(results.V[ends.to_bus[k]]);
      // With x = 0.1, tap module 1, no shift, coefficients of 1 and angles 0 and -0.05, p = 10 *
      // 0.05 = 0.5, which is 50 at Sbase = 100.
      p = linearSusceptance(branches.tap_module[k], branches.x[k]) * (theta_f - theta_t - branches.tap_angle[k]);
    }
    results.Sf[k] = arma::cx_double(p * Sbase, 0.0);
    results.St[k] = -results.Sf[k];
    results.Losses[k] = arma::cx_double(0.0, 0.0);
    results.Loading[k] = results.Sf[k].real() / (rates[k] + kRatingFloor);
  }
}

// The three lengths are checked before the first copy, so a mismatch leaves the earlier settings
// whole.
void fillBranchSettings(const BranchData& branches, NumericPowerFlowResults& results) {
  const arma::uword nbr = results.Sf.n_elem;
  requireLength(branches.tap_module.n_elem, nbr, "tap_module");
  requireLength(branches.tap_angle.n_elem, nbr, "tap_angle");
  requireLength(branches.beq.n_elem, nbr, "beq");
  results.tap_module = branches.tap_module;
  results.tap_angle = branches.tap_angle;
  results.Beq = branches.beq;
}

}  // namespace tarvik
