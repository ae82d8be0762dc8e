#pragma once

#include <armadillo>
#include <vector>

#include "lp_interface/lp_model.h"
#include "lp_interface/lp_solvers.h"
#include "opf/ac_opf_state.h"

namespace tarvik {

class NumericCircuit;
struct NumericCircuitMatrices;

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
  const arma::vec& Pf;                                   // active from-end flows of the last accepted iterate
  const arma::vec& Pt;                                   // active to-end flows of the last accepted iterate
  const arma::vec& rates;                                // branch rates / Sbase
  bool flow_control = true;
  bool voltage_control = true;
  LpSolvers solver = Highs;
  bool direct_q_control = true;
  double dvm_max = 1.0;  // bound of the magnitude increments
  double dva_max = 6.28;  // bound of the angle increments and of the angle ranges
  int verbose = 0;
  double w_cost = 1.0;
  double w_loss = 1.0;
  double w_overload = 1.0;
  double w_voltage = 100.0;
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

// States the linear program "ACOPF_sub_problem" of one step. Its main variables are the
// increments of the bus voltages (new value = old - increment):
//   min  w_cost c_g (P_g + |Q_g|) + c_g Pshed_g + w_cost c_b (P_b + Q_b) + c_l |shed_l|
//        + sum |dVa| + |dVm| + w_voltage sum (Vm_p + Vm_n) + w_overload c_k (slack_p + slack_n)_k
//        + w_loss max(c_g) sum_k (Pf_lin + Pt_lin)_k
//   J(V) [dVa(pvpq); dVm(pq)] + [Pgen(pvpq); Qgen(pq)] + [Pshed(pvpq); Qshed(pq)]
//        = [Pcalc(pvpq); Qcalc(pq)] + [Pload(pvpq); Qload(pq)]        (rows "Jacobian_<island>")
//   vm_min <= Vm - dVm + Vm_p - Vm_n <= vm_max at PQ buses; |Va - dVa| <= dva_max
//   -rate <= Pf - dPf/dVa dVa - dPf/dVm dVm + slack_p - slack_n <= rate
//   sum P_gen + sum P_batt >= sum Pload; sum Qgen >= (<=) sum Qload
// where a unit injects Q_g = Q_generator_p + Q_generator_n (one part up to Qmax, the other down
// to Qmin), shedding is priced by its magnitude, and only active devices inject.
LpModel buildAcOpfSubproblem(const AcOpfStepInput& in, const AcOpfOperatingPoint& op);

// Builds and solves one step and returns the new state (per unit) at V - mu * increments: its
// dispatch, bus powers, branch flows and mismatch. A program without an optimal answer gives a
// state sized for the circuit with error 1e20 and `optimal` false.
AcOpfState solveAcOpfSubproblem(const AcOpfStepInput& in);

}  // namespace tarvik
