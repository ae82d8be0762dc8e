// Continuation power flow: the curve of steady states x(lambda) of
//   V o conj(Ybus V - I0) = Sbus_base + lambda (Sbus_target - Sbus_base)
// traced from lambda = 0 by a tangent predictor and a Newton corrector on the extended system of
// cpf_predictor_corrector.h, whose parametrisation fixes the position along the curve. The
// predictor's extra row is the previous point's tangent, so the pseudo-arc-length trace keeps
// its direction over the nose.
// Step adaptation: with e the largest change from the predicted to the corrected point (magnitudes
// at pv and pq, angles at pq, lambda), the next step is error_tol step / e, at most step_max when
// e < error_tol and at least step_min otherwise.
// Branch loading: Re(Sf) / rate, Sf = (Cf V) o conj(Yf V) Sbase.
#include "analyses/continuation_power_flow.h"

#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <utility>

#include "common/cancellation.h"
#include "common/console.h"
#include "analyses/cpf_predictor_corrector.h"
#include "model/hybrid_circuit.h"
#include "numeric/circuit_compiler.h"
#include "numeric/numeric_circuit.h"
#include "power_flow/q_limit_control.h"

namespace tarvik {

namespace {

// The prediction error of a point that landed exactly on its prediction: the next step then grows
// to step_max instead of dividing by zero.
constexpr double kExactPrediction = 1e-20;
// Added to each branch rate before dividing by it: a branch without a rate (0 MVA) shows a huge
// loading of its own sign instead of an infinity or NaN.
constexpr double kRateGuard = 1e-9;
// A full trace ends when it is back at lambda = 0 to within this.
constexpr double kBackAtZero = 1e-8;

// Step adaptation: the largest difference between the corrected and the predicted point.
double predictionError(const CpfCorrectorResult& point, const CpfPredictorResult& prediction,
                       const arma::uvec& step_error_set, const arma::uvec& pq) {
  const CpfPolar& x = point.polar;
  const CpfPolar& x0 = prediction.to;
  double e = 0.0;
  for (const arma::uword b : step_error_set) e = std::max(e, std::abs(x.Vm[b] - x0.Vm[b]));
  // Angle differences modulo a whole turn: none where an angle passes +-180 degrees.
  for (const arma::uword b : pq) e = std::max(e, std::abs(std::remainder(x.Va[b] - x0.Va[b], 2.0 * M_PI)));
  e = std::max(e, std::abs(point.lmbda - prediction.lmbda0));
  return e == 0.0 ? kExactPrediction : e;
}

std::vector<BusType> asBusTypes(const std::vector<int>& types) {
  std::vector<BusType> out(types.size());
  for (std::size_t i = 0; i < types.size(); ++i) out[i] = static_cast<BusType>(types[i]);
  return out;
}

void requireInputLength(const arma::cx_vec& column, arma::uword nbus, const char* name) {
  if (column.n_elem < nbus) {
    throw std::invalid_argument(std::string("ContinuationPowerFlowInputs.") + name + " holds " +
                                std::to_string(column.n_elem) + " values for a circuit of " + std::to_string(nbus) +
                                " buses");
  }
}

// The first nbus values are the ones the trace reads: each must be a finite number, or the trace
// would stop at once and report no point with no error.
void requireFiniteInput(const arma::cx_vec& column, arma::uword nbus, const char* name) {
  for (arma::uword b = 0; b < nbus; ++b) {
    if (!std::isfinite(column[b].real()) || !std::isfinite(column[b].imag())) {
      throw std::invalid_argument(std::string("ContinuationPowerFlowInputs.") + name + ": the value of bus " +
                                  std::to_string(b) + " is not finite");
    }
  }
}

}  // namespace

CpfResults traceContinuationCurve(const CpfIsland& island, const ContinuationPowerFlowOptions& options,
                                  uint64_t base_overload_number, ReactivePowerControlMode control_q_mode,
                                  bool distributed_slack) {
  const arma::uword nb = island.V.n_elem;
  const arma::cx_vec Sxfr = island.Sbus_target - island.Sbus_base;
  // The base injections; a bus held at a reactive limit gets its reactive part fixed here.
  arma::cx_vec Sbus = island.Sbus_base;
  arma::uvec pv = island.pv;
  arma::uvec pq = island.pq;
  arma::uvec vd = island.vd;
  const arma::uvec step_error_set = arma::join_cols(pv, pq);
  const std::vector<int> initial_types(island.types.begin(), island.types.end());
  std::vector<int> types = initial_types;
  double step = options.step;
  CpfParametrization parametrization = options.approximation_order;
  bool adapt = options.adapt_step;
  const double installed_total = arma::accu(island.installed_power);
  Logger scratch;
  CpfExtendedSystem system;

  arma::vec z(2 * nb + 1, arma::fill::zeros);
  z[2 * nb] = 1.0;
  CpfCorrectorResult current;
  current.V = island.V;
  arma::cx_vec Vprev = island.V;
  double lmbda_prev = 0.0;
  CpfResults res;
  arma::cx_vec If;  // branch currents at the from ends

  while (true) {
    throwIfCancelled();
    if (res.lmbda.size() >= kCpfMaxPoints) {
      if (options.verbose) {
        ConsoleText() << "\nContinuation power flow: the trace ends after " << kCpfMaxPoints << " points\n";
      }
      break;
    }
    const CpfPredictorResult prediction =
        cpfPredictor(system, current.V, current.lmbda, island.Ybus, Sxfr, pv, pq, step, z, Vprev, lmbda_prev,
                     parametrization, current.polar.Va.is_empty() ? nullptr : &current.polar);
    if (prediction.singular && options.verbose) ConsoleText() << "\nsingular system at the predictor step\n";
    z = prediction.z;
    Vprev = current.V;
    lmbda_prev = current.lmbda;
    current = cpfCorrector(system, island.Ybus, island.I0, Sbus, prediction.V0, pv, pq, prediction.lmbda0, Sxfr,
                           Vprev, lmbda_prev, z, step, parametrization, options.tol, options.max_it, options.verbose,
                           &prediction.to, &prediction.from);

    if (distributed_slack && installed_total > 0.0) {
      double Pslack = 0.0;
      for (const arma::uword b : vd) Pslack += current.S[b].real();
      const arma::cx_vec shared = Sbus + arma::cx_vec(island.installed_power * (Pslack / installed_total),
                                                      arma::vec(nb, arma::fill::zeros));
      current = cpfCorrector(system, island.Ybus, island.I0, shared, current.V, pv, pq, prediction.lmbda0, Sxfr,
                             Vprev, lmbda_prev, z, step, parametrization, options.tol, options.max_it,
                             options.verbose, &current.polar, &prediction.from);
    }

    if (options.verbose) {
      char text[64];
      std::snprintf(text, sizeof(text), "\rLambda: %f ", current.lmbda);
      consoleWrite(text);
    }
    if (!current.converged) break;

    multiplyInto(island.Yf, current.V, If);
    const arma::cx_vec flows = multiply(island.Cf, current.V) % arma::conj(If) * island.Sbase;
    const arma::vec loading = arma::real(flows) / (island.rates + kRateGuard);
    res.lmbda.push_back(current.lmbda);
    res.voltages.push_back(current.V);
    res.power_injections.push_back(current.S);
    res.branch_flows.push_back(flows);
    res.branch_loading.push_back(loading);
    res.error = current.error;
    res.converged = current.converged;

    if (control_q_mode == ReactivePowerControlMode::Direct) {
      const QControlResult q = controlReactivePowerFast(current.V, arma::abs(current.V), arma::imag(current.S),
                                                        island.qmax_bus, island.qmin_bus, types, initial_types,
                                                        options.verbose, scratch);
      if (q.changed) {
        // A bus that leaves PV sits at its limit from here on: its injection at this point becomes
        // the limit, and later points add only its share of the transfer.
        for (arma::uword b = 0; b < nb; ++b) {
          if (types[b] == PV && q.types[b] == PQ) {
            Sbus[b] = {Sbus[b].real(), q.Q[b] - current.lmbda * Sxfr[b].imag()};
          }
        }
        types = q.types;
        current.S = arma::cx_vec(arma::real(current.S), q.Q);
        SimulationIndices indices(nb);
        computeBusIndices(asBusTypes(types), current.S, scratch, options.verbose, indices);
        pq = indices.pq;
        pv = indices.pv;
        vd = indices.vd;
      }
    }

    bool stop = false;
    switch (options.stop_at) {
      case CpfStopAt::Full:
        if (std::abs(current.lmbda) < kBackAtZero) {
          stop = true;
        } else if (lmbda_prev > current.lmbda && current.lmbda - step < 0.0) {
          // The last step lands on lambda = 0.
          step = current.lmbda;
          parametrization = CpfParametrization::Natural;
          adapt = false;
        }
        break;
      case CpfStopAt::Nose:
        stop = lmbda_prev > current.lmbda;
        break;
      case CpfStopAt::ExtraOverloads:
        stop = static_cast<uint64_t>(arma::accu(loading > 1.0)) > base_overload_number;
        break;
    }
    if (stop) break;

    if (adapt) {
      const double e = predictionError(current, prediction, step_error_set, pq);
      const double s = options.error_tol * step / e;
      step = e < options.error_tol ? std::min(options.step_max, s) : std::max(options.step_min, s);
    }
  }
  return res;
}

ContinuationPowerFlowResults runContinuationPowerFlowAt(uint64_t t, const HybridCircuit& circuit,
                                                        const ContinuationPowerFlowInputs& inputs,
                                                        const ContinuationPowerFlowOptions& options,
                                                        const PowerFlowOptions& pf_options) {
  options.validate();
  ContinuationPowerFlowResults results;
  results.startClock();
  NumericCircuit nc = compileAt(circuit, t);
  const arma::uword nbus = nc.getBusCount();
  requireInputLength(inputs.voltage, nbus, "voltage");
  requireInputLength(inputs.Sbus_base, nbus, "Sbus_base");
  requireInputLength(inputs.Sbus_target, nbus, "Sbus_target");
  requireFiniteInput(inputs.voltage, nbus, "voltage");
  requireFiniteInput(inputs.Sbus_base, nbus, "Sbus_base");
  requireFiniteInput(inputs.Sbus_target, nbus, "Sbus_target");
  bool moves = false;
  for (arma::uword b = 0; b < nbus && !moves; ++b) moves = inputs.Sbus_target[b] != inputs.Sbus_base[b];
  if (!moves) throw std::invalid_argument("no transfer direction: Sbus_target equals Sbus_base at every bus");

  std::vector<NumericCircuit> islands = nc.splitIntoIslands();
  if (islands.empty()) {
    nc.logger.lines.push_back("ContinuationPowerFlow::run(): no islands!");
    return results;
  }
  for (NumericCircuit& island : islands) {
    const Injections injections = island.getInjections();
    const SimulationIndices indices = island.getSimulationIndices(injections.S0);
    if (indices.vd.is_empty() || indices.no_slack.is_empty()) continue;
    const ConnectivityMatrices conn = island.getConnectivity();
    AdmittanceMatrices admittances = island.getAdmittances(conn);
    const QLimits limits = island.getQLimits();
    const arma::uvec& buses = island.getBusOriginalIndices();

    CpfIsland data;
    data.Ybus = std::move(admittances.Ybus);
    data.Yf = std::move(admittances.Yf);
    data.Yt = std::move(admittances.Yt);
    data.Cf = conn.Cf;
    data.Ct = conn.Ct;
    data.rates = island.getBranchRates();
    data.I0 = injections.I0;
    data.Sbus_base = inputs.Sbus_base.elem(buses);
    data.Sbus_target = inputs.Sbus_target.elem(buses);
    data.installed_power = island.getInstalledPowerPerBus();
    data.V = inputs.voltage.elem(buses);
    data.qmax_bus = limits.qmax_bus;
    data.qmin_bus = limits.qmin_bus;
    data.types = island.bus_data.types;
    data.pv = indices.pv;
    data.pq = indices.pq;
    data.vd = indices.vd;
    data.Sbase = island.Sbase;
    const CpfResults raw = traceContinuationCurve(data, options, inputs.base_overload_number,
                                                  pf_options.control_q_mode(), pf_options.distributed_slack());
    results.addIslandResults(CpfFinalResults(raw, buses, island.getBranchOriginalIndices(), island.bus_data.names,
                                             island.branch_data.names));
  }
  results.stopClock();
  return results;
}

}  // namespace tarvik
