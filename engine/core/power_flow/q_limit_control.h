#pragma once

#include <armadillo>
#include <cstddef>
#include <vector>

#include "common/logger.h"
#include "numeric/q_limits.h"

namespace tarvik {

// Switches the PV buses whose generators have left their reactive limits to PQ, fixing their
// injection so that the generators sit at the violated limit, and rebuilds pv, pq (sorted) and
// pvpq = [pv; pq] in place.
// The generators' reactive power at a PV bus is what the bus injects beyond its specified
// injection: Im Scalc[b] - Im Sspec[b], where Scalc is the computed bus power and Sspec the
// specified injection (ZIP model) at the current voltages; so a local load does not move the
// generator's limits. On a switch, Im Sbus[b] (the constant-power injection) grows by the limit.
// A bus whose limits are equal (Qmin = Qmax, units with no reactive range) is switched to PQ at
// that Q on the first call, whatever its Q; buses with inverted limits (Qmin > Qmax) are not
// controlled.
// Returns the number of buses switched.
std::size_t controlQLimits(const arma::cx_vec& Scalc, const arma::cx_vec& Sspec, arma::cx_vec& Sbus,
                           arma::uvec& pv, arma::uvec& pq, arma::uvec& pvpq,
                           const QLimits& q_limits);

// Outcome of one pass of controlReactivePowerFast().
struct QControlResult {
  arma::cx_vec V;
  arma::vec Q;
  std::vector<int> types;
  bool changed = false;
};

// One pass of reactive-limit control on a list of bus types (1 PQ, 2 PV, 3 slack), returning new
// voltages, reactive powers and types. Q is the generators' reactive power per bus and Vset
// their voltage set points. A PV bus at or beyond a limit becomes PQ at that limit. A PQ bus that
// was PV at the start returns to PV, at its set-point magnitude and its current angle, when its
// generator is at Qmax and |V| has risen above Vset + vm_tolerance, or at Qmin and |V| has fallen
// below Vset - vm_tolerance; otherwise it stays at its limit. A bus with Qmin = Qmax never goes
// back to PV. `changed` is set when the pass met
// a PQ bus that was PV at the start, or switched a PV bus to PQ.
QControlResult controlReactivePowerFast(const arma::cx_vec& V, const arma::vec& Vset,
                                        const arma::vec& Q, const arma::vec& Qmax,
                                        const arma::vec& Qmin, const std::vector<int>& types,
                                        const std::vector<int>& initial_types, bool verbose,
                                        Logger& logger, double vm_tolerance = 1e-6);

}  // namespace tarvik
