#pragma once

#include <armadillo>
#include <vector>

#include "lp_interface/lp_model.h"
#include "lp_interface/lp_solution.h"
#include "lp_interface/lp_solvers.h"
#include "opf/ac_opf_state.h"
#include "opf/cost_curve.h"

namespace tarvik {

class NumericCircuit;
struct NumericCircuitMatrices;

// Reactive power is priced at this fraction of its unit's active price: enough to settle the
// split of a unit's reactive output and to leave no reactive output without a reason, too
// little to move the dispatch.
inline constexpr double kAcOpfReactivePriceWeight = 1e-3;

// One linearised step of the AC optimal power flow around the voltages V: its inputs. Prices in
// money per MWh applied to per-unit powers; flows and rates per unit.
struct AcOpfStepInput {
  const NumericCircuit& nc;
  const NumericCircuitMatrices& matrices;                // the whole circuit
  const std::vector<NumericCircuitMatrices>& islands;    // one bundle per island, in island order
  const arma::cx_vec& V;                                 // linearisation point
  double mu = 1.0;                                       // step factor on the increments
  const arma::vec& gen_cost;                             // price per generator
  const arma::vec& battery_cost;                         // price per battery
  const arma::vec& overload_cost;                        // price per branch
  const arma::vec& Pf;                                   // active from-end flows at V
  const arma::vec& Pt;                                   // active to-end flows at V
  const arma::vec& rates;                                // branch rates / Sbase
  bool flow_control = true;
  bool voltage_control = true;
  LpSolvers solver = LpSolvers::Highs;
  bool direct_q_control = true;
  double dvm_max = 1.0;   // bound of the magnitude increments
  double dva_max = 6.28;  // bound of the angle increments
  int verbose = 0;
  double w_cost = 1.0;
  double w_overload = 1.0;
  double w_voltage = 100.0;  // price of a voltage slack (per p.u.)
  // The dispatch at V and how far each dispatchable unit may move from it in this step (p.u.);
  // without them the units move freely within their limits.
  const arma::vec* generator_p = nullptr;
  const arma::vec* generator_reach = nullptr;
  const arma::vec* battery_p = nullptr;
  const arma::vec* battery_reach = nullptr;
  double angle_limit = 6.28;  // |Va| after the step, with voltage control
  // Price of a unit of power imbalance left at a bus by the step (elastic balance rows); 0 makes
  // the balance rows hard.
  double mismatch_price = 0.0;
  bool reactive_limits = true;  // units keep their reactive limits
  // The piecewise-linear cost curve of each generator and battery (MW, money per hour): a
  // dispatchable unit with a curve pays for its active output along its segments (at the slope of
  // its only segment when it has one) instead of at its price; without them, or with an empty
  // curve, the price applies.
  const std::vector<CostCurve>* generator_curves = nullptr;
  const std::vector<CostCurve>* battery_curves = nullptr;
  // The branches whose flow rows enter the program, in the order they were added (their rows
  // are the program's last ones, in that order); null: every branch.
  const std::vector<arma::uword>* flow_rows = nullptr;
  // The magnitudes of the `held` buses move within [vm_min, vm_max] (with voltage control) like
  // those of PQ buses, instead of staying at their set points.
  bool optimize_voltage_set_points = false;
  // The basis of the previous program of the same time step: the simplex starts from it when the
  // program has the same columns and the same rows, or more flow rows at its end; replaced by
  // this program's basis. Null: every program starts afresh.
  LpSolution* basis = nullptr;
};

// The working point of a step: magnitudes, angles, the computed bus power and the load of the
// active loads at the working magnitudes (constant power, current and admittance parts), p.u.
struct AcOpfOperatingPoint {
  arma::vec Vm, Va;
  arma::vec Pload, Qload;
  arma::vec Pcalc, Qcalc;
};

AcOpfOperatingPoint acOpfOperatingPoint(const AcOpfStepInput& in);

// The bus-wise consumption of the active loads at the magnitudes Vm (ZIP model), p.u.
arma::cx_vec acOpfLoad(const NumericCircuit& nc, const arma::vec& Vm);

// The buses of one island (whole-circuit positions): every bus in service holds an active
// balance, `reactive` ones (PQ buses, and slack and PV buses with a unit in service) a reactive
// one; angles move at `angles` (PV and PQ buses), magnitudes at `magnitudes` (PQ). A PV bus whose
// voltage another device holds (an HVDC converter) keeps its reactive power out of the balance.
// `held` are the slack and PV buses whose magnitude a voltage-controlling unit in service holds
// at its set point: the set points the program moves when they are decisions.
struct AcOpfBalanceBuses {
  arma::uvec buses, angles, magnitudes, reactive, held;
};
std::vector<AcOpfBalanceBuses> acOpfBalanceBuses(const NumericCircuit& nc, const NumericCircuitMatrices& matrices,
                                                 const std::vector<NumericCircuitMatrices>& islands);

// The buses of the set whose magnitudes the program moves: the PQ buses, then the held ones when
// their set points are decisions.
arma::uvec acOpfMovingMagnitudes(const AcOpfBalanceBuses& set, bool optimize_voltage_set_points);

// Imbalance Scalc - S(|V|) at every balanced bus (ZIP injections of the specified powers Sbus),
// zero elsewhere, p.u.
arma::cx_vec acOpfImbalance(const NumericCircuitMatrices& matrices, const std::vector<AcOpfBalanceBuses>& sets,
                            const arma::cx_vec& V, const arma::cx_vec& Scalc, const arma::cx_vec& Sbus);

// The largest active or reactive imbalance (0 for none).
double acOpfImbalanceError(const arma::cx_vec& imbalance);

// States the linear program "ACOPF_sub_problem" of one step. Its main variables are the
// increments of the bus voltages (new value = old - increment) and the units' dispatch:
//   min  w_cost C_g(P_g) + w_cost c_g kq |Q_g| + c_g Pshed_g + w_cost (C_b(P_b) + c_b Q_b) + c_l |shed_l|
//        + w_voltage sum (Vm_p + Vm_n) + w_overload c_k (slack_p + slack_n)_k + rho sum (e_p + e_n)
//   dS/dVa dVa + dS/dVm dVm + Sunits + Sshed + e_p - e_n = Scalc + Sload   at every bus in service,
//        active and reactive (rows "Jacobian_<island>": first the active rows, then the reactive)
//   vm_min <= Vm - dVm + Vm_p - Vm_n <= vm_max at PQ buses (and at the held buses when their set
//        points are decisions); |Va - dVa| <= angle_limit
//   Pshed_l Q_l = Qshed_l P_l: a load sheds at its own power factor; an unpriced load sheds nothing
//   -rate <= Pf - dPf/dV dV + slack_p - slack_n <= rate;  -rate <= Pt - dPt/dV dV - slack_p + slack_n <= rate
//        for the branches of `flow_rows` (rows "flow_limits", the last ones), slacks 0 elsewhere
//   |dVa| <= dva_max, |dVm| <= dvm_max, |P - P(V)| <= reach
// where a unit injects Q_g = Q_generator_p + Q_generator_n (one part up to Qmax, the other down
// to Qmin), shedding is priced by its magnitude, only active devices inject, and the angle of a
// slack bus and the magnitude of slack and PV buses stay at their set points (unless they are
// decisions). The slack units
// are in the balance like every other unit: they cover the losses within their own limits.
// C_g is c_g P_g, or the unit's piecewise-linear curve when it has one (of several segments: then
// P_g = x_j + sum_k seg_k over the segments j..m the step's bounds on P_g reach into, each
// 0 <= seg_k <= width_k and priced at its slope s_k (rising with k, so they fill in order and the
// bus price is the slope of the segment in use)).
LpModel buildAcOpfSubproblem(const AcOpfStepInput& in, const AcOpfOperatingPoint& op);

// The merit of a state: the objective of the program above with the exact imbalance, overloads
// (worse end) and voltage deviations of the state in place of their linearised slacks.
double acOpfMerit(const AcOpfStepInput& in, const AcOpfState& s);

// Builds and solves one step and returns the new state (per unit) at V - mu * increments: its
// dispatch, bus powers, branch flows, imbalance (`error`, over every balance row) and the
// program's own value of the merit (`model_merit`). A program without an optimal answer gives a
// state sized for the circuit with error 1e20 and `optimal` false.
AcOpfState solveAcOpfSubproblem(const AcOpfStepInput& in);

}  // namespace tarvik
