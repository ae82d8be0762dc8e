// Reactive-power limits of the voltage-controlled buses.
//
//   Qgen(b) = Im Scalc(b) - Im Sspec(b), what the units of PV bus b inject beyond its specified
//   injection; Qgen > Qmax (or Qmin = Qmax): b turns PQ with Sbus(b) += j Qmax; Qgen < Qmin: PQ
//   with Sbus(b) += j Qmin (the reactive set points were taken out of Sbus beforehand, so the
//   limit is the units' whole injection). pq stays sorted, pvpq = [pv; pq].

#include "power_flow/q_limit_control.h"
#include "common/console.h"

#include <stdexcept>

namespace tarvik {

std::size_t controlQLimits(const arma::cx_vec& Scalc, const arma::cx_vec& Sspec, arma::cx_vec& Sbus,
                           arma::uvec& pv, arma::uvec& pq, arma::uvec& pvpq,
                           const QLimits& q_limits) {
  const arma::vec& qmin = q_limits.qmin_bus;
  const arma::vec& qmax = q_limits.qmax_bus;
  const arma::uword nbus = Scalc.n_elem;
  if (Sspec.n_elem != nbus || Sbus.n_elem != nbus || qmin.n_elem != nbus || qmax.n_elem != nbus) {
    throw std::invalid_argument("controlQLimits: bus columns of different lengths");
  }
  if (!pv.is_empty() && pv.max() >= nbus) {
    throw std::out_of_range("controlQLimits: PV bus index out of range");
  }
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
    switched.push_back(k);
  }
  if (switched.empty()) return 0;

  arma::uvec new_pq(pq.n_elem + switched.size());
  new_pq.head(pq.n_elem) = pq;
  std::vector<bool> leaves(pv.n_elem, false);
  for (std::size_t s = 0; s < switched.size(); ++s) {
    new_pq[pq.n_elem + s] = pv[switched[s]];
    leaves[switched[s]] = true;
  }
  arma::uvec new_pv(pv.n_elem - switched.size());
  arma::uword next = 0;
  for (arma::uword k = 0; k < pv.n_elem; ++k) {
    if (!leaves[k]) new_pv[next++] = pv[k];
  }
  pq = arma::sort(new_pq);
  pv = new_pv;
  pvpq = arma::join_cols(pv, pq);
  return switched.size();
}

QControlResult controlReactivePowerFast(const arma::cx_vec& V, const arma::vec& Vset,
                                        const arma::vec& Q, const arma::vec& Qmax,
                                        const arma::vec& Qmin, const std::vector<int>& types,
                                        const std::vector<int>& initial_types, bool verbose,
                                        Logger& logger, double vm_tolerance) {
  constexpr int kPq = 1;
  constexpr int kPv = 2;
  const std::size_t nbus = types.size();
  if (V.n_elem != nbus || Vset.n_elem != nbus || Q.n_elem != nbus || Qmax.n_elem != nbus ||
      Qmin.n_elem != nbus || initial_types.size() != nbus) {
    throw std::invalid_argument("controlReactivePowerFast: bus columns of different lengths");
  }
  if (verbose) LogLine(logger, "Q Control logic (fast)");
  QControlResult result{V, Q, types, false};
  for (std::size_t i = 0; i < types.size(); ++i) {
    if (types[i] == kPq && initial_types[i] == kPv) {
      result.changed = true;
      const double vm = std::abs(V[i]);
      // A generator at its upper limit cannot hold the voltage up; it regains control once the
      // voltage would exceed the set point, and symmetrically at the lower limit.
      bool back_to_pv = false;
      if (Qmin[i] == Qmax[i]) {
        result.Q[i] = Qmax[i];  // no reactive range: it never holds a voltage
      } else if (Q[i] >= Qmax[i]) {
        back_to_pv = vm > Vset[i] + vm_tolerance;
        if (!back_to_pv) result.Q[i] = Qmax[i];
      } else if (Q[i] <= Qmin[i]) {
        back_to_pv = vm < Vset[i] - vm_tolerance;
        if (!back_to_pv) result.Q[i] = Qmin[i];
      }
      if (back_to_pv) {
        result.types[i] = kPv;
        result.V[i] = std::polar(Vset[i], std::arg(V[i]));
        if (verbose) ConsoleText() << "Bus " << i << " switched back to PV" << std::endl;
      }
    } else if (types[i] == kPv) {
      const bool above = Q[i] >= Qmax[i];
      if (above || Q[i] <= Qmin[i]) {
        const double limit = above ? Qmax[i] : Qmin[i];
        result.types[i] = kPq;
        result.Q[i] = limit;
        result.changed = true;
        if (verbose) {
          ConsoleText() << "Bus " << i << " switched back to PQ: Q" << Q[i]
                    << (above ? " Qmax: " : " Qmin: ") << limit << std::endl;
        }
      }
    }
  }
  return result;
}

}  // namespace tarvik
