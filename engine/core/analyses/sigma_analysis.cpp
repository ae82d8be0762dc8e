// Sigma analysis. The holomorphic embedding of the power flow that starts from the grid without
// load at the slack's own voltage Vs gives, per non-slack bus, the series U(s) of its voltage and
// X(s) of 1 / conj(V) (helmCore). Normalised to the slack, U' = U / Vs and X' = 1 / conj(U') =
// X conj(Vs), they define each bus's
//   sigma(s) = -(U'(s) - U'(0)) / (s X'(s)),  so that  U'(1) = 1 - sigma / conj(U'(1))
// on a grid without shunts (on two buses sigma = -Z S* / |Vs|^2, S the bus injection). Its Pade
// approximant at s = 1 gives sigma; two buses are solvable while
//   Im(sigma)^2 <= 1/4 - Re(sigma)
// and the distance maps (Re sigma, Im sigma) to how far the bus is from that parabola's edge:
// -0.25 at sigma = 0 (no load), 0 at the nose.
#include "analyses/sigma_analysis.h"

#include <cmath>
#include <stdexcept>
#include <utility>

#include "common/blas_threads.h"
#include "common/cancellation.h"
#include "model/hybrid_circuit.h"
#include "numeric/numeric_circuit.h"
#include "power_flow/helm_solver.h"
#include "power_flow/numeric_power_flow_results.h"
#include "run/compilation_maps.h"
#include "run/run_frame.h"

namespace tarvik {

namespace {

// The constant 12 sqrt(3) of the closed form of the distance, as written there: to nine decimals,
// not the double nearest to 12 sqrt(3) (20.78460969082...), so every distance keeps its last digit.
constexpr double kTwelveRootThree = 20.784609696;
// The cube root as the closed form writes it: a power of the double nearest to 1/3 (of a negative
// base it is NaN, not the real cube root).
constexpr double kOneThird = 0.3333333333333333;

void requireSeriesOrders(const PowerFlowOptions& pf_options) {
  if (pf_options.max_iter() < 2) {
    throw std::invalid_argument("The sigma analysis needs max_iter of at least 2 series orders");
  }
}

// Sigma and distances of one island's buses, written at their positions in the whole circuit.
void solveIsland(NumericCircuit& island, const PowerFlowOptions& pf_options, SigmaAnalysisResults& results,
                 arma::uword row) {
  const Injections injections = island.getInjections();
  const SimulationIndices indices = island.getSimulationIndices(injections.S0);
  if (indices.vd.is_empty()) return;  // no slack voltage to embed from
  const ConnectivityMatrices conn = island.getConnectivity();
  const SeriesAdmittanceMatrices series_admittances = island.getSeriesAdmittances(conn);
  const arma::cx_vec& V = island.Vbus();
  const std::size_t orders = pf_options.max_iter();
  const HelmSeries series = helmCore({.Yseries = series_admittances.Yseries, .Yshunt = series_admittances.Yshunt,
                                      .V0 = V, .Sbus = injections.S0, .indices = indices},
                                     orders, HelmStartFailure::Throw, HelmStart::SlackVoltage);
  const arma::uword nb = island.getBusCount();
  SigmaIslandResults island_results(nb);
  computeSigmaIndices(island_results, series, island, indices);
  const arma::uvec& buses = island.getBusOriginalIndices();
  for (arma::uword i = 0; i < nb; ++i) {
    results.sigma_re(row, buses[i]) = island_results.sigma_re[i];
    results.sigma_im(row, buses[i]) = island_results.sigma_im[i];
    results.distances(row, buses[i]) = island_results.distances[i];
  }
}

void solveCircuit(const NumericCircuit& nc, const PowerFlowOptions& pf_options, SigmaAnalysisResults& results,
                  arma::uword row) {
  results.Sbus.row(row) = nc.getInjections().S0.st();
  for (NumericCircuit& island : nc.splitIntoIslands()) {
    throwIfCancelled();
    solveIsland(island, pf_options, results, row);
  }
}

}  // namespace

SigmaAnalysisResults::SigmaAnalysisResults(arma::uword nbus, arma::uword nsteps)
    : SigmaAnalysisResults(nbus, nsteps, std::vector<std::string>(nbus)) {}

SigmaAnalysisResults::SigmaAnalysisResults(arma::uword nbus, arma::uword nsteps, std::vector<std::string> names)
    : bus_names(std::move(names)),
      Sbus(nsteps, nbus, arma::fill::zeros),
      distances(nsteps, nbus, arma::fill::zeros),
      sigma_re(nsteps, nbus, arma::fill::zeros),
      sigma_im(nsteps, nbus, arma::fill::zeros) {}

void SigmaAnalysisResults::startClock() { start_time = steadyClockNanoseconds(); }

double SigmaAnalysisResults::stopClock() {
  elapsed = secondsSince(start_time);
  return elapsed;
}

SigmaIslandResults::SigmaIslandResults(arma::uword nbus)
    : distances(nbus, arma::fill::zeros), sigma_re(nbus, arma::fill::zeros), sigma_im(nbus, arma::fill::zeros) {}

void computeSigmaIndices(SigmaIslandResults& island_results, const HelmSeries& series, const NumericCircuit& island,
                         const SimulationIndices& indices) {
  const arma::uword nb = island.getBusCount();
  if (indices.vd.is_empty() || indices.vd[0] >= nb || island_results.sigma_re.n_elem != nb ||
      island_results.sigma_im.n_elem != nb || arma::any(indices.no_slack >= nb)) {
    throw std::invalid_argument("sigma: the island record and bus sets must fit the island, with a slack bus");
  }
  // Rows 0 .. count computed, the last one only when the series ran to its end (the series has
  // one row per order asked for).
  const arma::uword orders = series.U.n_rows;
  const arma::uword computed = series.count == 0 ? 1 : std::min<arma::uword>(series.count + 1, orders);
  const arma::cx_vec sigma = sigmaPadeValues(series.U, series.X, computed - 1, island.bus_data.v0[indices.vd[0]]);
  if (sigma.n_elem != indices.no_slack.n_elem) {
    throw std::runtime_error("indices array size ir biggest than subarray size");
  }
  for (arma::uword i = 0; i < sigma.n_elem; ++i) {
    island_results.sigma_re[indices.no_slack[i]] = sigma[i].real();
    island_results.sigma_im[indices.no_slack[i]] = sigma[i].imag();
  }
  island_results.distances = sigmaDistances(island_results.sigma_re, island_results.sigma_im);
}

arma::cx_vec sigmaPadeValues(const arma::cx_mat& U, const arma::cx_mat& X, arma::uword a, arma::cx_double Vs) {
  // Normalised to the slack: V = Vs U' gives 1 / conj(V) = X' / conj(Vs), so X' = X conj(Vs)
  // (which equals X / Vs only when |Vs| = 1).
  const arma::cx_mat Up = U / Vs;
  const arma::cx_mat Xp = X * std::conj(Vs);
  arma::cx_vec sigma(U.n_cols, arma::fill::zeros);
  if (a == 0) return sigma;  // one order: no approximant
  const arma::uword n = a % 2 == 0 ? a / 2 - 1 : a / 2;
  const arma::uword m = 2 * n + 1;
  if (U.n_rows < m + 1 || X.n_rows < m) throw std::invalid_argument("sigma: the series are shorter than the order");
  arma::cx_mat M(m, m);
  arma::cx_vec b(m);
  arma::cx_vec y;
  for (arma::uword i = 0; i < U.n_cols; ++i) {
    M.zeros();
    for (arma::uword r = 0; r < m; ++r) b[r] = Up(r + 1, i);
    for (arma::uword k = 0; k < n; ++k) {
      for (arma::uword l = 0; l + k + 1 <= 2 * n; ++l) M(k + 1 + l, k) = Up(1 + l, i);
    }
    for (arma::uword k = n; k < m; ++k) {
      for (arma::uword l = 0; l + k <= 3 * n; ++l) M(k - n + l, k) = -Xp(l, i);
    }
    // The LU solution while M is well conditioned; least squares otherwise (the series of a
    // lightly loaded grid ends early and leaves M nearly singular, where the LU solution is
    // noise); sigma 0 when both fail.
    bool solved = arma::solve(y, M, b, arma::solve_opts::no_approx);
    if (!solved) solved = arma::solve(y, M, b, arma::solve_opts::force_approx);
    if (!solved) continue;
    // Row r of M y = b states U'(r + 1) = sum_k y_k U'(r - k) - sum_j y_(n+j) X'(r - j): with
    // A(s) = sum_k y_k s^(k+1) and B(s) = sum_j y_(n+j) s^j, (U' - U'(0)) / s (1 - A) = -X' B, so
    // sigma = B / (1 - A).
    arma::cx_double numerator(0.0, 0.0);
    arma::cx_double denominator(1.0, 0.0);
    for (arma::uword k = n; k < m; ++k) numerator += y[k];
    for (arma::uword k = 0; k < n; ++k) denominator -= y[k];
    sigma[i] = numerator / denominator;
  }
  return sigma;
}

arma::vec sigmaDistances(const arma::vec& sigma_re, const arma::vec& sigma_im) {
  if (sigma_re.n_elem != sigma_im.n_elem) throw std::invalid_argument("sigma: columns of different lengths");
  arma::vec d(sigma_re.n_elem);
  for (arma::uword i = 0; i < d.n_elem; ++i) {
    const double a = sigma_re[i];
    const double b = sigma_im[i];
    const double R = -64.0 * a * a * a * b * b + 48.0 * a * a * b * b - 12.0 * a * b * b + 108.0 * b * b * b * b + b * b;
    const double t = std::pow(-64.0 * a * a * a + 48.0 * a * a + kTwelveRootThree * std::sqrt(R) - 12.0 * a +
                                  216.0 * b * b + 1.0,
                              kOneThird);
    d[i] = t * (1.0 / 12.0) - (-256.0 * a * a + 128.0 * a - 16.0) / (192.0 * t) + (8.0 * a - 5.0) * (1.0 / 12.0);
  }
  return d;
}

SigmaAnalysisResults runSigmaAnalysis(const HybridCircuit& circuit, const PowerFlowOptions& pf_options,
                                      const std::vector<uint64_t>& time_indices) {
  requireSeriesOrders(pf_options);
  // The steps run one after the other on the calling thread.
  RunFrame frame(requestedTimeSteps(time_indices, circuit.getTimeArray().n_elem, EmptyRequest::NoSteps),
                 TimeStepSchedule{});
  useSingleThreadedBlas();  // the Pade solves give the same bits whatever else runs
  SigmaAnalysisResults results(circuit.getCalculationNodeNumber(), frame.size());
  results.startClock();
  if (frame.size() > 0) {
    const CompilationMaps maps(circuit);
    frame.run([&](const RunStep& step) {
      const NumericCircuit nc = maps.compile(circuit, step.item);
      if (step.row == 0) results.bus_names = nc.bus_data.names;
      solveCircuit(nc, pf_options, results, step.row);
    });
  }
  results.stopClock();
  return results;
}

SigmaAnalysisResults runSingleTimeSigmaAnalysis(const NumericCircuit& numeric_circuit,
                                                const PowerFlowOptions& pf_options) {
  requireSeriesOrders(pf_options);
  useSingleThreadedBlas();
  SigmaAnalysisResults results(numeric_circuit.getBusCount(), 1, numeric_circuit.bus_data.names);
  results.startClock();
  solveCircuit(numeric_circuit, pf_options, results, 0);
  results.stopClock();
  return results;
}

}  // namespace tarvik
