#pragma once

#include <armadillo>
#include <cmath>
#include <cstddef>
#include <vector>

#include "common/logger.h"
#include "numeric/q_limits.h"

namespace tarvik {

// A unit that has returned to voltage control this many times in one solve stays at its limit
// from then on: the switching cannot cycle.
inline constexpr unsigned kMaxQLimitReturns = 3;

// How far (p.u.) a limited bus's voltage must pass its set point before its unit takes the
// voltage back, and how far a voltage-controlled bus may be off its set point in a valid result.
inline constexpr double kSetPointMargin = 1e-6;

// What the reactive-limit control of one solve remembers: each bus's voltage set point, the limit
// at which a bus switched to PQ holds its units, and how often each bus went back to PV.
class QLimitControl {
 public:
  QLimitControl() = default;
  // Nothing switched yet; Vset the set points per bus (read at the PV buses only).
  explicit QLimitControl(arma::vec Vset);

  arma::uword busCount() const { return Vset_.n_elem; }
  double setPoint(arma::uword b) const { return Vset_[b]; }
  // Whether bus b is PQ at a limit of its units, and which.
  bool atLimit(arma::uword b) const { return !std::isnan(limit_[b]); }
  double limit(arma::uword b) const { return limit_[b]; }
  bool anyAtLimit() const { return limited_ > 0; }
  // The buses at a limit, ascending.
  arma::uvec limitedBuses() const;
  // The buses kept at a limit on the wrong side of their set point because they had gone back to
  // PV kMaxQLimitReturns times, ascending.
  const std::vector<arma::uword>& heldBuses() const { return held_; }

  void enterLimit(arma::uword b, double limit);
  void leaveLimit(arma::uword b);
  bool mayReturn(arma::uword b) const { return returns_[b] < kMaxQLimitReturns; }
  void hold(arma::uword b);

 private:
  arma::vec Vset_;
  arma::vec limit_;                    // NaN where a bus is not at a limit
  std::vector<unsigned char> returns_;  // per bus: times gone back to PV
  std::vector<arma::uword> held_;
  arma::uword limited_ = 0;
};

// What one call of controlQLimits changed.
struct QLimitSwitches {
  std::size_t to_pq = 0;  // PV buses whose units reached a limit
  std::size_t to_pv = 0;  // buses at a limit whose units took the voltage back

  std::size_t total() const { return to_pq + to_pv; }
};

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

// What the control in both directions reads, and what it changes of the solve that calls it.
struct QLimitControlInput {
  const arma::cx_vec& Scalc;
  const arma::cx_vec& Sspec;
  arma::cx_vec& Sbus;
  arma::vec& Vm;
  arma::uvec& pv;
  arma::uvec& pq;
  arma::uvec& pvpq;
  const QLimits& q_limits;
  QLimitControl& control;  // remembers the switched buses through the solve
  bool returns;            // buses at a limit may go back to PV
};

// The same in both directions. With `returns`, a bus at Qmax whose magnitude Vm has risen above
// its set point by more than kSetPointMargin (at Qmin: fallen below it) goes back to PV: Im Sbus[b]
// loses the limit again and Vm[b] is set to the set point (the caller recomputes its voltages and
// powers from Vm). A bus that went back kMaxQLimitReturns times stays at its limit
// (control.heldBuses()); a bus with Qmin = Qmax never goes back. A bus switched by this call is
// not looked at again in it.
QLimitSwitches controlQLimits(const QLimitControlInput& in);

// Outcome of one pass of controlReactivePowerFast().
struct QControlResult {
  arma::cx_vec V;
  arma::vec Q;
  std::vector<int> types;
  bool changed = false;
};

// The buses of one pass of controlReactivePowerFast, per bus: the voltages V, the generators'
// voltage set points Vset, their reactive power Q and its limits, and the bus types (1 PQ, 2 PV,
// 3 slack) now and at the start.
struct QControlInput {
  const arma::cx_vec& V;
  const arma::vec& Vset;
  const arma::vec& Q;
  const QLimits& limits;
  const std::vector<int>& types;
  const std::vector<int>& initial_types;
  double vm_tolerance = 1e-6;  // how far a voltage passes its set point before the unit takes it back
};

// One pass of reactive-limit control on a list of bus types, returning new voltages, reactive
// powers and types; Qmax and Qmin are the limits' qmax_bus and qmin_bus. A PV bus at or beyond a
// limit becomes PQ at that limit. A PQ bus that
// was PV at the start returns to PV, at its set-point magnitude and its current angle, when its
// generator is at Qmax and |V| has risen above Vset + vm_tolerance, or at Qmin and |V| has fallen
// below Vset - vm_tolerance; otherwise it stays at its limit. A bus with Qmin = Qmax never goes
// back to PV. `changed` is set when the pass met
// a PQ bus that was PV at the start, or switched a PV bus to PQ.
QControlResult controlReactivePowerFast(const QControlInput& in, bool verbose, Logger& logger);

}  // namespace tarvik
