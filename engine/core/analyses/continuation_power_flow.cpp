// Continuation power flow: the curve of steady states x(lambda) of
//   V o conj(Ybus V - I0) = Sbus_base + lambda (Sbus_target - Sbus_base)
// where Ybus holds the constant-admittance loads as well: their injection conj(Y0) |V|^2 (as the
// power flow takes it) moves to the left as Ybus - diag(Y0), a shunt, and does not scale with
// lambda.
// traced from lambda = 0 by a tangent predictor and a Newton corrector on the extended system of
// cpf_predictor_corrector.h, whose parametrisation fixes the position along the curve. The
// predictor's extra row is the previous point's tangent, so the pseudo-arc-length trace keeps
// its direction over the nose.
// Step adaptation: with e the largest change from the predicted to the corrected point (magnitudes
// at pv and pq, angles at pq, lambda), the next step is error_tol step / e, at most step_max when
// e < error_tol and at least step_min otherwise.
// Branch loading: Re(Sf) / rate, Sf = (Cf V) o conj(Yf V) Sbase.
// Reactive limits (Direct): the units of a voltage-controlled bus b supply
//   Qunits(b) = Im S(b) - (Qother(b) + lambda Im Sxfr(b))   within [Qmin(b), Qmax(b)];
// a step that leaves them is shortened to where g(s) = max over the buses of the excess is 0, and
// the bus is then PQ with Im Sbus(b) = Qother(b) + its limit, until its voltage is back at its set
// point.
#include "analyses/continuation_power_flow.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
#include <string>
#include <stdexcept>
#include <utility>

#include "common/cancellation.h"
#include "common/console.h"
#include "analyses/cpf_predictor_corrector.h"
#include "model/hybrid_circuit.h"
#include "numeric/circuit_compiler.h"
#include "numeric/numeric_circuit.h"
#include "power_flow/island_power_flow.h"
#include "power_flow/power_mismatch.h"

namespace tarvik {

namespace {

// The prediction error of a point that landed exactly on its prediction: the next step then grows
// to step_max instead of dividing by zero.
constexpr double kExactPrediction = 1e-20;
// Added to each branch rate before dividing by it: a branch without a rate (0 MVA) shows a huge
// loading of its own sign instead of an infinity or NaN.
constexpr double kCurveRateGuard = 1e-9;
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

// A unit's reactive power at a voltage-controlled bus is within its limits up to this (per unit):
// the location of a limit ends here, and a point honours the limits to it.
constexpr double kQLimitTolerance = 1e-9;
// Units this close to a limit (per unit) at the point where the first reaches its own switch there
// with it.
constexpr double kQLimitSwitchBand = 1e-6;
// Steps of the search for the point where a unit reaches its limit.
constexpr int kLimitSearchSteps = 60;

// The point a step starts from: the last accepted point, the one before it and the tangent.
struct CpfBase {
  CpfCorrectorResult point;
  arma::cx_vec Vprev;
  double lmbda_prev = 0.0;
  arma::vec z;
};

// One step: its prediction and the corrected point.
struct CpfStep {
  CpfPredictorResult prediction;
  CpfCorrectorResult point;
};

// A change of a voltage-controlled bus: its units reach a limit and are held at `limit` from then
// on (to_pq), or, held at a limit, its voltage is back at its set point and it regulates again.
struct QLimitSwitch {
  arma::uword bus = 0;
  double limit = 0.0;
  bool upper = true;  // Qmax (the voltage then below its set point), or Qmin (above it)
  bool to_pq = true;
};

// Where the step to the last point started, and its length: when lambda already falls at the
// point it reached, the nose lies inside it, and the trace goes back there to cross it with shorter
// steps. Kept only for steps between two points where no bus switches (the bus sets are those of
// now).
struct CpfStepBack {
  CpfBase base;
  double used_step = 0.0;
};

// The units' reactive power at a voltage-controlled bus of a point (per unit): the computed
// injection less what the rest of the bus draws at that lambda, the compiled injection without the
// units' reactive set points (its loads' part) plus the transfer's share,
//   Qunits(b) = Im S(b) - (Qother(b) + lambda Im Sxfr(b)).
class UnitReactivePower {
 public:
  UnitReactivePower(const CpfIsland& island, const arma::cx_vec& Sxfr)
      : other_q_(island.other_q.n_elem == island.V.n_elem ? island.other_q : arma::vec(arma::imag(island.Sbus_base))),
        transfer_q_(arma::imag(Sxfr)),
        qmax_(island.qmax_bus),
        qmin_(island.qmin_bus),
        held_(island.V.n_elem, 0),
        vset_(island.V.n_elem, arma::fill::zeros) {}

  double units(const CpfCorrectorResult& point, arma::uword b) const {
    return point.S[b].imag() - other_q_[b] - point.lmbda * transfer_q_[b];
  }

  // How far the units of bus b are beyond a limit (negative: inside); +inf for units with no
  // reactive range, which are held at it from the start; -inf for inverted limits (not controlled).
  double violation(const CpfCorrectorResult& point, arma::uword b) const {
    if (qmin_[b] == qmax_[b]) return std::numeric_limits<double>::infinity();
    if (!(qmin_[b] < qmax_[b])) return -std::numeric_limits<double>::infinity();
    const double q = units(point, b);
    return std::max(q - qmax_[b], qmin_[b] - q);
  }

  // How far a bus held at a limit is past its set point the other way (positive: its units would
  // be within their limits again at the set point, so it regulates again).
  double backViolation(const CpfCorrectorResult& point, arma::uword b) const {
    const double vm = std::abs(point.V[b]);
    return held_[b] > 0 ? vm - vset_[b] : vset_[b] - vm;
  }

  double largestViolation(const CpfCorrectorResult& point, const arma::uvec& pv) const {
    double worst = -std::numeric_limits<double>::infinity();
    for (const arma::uword b : pv) worst = std::max(worst, violation(point, b));
    for (const arma::uword b : held_buses_) worst = std::max(worst, backViolation(point, b));
    return worst;
  }

  // The buses of pv whose violation is at least `band`, each with the limit it is held at, and the
  // held buses whose back violation is at least `band`.
  std::vector<QLimitSwitch> beyond(const CpfCorrectorResult& point, const arma::uvec& pv, double band) const {
    std::vector<QLimitSwitch> out;
    for (const arma::uword b : pv) {
      if (!(violation(point, b) >= band)) continue;
      const double q = units(point, b);
      const bool upper = qmin_[b] == qmax_[b] || q - qmax_[b] >= qmin_[b] - q;
      out.push_back({b, upper ? qmax_[b] : qmin_[b], upper, true});
    }
    for (const arma::uword b : held_buses_) {
      if (backViolation(point, b) >= band) out.push_back({b, 0.0, held_[b] > 0, false});
    }
    return out;
  }

  // Records a switch made at a point of magnitudes vm.
  void apply(const QLimitSwitch& q, double vm) {
    if (q.to_pq) {
      held_[q.bus] = q.upper ? 1 : -1;
      vset_[q.bus] = vm;
      held_buses_.push_back(q.bus);
    } else {
      held_[q.bus] = 0;
      held_buses_.erase(std::remove(held_buses_.begin(), held_buses_.end(), q.bus), held_buses_.end());
    }
  }

  // The reactive part of the base injection of bus b held with its units at `limit`.
  double pqSetPoint(arma::uword b, double limit) const { return other_q_[b] + limit; }

 private:
  arma::vec other_q_;
  arma::vec transfer_q_;
  arma::vec qmax_;
  arma::vec qmin_;
  std::vector<signed char> held_;  // per bus: +1 held at Qmax, -1 at Qmin, 0 not held
  arma::vec vset_;                 // per held bus: its set point
  std::vector<arma::uword> held_buses_;
};

// Whether a tangent moves the buses just held at a limit the wrong way: at Qmax the voltage must
// fall below its set point (at Qmin rise above it); the other way the units would be back within
// their limits, and the curve traced would not be the system's.
bool leavesLimitWrongWay(const arma::vec& z, const std::vector<QLimitSwitch>& switched, arma::uword nb) {
  double away = 0.0;
  for (const QLimitSwitch& q : switched) {
    if (q.to_pq) away += q.upper ? -z[nb + q.bus] : z[nb + q.bus];
  }
  return away < 0.0;
}

// The prediction along the opposite tangent from the same point.
void flipPrediction(CpfPredictorResult& prediction, double step, const arma::uvec& pv, const arma::uvec& pq) {
  const arma::uword nb = prediction.from.Va.n_elem;
  const double lmbda = prediction.lmbda0 - step * prediction.z[2 * nb];
  prediction.z = -prediction.z;
  CpfPolar& y = prediction.to;
  y = prediction.from;
  for (const arma::uword b : pv) y.Va[b] += step * prediction.z[b];
  for (const arma::uword b : pq) y.Va[b] += step * prediction.z[b];
  for (const arma::uword b : pq) y.Vm[b] += step * prediction.z[nb + b];
  const auto place = [&](arma::uword b) {
    if (y.Vm[b] < 0.0) {  // the same voltage with a positive magnitude
      y.Vm[b] = -y.Vm[b];
      y.Va[b] += M_PI;
    }
    prediction.V0[b] = phasor(y.Vm[b], y.Va[b]);
  };
  for (const arma::uword b : pv) place(b);
  for (const arma::uword b : pq) place(b);
  prediction.lmbda0 = lmbda + step * prediction.z[2 * nb];
}

// The step s in (0, step) at which the first unit of pv reaches its limit, by regula falsi
// (Illinois) on the largest violation g(s): g(0) = g_lo <= tolerance at the base point, g(step) =
// g_hi > tolerance. A step whose corrector fails bounds the search from above and halves it.
// at_limit receives the point with |g| within the tolerance, or else the last one found inside the
// limits; empty when there is none.
template <typename Advance>
void locateLimit(const Advance& advance, const UnitReactivePower& units, const arma::uvec& pv, double g_lo,
                 double step, double g_hi, std::optional<CpfStep>& at_limit, double& used_step) {
  double lo = 0.0;
  double hi = step;
  bool hi_known = true;
  int side = 0;
  for (int it = 0; it < kLimitSearchSteps && hi - lo > 1e-14 * step; ++it) {
    double s = 0.5 * (lo + hi);
    if (hi_known && g_hi > g_lo) s = lo + (hi - lo) * (-g_lo) / (g_hi - g_lo);
    // Keep the trial strictly inside the bracket, so it shrinks on every step.
    s = std::clamp(s, lo + 1e-3 * (hi - lo), hi - 1e-3 * (hi - lo));
    CpfStep trial = advance(s);
    if (!trial.point.converged) {
      hi = s;
      hi_known = false;
      side = 0;
      continue;
    }
    const double g = units.largestViolation(trial.point, pv);
    if (std::abs(g) <= kQLimitTolerance) {
      at_limit = std::move(trial);
      used_step = s;
      return;
    }
    if (g > 0.0) {
      hi = s;
      g_hi = g;
      hi_known = true;
      if (side == 1) g_lo *= 0.5;
      side = 1;
    } else {
      lo = s;
      g_lo = g;
      at_limit = std::move(trial);
      used_step = s;
      if (side == -1) g_hi *= 0.5;
      side = -1;
    }
  }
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

// The island's Ybus with its constant-admittance injections Y0 on the diagonal, Ybus - diag(Y0):
// V o conj((Ybus - diag(Y0)) V) is the computed injection less conj(Y0) |V|^2, the part the power
// flow adds to the specified one. Without such injections Ybus is returned as it is.
arma::sp_cx_mat withConstantAdmittances(arma::sp_cx_mat Ybus, const arma::cx_vec& Y0) {
  arma::uword count = 0;
  for (const arma::cx_double y : Y0) count += y != 0.0 ? 1 : 0;
  if (count == 0) return Ybus;
  arma::umat locations(2, count);
  arma::cx_vec values(count);
  arma::uword k = 0;
  for (arma::uword b = 0; b < Y0.n_elem; ++b) {
    if (Y0[b] == 0.0) continue;
    locations(0, k) = b;
    locations(1, k) = b;
    values[k] = -Y0[b];
    ++k;
  }
  return Ybus + arma::sp_cx_mat(locations, values, Ybus.n_rows, Ybus.n_cols);
}

// One trace of the curve: the state a step starts from, the bus sets and the points recorded.
// The constructor sets up the base point (the start, its units without a reactive range held);
// each nextPoint() takes one step from the base point and records where it lands, or retries it
// shorter; finish() closes the trace.
class ContinuationTrace {
 public:
  ContinuationTrace(const CpfIsland& island, const ContinuationPowerFlowOptions& options,
                    uint64_t base_overload_number, ReactivePowerControlMode control_q_mode, bool distributed_slack,
                    Logger* log);

  // One pass: a step from the base point, retried shorter, recorded or ending the trace; false once
  // the trace has ended.
  bool nextPoint();

  // The recorded points; with reactive limits, converged when the trace ended by its stop rule.
  CpfResults finish();

 private:
  void note(const std::string& line) const {
    if (log_ != nullptr) log_->lines.push_back(line);
  }
  CpfStep advance(double s);
  CpfCorrectorInput correctorInput(const arma::cx_vec& S, const arma::cx_vec& V0, double lmbda0, const arma::vec& z,
                                   double s) const;
  void applySwitches(const std::vector<QLimitSwitch>& to_switch);
  void resolveBase();
  bool switchAtBase();
  bool retryAfterFailure(const CpfStep& taken);
  enum class LimitOutcome { Record, Retry, End };
  LimitOutcome honourLimits(CpfStep& taken, double& used_step, std::vector<QLimitSwitch>& to_switch);
  void record(const CpfCorrectorResult& current);
  bool moveBase(const CpfStep& taken, double used_step, const std::vector<QLimitSwitch>& to_switch);

  const CpfIsland& island;
  const ContinuationPowerFlowOptions& options;
  const uint64_t base_overload_number;
  const bool distributed_slack;
  Logger* log_;
  const arma::uword nb;
  const arma::cx_vec Sxfr;
  // The base injections; a bus held at a reactive limit gets its reactive part fixed here.
  arma::cx_vec Sbus;
  arma::uvec pv;
  arma::uvec pq;
  arma::uvec vd;
  const arma::uvec step_error_set;
  std::vector<BusType> types;
  double step;
  CpfParametrization parametrization;
  bool adapt;
  const double installed_total;
  const bool limits;
  UnitReactivePower units;
  CpfExtendedSystem system;

  CpfBase base;
  CpfResults res;
  arma::cx_vec If;  // branch currents at the from ends
  std::vector<QLimitSwitch> switched;  // the buses switched at the base point
  bool nose_search = false;  // past the nose once: the step only shrinks from here
  bool reached = false;      // the trace ended by its stop rule
  std::optional<CpfStepBack> step_back;  // where the step to the last point started
  // Switches at the base point since the last point recorded, and whether buses were switched
  // at the base point.
  std::size_t base_switches = 0;
  bool at_switch = false;
};

ContinuationTrace::ContinuationTrace(const CpfIsland& island, const ContinuationPowerFlowOptions& options,
                                     uint64_t base_overload_number, ReactivePowerControlMode control_q_mode,
                                     bool distributed_slack, Logger* log)
    : island(island),
      options(options),
      base_overload_number(base_overload_number),
      distributed_slack(distributed_slack),
      log_(log),
      nb(island.V.n_elem),
      Sxfr(island.Sbus_target - island.Sbus_base),
      Sbus(island.Sbus_base),
      pv(island.pv),
      pq(island.pq),
      vd(island.vd),
      step_error_set(arma::join_cols(pv, pq)),
      types(island.types.begin(), island.types.end()),
      step(options.step),
      parametrization(options.approximation_order),
      adapt(options.adapt_step),
      installed_total(arma::accu(island.installed_power)),
      limits(control_q_mode == ReactivePowerControlMode::Direct),
      units(island, Sxfr) {
  arma::vec z0(2 * nb + 1, arma::fill::zeros);
  z0[2 * nb] = 1.0;
  base.point.V = island.V;
  base.Vprev = island.V;
  base.z = z0;

  if (limits) {
    // Units without a reactive range are held at it from the start. The start voltages need not
    // solve the base case, so other limits are judged at the corrected points only.
    base.point.S = base.point.V % arma::conj(island.Ybus * base.point.V - island.I0);
    const std::vector<QLimitSwitch> at_start = units.beyond(base.point, pv, std::numeric_limits<double>::max());
    if (!at_start.empty()) {
      applySwitches(at_start);
      switched.clear();
      resolveBase();
    }
  }
}

// A corrector from (V0, lmbda0) towards the injections S + lambda Sxfr, its parametrisation (the
// trace's, the step s along z) measured from the base point.
CpfCorrectorInput ContinuationTrace::correctorInput(const arma::cx_vec& S, const arma::cx_vec& V0, double lmbda0,
                                                    const arma::vec& z, double s) const {
  return {.Ybus = island.Ybus,
          .I0 = island.I0,
          .Sbus = S,
          .Sxfr = Sxfr,
          .pv = pv,
          .pq = pq,
          .V0 = V0,
          .lmbda0 = lmbda0,
          .Vprev = base.point.V,
          .lmbda_prev = base.point.lmbda,
          .z = z,
          .step = s,
          .parametrization = parametrization,
          .tol = options.tol,
          .max_it = options.max_it,
          .verbose = options.verbose};
}

// One step of length s from the base point: predict, (orient), correct, (redistribute the slack).
CpfStep ContinuationTrace::advance(double s) {
  CpfStep out;
  out.prediction = cpfPredictor(system, {.Ybus = island.Ybus,
                                         .Sxfr = Sxfr,
                                         .pv = pv,
                                         .pq = pq,
                                         .V = base.point.V,
                                         .lmbda = base.point.lmbda,
                                         .Vprev = base.Vprev,
                                         .lmbda_prev = base.lmbda_prev,
                                         .z = base.z,
                                         .step = s,
                                         .parametrization = parametrization,
                                         .polar = base.point.polar.Va.is_empty() ? nullptr : &base.point.polar});
  if (out.prediction.singular && options.verbose) ConsoleText() << "\nsingular system at the predictor step\n";
  if (!switched.empty() && parametrization != CpfParametrization::Natural && !out.prediction.singular &&
      leavesLimitWrongWay(out.prediction.z, switched, nb)) {
    flipPrediction(out.prediction, s, pv, pq);
  }
  const CpfPredictorResult& prediction = out.prediction;
  CpfCorrectorInput correction = correctorInput(Sbus, prediction.V0, prediction.lmbda0, prediction.z, s);
  correction.polar0 = &prediction.to;
  correction.polar_prev = &prediction.from;
  out.point = cpfCorrector(system, correction);
  if (distributed_slack && installed_total > 0.0) {
    double Pslack = 0.0;
    for (const arma::uword b : vd) Pslack += out.point.S[b].real();
    const arma::cx_vec shared = Sbus + arma::cx_vec(island.installed_power * (Pslack / installed_total),
                                                    arma::vec(nb, arma::fill::zeros));
    CpfCorrectorInput shared_correction = correctorInput(shared, out.point.V, prediction.lmbda0, prediction.z, s);
    shared_correction.polar0 = &out.point.polar;
    shared_correction.polar_prev = &prediction.from;
    out.point = cpfCorrector(system, shared_correction);
  }
  return out;
}

// Switches the given buses from PV to PQ at their limits, from the next step on.
void ContinuationTrace::applySwitches(const std::vector<QLimitSwitch>& to_switch) {
  for (const QLimitSwitch& q : to_switch) {
    if (q.to_pq) {
      types[q.bus] = BusType::PQ;
      Sbus[q.bus] = {Sbus[q.bus].real(), units.pqSetPoint(q.bus, q.limit)};
    } else {
      types[q.bus] = BusType::PV;
      Sbus[q.bus] = island.Sbus_base[q.bus];
    }
    units.apply(q, std::abs(base.point.V[q.bus]));
  }
  SimulationIndices indices(nb);
  Logger scratch;
  computeBusIndices(types, Sbus, scratch, options.verbose, indices);
  pq = indices.pq;
  pv = indices.pv;
  vd = indices.vd;
  switched = to_switch;
}

// Units switched at the base point where they are not at their limits (the start, or a point
// past which no step stays within them): the base point solved again at its lambda with the new
// bus sets, so the next step starts on the curve it traces.
void ContinuationTrace::resolveBase() {
  const CpfPolar* polar = base.point.polar.Va.is_empty() ? nullptr : &base.point.polar;
  CpfCorrectorInput correction = correctorInput(Sbus, base.point.V, base.point.lmbda, base.z, 0.0);
  correction.parametrization = CpfParametrization::Natural;
  correction.polar0 = polar;
  correction.polar_prev = polar;
  const CpfCorrectorResult again = cpfCorrector(system, correction);
  if (again.converged) base.point = again;
}

// Switches at the base point (not where a unit reaches its limit on the way): no flip of the
// next tangent, the base solved again. False, with the reason in the log, once they go on
// without a step being taken: no set of bus types honours the limits there.
bool ContinuationTrace::switchAtBase() {
  if (++base_switches > 2 * nb + 2) {
    note("The trace ends at lambda " + std::to_string(base.point.lmbda) +
         ": no set of voltage-controlled buses keeps every unit within its reactive limits there");
    return false;
  }
  applySwitches(units.beyond(base.point, pv, -kQLimitSwitchBand));
  switched.clear();
  resolveBase();
  at_switch = true;
  step_back.reset();
  return true;
}

bool ContinuationTrace::nextPoint() {
  throwIfCancelled();
  if (res.lmbda.size() >= kCpfMaxPoints) {
    if (options.verbose) {
      ConsoleText() << "\nContinuation power flow: the trace ends after " << kCpfMaxPoints << " points\n";
    }
    note("The trace ends after " + std::to_string(kCpfMaxPoints) + " points at lambda " +
         std::to_string(base.point.lmbda) + " without reaching its stop rule");
    return false;
  }
  double used_step = step;
  CpfStep taken = advance(step);

  if (options.verbose) {
    char text[64];
    std::snprintf(text, sizeof(text), "\rLambda: %f ", taken.point.lmbda);
    consoleWrite(text);
  }
  if (!taken.point.converged) return retryAfterFailure(taken);

  std::vector<QLimitSwitch> to_switch;
  if (limits) {
    const LimitOutcome outcome = honourLimits(taken, used_step, to_switch);
    if (outcome != LimitOutcome::Record) return outcome == LimitOutcome::Retry;
  }
  record(taken.point);
  return !moveBase(taken, used_step, to_switch);
}

// A step whose corrector failed: true when it is retried shorter (with reactive limits, down to
// step_min); else the trace ends, the reason in the log.
bool ContinuationTrace::retryAfterFailure(const CpfStep& taken) {
  if (limits && step > options.step_min) {
    step = std::max(options.step_min, 0.5 * step);
    return true;
  }
  if (limits && parametrization == CpfParametrization::Natural && options.stop_at == CpfStopAt::Nose &&
      !res.lmbda.empty()) {
    // The natural parametrisation cannot pass the nose: no point a smallest step above the
    // last one places the nose within that step.
    reached = true;
    note("The trace with the natural parametrisation ends at lambda " + std::to_string(base.point.lmbda) +
         ": no point a step of " + std::to_string(step) + " beyond it (the nose)");
  } else {
    note("The trace ends at lambda " + std::to_string(base.point.lmbda) + " after " +
         std::to_string(res.lmbda.size()) + " points: the corrector did not converge (error " +
         std::to_string(taken.point.error) + ") with a step of " + std::to_string(step));
  }
  return false;
}

// With reactive limits: a step that passed a limit is shortened to where the first unit reaches
// it (taken, used_step and the buses to_switch there), or the units switch at the base point and
// the step is retried; under Nose, a step past the nose is retried shorter.
ContinuationTrace::LimitOutcome ContinuationTrace::honourLimits(CpfStep& taken, double& used_step,
                                                                std::vector<QLimitSwitch>& to_switch) {
  const double violation = units.largestViolation(taken.point, pv);
  if (violation > kQLimitTolerance) {
    // The step passed a limit: find the point on the way where the first unit reaches it.
    // At the start (not a corrected point) the search begins halfway.
    const double base_violation = res.lmbda.empty() ? -violation : units.largestViolation(base.point, pv);
    if (!(base_violation > kQLimitTolerance)) {
      std::optional<CpfStep> at_limit;
      locateLimit([this](double s) { return advance(s); }, units, pv, base_violation, step, violation, at_limit,
                  used_step);
      if (at_limit) {
        taken = std::move(*at_limit);
        to_switch = units.beyond(taken.point, pv, -kQLimitSwitchBand);
      } else if (switchAtBase()) {
        // No point honours the limits on the way: the units switch at the base point.
        return LimitOutcome::Retry;
      } else {
        return LimitOutcome::End;
      }
    } else if (switchAtBase()) {
      return LimitOutcome::Retry;
    } else {
      return LimitOutcome::End;
    }
  }
  const bool falls = options.stop_at == CpfStopAt::Nose && taken.point.lmbda < base.point.lmbda && !at_switch &&
                     to_switch.empty();
  if (falls && step_back && parametrization != CpfParametrization::Natural && !taken.prediction.singular &&
      taken.prediction.z[2 * nb] < 0.0) {
    // Lambda already falls at the last point: the step that reached it crossed the nose, which
    // lies inside it. Back to where that step started, with half its length.
    base = std::move(step_back->base);
    step = std::max(options.step_min, 0.5 * step_back->used_step);
    step_back.reset();
    res.lmbda.pop_back();
    res.voltages.pop_back();
    res.power_injections.pop_back();
    res.branch_flows.pop_back();
    res.branch_loading.pop_back();
    nose_search = true;
    return LimitOutcome::Retry;
  }
  if (falls && used_step > options.step_min) {
    // Past the nose: shorter steps from the last point, until the smallest one passes it.
    nose_search = true;
    step = std::max(options.step_min, 0.5 * used_step);
    return LimitOutcome::Retry;
  }
  return LimitOutcome::Record;
}

void ContinuationTrace::record(const CpfCorrectorResult& current) {
  multiplyInto(island.Yf, current.V, If);
  const arma::cx_vec flows = multiply(island.Cf, current.V) % arma::conj(If) * island.Sbase;
  const arma::vec loading = arma::real(flows) / (island.rates + kCurveRateGuard);
  res.lmbda.push_back(current.lmbda);
  res.voltages.push_back(current.V);
  res.power_injections.push_back(current.S);
  res.branch_flows.push_back(flows);
  res.branch_loading.push_back(loading);
  res.error = current.error;
  res.converged = current.converged;
  base_switches = 0;
}

// The recorded point becomes the base of the next step (its buses switched, its step adapted);
// true when the stop rule ends the trace there.
bool ContinuationTrace::moveBase(const CpfStep& taken, double used_step, const std::vector<QLimitSwitch>& to_switch) {
  const CpfCorrectorResult& current = taken.point;
  const double lmbda_prev = base.point.lmbda;
  // Lambda may dip right after buses switch, the curve of the new bus types starting where the
  // old one left it: that is no nose; one that keeps falling is found at the next step.
  const bool dip_after_switch = at_switch && current.lmbda < lmbda_prev;
  const bool limit_step = !to_switch.empty();
  if (limits && !at_switch && !limit_step && used_step > options.step_min) {
    step_back = CpfStepBack{base, used_step};
  } else {
    step_back.reset();
  }
  base.Vprev = base.point.V;
  base.lmbda_prev = base.point.lmbda;
  base.z = taken.prediction.z;
  base.point = current;
  if (limits) {
    switched.clear();
    at_switch = limit_step;
    if (limit_step) applySwitches(to_switch);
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
      // A point where buses switch is no point past the nose: the next step tells.
      stop = lmbda_prev > current.lmbda && !dip_after_switch && !limit_step;
      break;
    case CpfStopAt::ExtraOverloads:
      stop = static_cast<uint64_t>(arma::accu(res.branch_loading.back() > 1.0)) > base_overload_number;
      break;
  }
  if (stop) {
    reached = true;
    return true;
  }

  if (adapt && !limit_step) {
    const double e = predictionError(current, taken.prediction, step_error_set, pq);
    const double s = options.error_tol * used_step / e;
    double next = e < options.error_tol ? std::min(options.step_max, s) : std::max(options.step_min, s);
    if (nose_search) next = std::min(next, used_step);
    step = next;
  }
  return false;
}

CpfResults ContinuationTrace::finish() {
  if (limits) res.converged = reached && !res.lmbda.empty();
  return std::move(res);
}

}  // namespace

CpfResults traceContinuationCurve(const CpfIsland& island, const ContinuationPowerFlowOptions& options,
                                  uint64_t base_overload_number, ReactivePowerControlMode control_q_mode,
                                  bool distributed_slack, Logger* log) {
  ContinuationTrace trace(island, options, base_overload_number, control_q_mode, distributed_slack, log);
  while (trace.nextPoint()) {
  }
  return trace.finish();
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
  for (std::size_t island_number = 0; island_number < islands.size(); ++island_number) {
    NumericCircuit& island = islands[island_number];
    const Injections injections = island.getInjections();
    const SimulationIndices indices = island.getSimulationIndices(injections.S0);
    if (indices.vd.is_empty() || indices.no_slack.is_empty()) continue;
    const ConnectivityMatrices conn = island.getConnectivity();
    AdmittanceMatrices admittances = island.getAdmittances(conn);
    const QLimits limits = island.getQLimits();
    const arma::uvec& buses = island.getBusOriginalIndices();

    CpfIsland data;
    data.Ybus = withConstantAdmittances(std::move(admittances.Ybus), injections.Y0);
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
    arma::cx_vec released = injections.S0;
    releaseControlledReactivePower(island.generator_data, data.types, island.Sbase, released);
    data.other_q = arma::imag(released);
    Logger trace_log;
    const CpfResults raw = traceContinuationCurve(data, options, inputs.base_overload_number,
                                                  pf_options.control_q_mode(), pf_options.distributed_slack(),
                                                  &trace_log);
    for (const std::string& line : trace_log.lines) {
      results.logger.lines.push_back("Island " + std::to_string(island_number) + ": " + line);
    }
    results.addIslandResults(CpfFinalResults(raw, buses, island.getBranchOriginalIndices(), island.bus_data.names,
                                             island.branch_data.names));
  }
  results.stopClock();
  return results;
}

}  // namespace tarvik
