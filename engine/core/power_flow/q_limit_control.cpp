// Reactive-power limits of the voltage-controlled buses.
//
//   Qgen(b) = Im Scalc(b) - Im Sspec(b), what the units of PV bus b inject beyond its specified
//   injection; Qgen > Qmax (or Qmin = Qmax): b turns PQ with Sbus(b) += j Qmax; Qgen < Qmin: PQ
//   with Sbus(b) += j Qmin (the reactive set points were taken out of Sbus beforehand, so the
//   limit is the units' whole injection). pq stays sorted, pvpq = [pv; pq].
//   Back (two-way control): a bus at Qmax with Vm > Vset + margin, or at Qmin with
//   Vm < Vset - margin, is PV again with Sbus(b) -= j limit and Vm(b) = Vset; at most
//   kMaxQLimitReturns times per bus and solve.

#include "power_flow/q_limit_control.h"
#include "common/console.h"

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <utility>

namespace tarvik {

QLimitControl::QLimitControl(arma::vec Vset)
    : Vset_(std::move(Vset)),
      limit_(Vset_.n_elem, arma::fill::value(std::numeric_limits<double>::quiet_NaN())),
      returns_(Vset_.n_elem, 0) {}

arma::uvec QLimitControl::limitedBuses() const {
  arma::uvec out(limited_);
  arma::uword next = 0;
  for (arma::uword b = 0; b < limit_.n_elem; ++b) {
    if (atLimit(b)) out[next++] = b;
  }
  return out;
}

void QLimitControl::enterLimit(arma::uword b, double limit) {
  if (!atLimit(b)) ++limited_;
  limit_[b] = limit;
}

void QLimitControl::leaveLimit(arma::uword b) {
  if (atLimit(b)) --limited_;
  limit_[b] = std::numeric_limits<double>::quiet_NaN();
  ++returns_[b];
}

void QLimitControl::hold(arma::uword b) {
  if (std::find(held_.begin(), held_.end(), b) == held_.end()) {
    held_.insert(std::upper_bound(held_.begin(), held_.end(), b), b);
  }
}

namespace {

void requireBusColumns(const arma::cx_vec& Scalc, const arma::cx_vec& Sspec, const arma::cx_vec& Sbus,
                       const arma::uvec& pv, const QLimits& q_limits) {
  const arma::uword nbus = Scalc.n_elem;
  if (Sspec.n_elem != nbus || Sbus.n_elem != nbus || q_limits.qmin_bus.n_elem != nbus ||
      q_limits.qmax_bus.n_elem != nbus) {
    throw std::invalid_argument("controlQLimits: bus columns of different lengths");
  }
  if (!pv.is_empty() && pv.max() >= nbus) {
    throw std::out_of_range("controlQLimits: PV bus index out of range");
  }
}

// The PV buses beyond their limits to PQ at the limit (recorded in control when given); returns
// the positions in pv switched.
std::vector<arma::uword> switchToPq(const arma::cx_vec& Scalc, const arma::cx_vec& Sspec, arma::cx_vec& Sbus,
                                    const arma::uvec& pv, const QLimits& q_limits, QLimitControl* control) {
  const arma::vec& qmin = q_limits.qmin_bus;
  const arma::vec& qmax = q_limits.qmax_bus;
  std::vector<arma::uword> switched;  // positions in pv
  for (arma::uword k = 0; k < pv.n_elem; ++k) {
    const arma::uword b = pv[k];
    const double q_gen = Scalc[b].imag() - Sspec[b].imag();
    double limit;
    if (qmin[b] == qmax[b]) {
      // Units with no reactive range inject their fixed Q: the bus is PQ at it.
      limit = qmax[b];
    } else if (!(qmin[b] < qmax[b])) {
      continue;  // inverted limits: not controlled
    } else if (q_gen > qmax[b]) {
      limit = qmax[b];
    } else if (q_gen < qmin[b]) {
      limit = qmin[b];
    } else {
      continue;  // within limits, at a limit, or not a number
    }
    Sbus[b] = arma::cx_double(Sbus[b].real(), Sbus[b].imag() + limit);
    if (control != nullptr) control->enterLimit(b, limit);
    switched.push_back(k);
  }
  return switched;
}

// pv without the positions `leaving`, pq with pv's buses there and the buses `joining` removed
// from it (sorted), pvpq = [pv; pq].
void rebuildSets(const std::vector<arma::uword>& leaving, const std::vector<arma::uword>& joining, arma::uvec& pv,
                 arma::uvec& pq, arma::uvec& pvpq) {
  std::vector<bool> leaves(pv.n_elem, false);
  for (const arma::uword k : leaving) leaves[k] = true;
  arma::uvec new_pq(pq.n_elem + leaving.size() - joining.size());
  arma::uword next = 0;
  for (arma::uword k = 0; k < pq.n_elem; ++k) {
    if (std::find(joining.begin(), joining.end(), pq[k]) == joining.end()) new_pq[next++] = pq[k];
  }
  for (const arma::uword k : leaving) new_pq[next++] = pv[k];
  arma::uvec new_pv(pv.n_elem - leaving.size() + joining.size());
  next = 0;
  for (arma::uword k = 0; k < pv.n_elem; ++k) {
    if (!leaves[k]) new_pv[next++] = pv[k];
  }
  for (const arma::uword b : joining) new_pv[next++] = b;
  pq = arma::sort(new_pq);
  pv = new_pv;
  pvpq = arma::join_cols(pv, pq);
}

}  // namespace

std::size_t controlQLimits(const arma::cx_vec& Scalc, const arma::cx_vec& Sspec, arma::cx_vec& Sbus,
                           arma::uvec& pv, arma::uvec& pq, arma::uvec& pvpq,
                           const QLimits& q_limits) {
  requireBusColumns(Scalc, Sspec, Sbus, pv, q_limits);
  const std::vector<arma::uword> switched = switchToPq(Scalc, Sspec, Sbus, pv, q_limits, nullptr);
  if (switched.empty()) return 0;
  rebuildSets(switched, {}, pv, pq, pvpq);
  return switched.size();
}

QLimitSwitches controlQLimits(const QLimitControlInput& in) {
  requireBusColumns(in.Scalc, in.Sspec, in.Sbus, in.pv, in.q_limits);
  const arma::uword nbus = in.Scalc.n_elem;
  if (in.Vm.n_elem != nbus || in.control.busCount() != nbus) {
    throw std::invalid_argument("controlQLimits: bus columns of different lengths");
  }
  // The buses at a limit before this call: those switched now are not looked at again.
  std::vector<arma::uword> joining;
  if (in.returns && in.control.anyAtLimit()) {
    const arma::vec& qmin = in.q_limits.qmin_bus;
    const arma::vec& qmax = in.q_limits.qmax_bus;
    for (const arma::uword b : in.control.limitedBuses()) {
      if (!(qmin[b] < qmax[b])) continue;  // no reactive range: never holds a voltage
      const double limit = in.control.limit(b);
      const double vset = in.control.setPoint(b);
      // At Qmax the units cannot hold the voltage up: they take it back once it would exceed the
      // set point; at Qmin once it would fall below.
      const bool relieved = limit == qmax[b] ? in.Vm[b] > vset + kSetPointMargin : in.Vm[b] < vset - kSetPointMargin;
      if (!relieved) continue;
      if (!in.control.mayReturn(b)) {
        in.control.hold(b);
        continue;
      }
      in.Sbus[b] = arma::cx_double(in.Sbus[b].real(), in.Sbus[b].imag() - limit);
      in.Vm[b] = vset;
      in.control.leaveLimit(b);
      joining.push_back(b);
    }
  }
  const std::vector<arma::uword> switched = switchToPq(in.Scalc, in.Sspec, in.Sbus, in.pv, in.q_limits, &in.control);
  if (switched.empty() && joining.empty()) return {};
  rebuildSets(switched, joining, in.pv, in.pq, in.pvpq);
  return {.to_pq = switched.size(), .to_pv = joining.size()};
}

QControlResult controlReactivePowerFast(const QControlInput& in, bool verbose, Logger& logger) {
  const arma::vec& Qmax = in.limits.qmax_bus;
  const arma::vec& Qmin = in.limits.qmin_bus;
  constexpr int kPq = 1;
  constexpr int kPv = 2;
  const std::size_t nbus = in.types.size();
  if (in.V.n_elem != nbus || in.Vset.n_elem != nbus || in.Q.n_elem != nbus || Qmax.n_elem != nbus ||
      Qmin.n_elem != nbus || in.initial_types.size() != nbus) {
    throw std::invalid_argument("controlReactivePowerFast: bus columns of different lengths");
  }
  if (verbose) LogLine(logger, "Q Control logic (fast)");
  QControlResult result{in.V, in.Q, in.types, false};
  for (std::size_t i = 0; i < in.types.size(); ++i) {
    if (in.types[i] == kPq && in.initial_types[i] == kPv) {
      result.changed = true;
      const double vm = std::abs(in.V[i]);
      // A generator at its upper limit cannot hold the voltage up; it regains control once the
      // voltage would exceed the set point, and symmetrically at the lower limit.
      bool back_to_pv = false;
      if (Qmin[i] == Qmax[i]) {
        result.Q[i] = Qmax[i];  // no reactive range: it never holds a voltage
      } else if (in.Q[i] >= Qmax[i]) {
        back_to_pv = vm > in.Vset[i] + in.vm_tolerance;
        if (!back_to_pv) result.Q[i] = Qmax[i];
      } else if (in.Q[i] <= Qmin[i]) {
        back_to_pv = vm < in.Vset[i] - in.vm_tolerance;
        if (!back_to_pv) result.Q[i] = Qmin[i];
      }
      if (back_to_pv) {
        result.types[i] = kPv;
        result.V[i] = std::polar(in.Vset[i], std::arg(in.V[i]));
        if (verbose) ConsoleText() << "Bus " << i << " switched back to PV" << std::endl;
      }
    } else if (in.types[i] == kPv) {
      const bool above = in.Q[i] >= Qmax[i];
      if (above || in.Q[i] <= Qmin[i]) {
        const double limit = above ? Qmax[i] : Qmin[i];
        result.types[i] = kPq;
        result.Q[i] = limit;
        result.changed = true;
        if (verbose) {
          ConsoleText() << "Bus " << i << " switched back to PQ: Q" << in.Q[i]
                    << (above ? " Qmax: " : " Qmin: ") << limit << std::endl;
        }
      }
    }
  }
  return result;
}

}  // namespace tarvik
