#pragma once

// The optimisation problem of one group of time steps of the linear optimal power flow.
//
// Per step i (per unit on Sbase, angles in radians), minimised over the whole group:
//   load l:        0 <= shed(i,l) <= Pload(i,l)                          cost: load_cost shed
//   dispatchable generator g, with commitment (u, s, d binary):
//                  Pmin u <= P <= Pmax u,  s - d = u(i) - u(i-1)  (u(-1) = active),  s + d <= 1
//                  P = Pmin u + sum_k x_k,  0 <= x_k <= h_k       cost: (C(Pmin) u + startup s)/Sbase + sum_k c_k x_k
//                  without commitment (u = 1): Pmin <= P <= Pmax   cost: C(Pmin)/Sbase + sum_k c_k x_k
//                  C = cost_c + cost_b P + cost_a P^2 (P in MW) modelled by n segments of width h_k and
//                  chord slope c_k (opf/cost_curve.h); a linear C takes P itself: cost_b P + cost_c u/Sbase
//                  ramps: -ramp_down dt <= P(i) - P(i-1) <= ramp_up dt (per unit)
//   non-dispatchable generator: P = Pset - sh (Pset >= 0), 0 <= sh <= |Pset|   cost: cost_b (P + sh)
//   battery b:     as a dispatchable generator, without the constant cost_c when not committed;
//                  P = dis - ch,  dis, ch >= 0,  Emin <= E <= Emax,
//                  E(i) = E(i-1) + dt (eta_c ch - dis / eta_d),  E(-1) free in [Emin, Emax]
//   branch k:      flow = b (theta_f - theta_t - tau),  b = 1 / (|m| x)  (1 / (|m| r) when x = 0)
//                  -rate <= flow + p - n <= rate,  p, n >= 0               cost: overload_cost (p + n)
//   HVDC link h:   -rate <= flow <= rate; angle droop: flow = Pset + k (theta_f - theta_t)
//   bus b:         sum of injections at b - Bbus(b,:) theta = 0            (price of the bus)
//   step:          sum P_gen + sum P_batt <= sum Pload - sum shed          (the balances' sum)
//   contingency group c: -crate <= post_c(flow, P) + q - m <= crate        cost: overload_cost (q + m)
// Money terms are written per Sbase (power prices times per-unit power), so a row's dual is a price
// in money per MWh.

#include <armadillo>
#include <cstdint>
#include <string>
#include <vector>

#include "common/logger.h"
#include "lp_interface/lp_model.h"
#include "lp_interface/lp_tables.h"

namespace tarvik {

// The sizes of a linear OPF problem: its time steps and the devices of the circuit.
struct LinearOpfSizes {
  uint64_t steps = 0;
  uint64_t buses = 0;
  uint64_t branches = 0;
  uint64_t generators = 0;
  uint64_t loads = 0;
  uint64_t batteries = 0;
  uint64_t hvdc_lines = 0;
};

struct LinearOpfProblem {
  LpModel model;
  bool unit_commitment = false;
  double Sbase = 100.0;
  LpSequencePtr objective;

  LpMatrix<LpVar> gen_producing;
  LpMatrix<LpVar> gen_starting_up;
  LpMatrix<LpVar> gen_shutting_down;
  LpMatrix<LpVar> gen_power;
  LpMatrix<LpVar> gen_shedding;
  arma::mat gen_cost_c;
  arma::mat gen_cost_b;
  arma::mat gen_cost_a;
  arma::mat gen_pmin;  // the limits the dispatch must honour, per unit; NaN where none is imposed
  arma::mat gen_pmax;

  LpMatrix<LpVar> batt_producing;
  LpMatrix<LpVar> batt_starting_up;
  LpMatrix<LpVar> batt_shutting_down;
  LpMatrix<LpVar> batt_power;
  LpMatrix<LpVar> batt_charge;
  LpMatrix<LpVar> batt_discharge;
  LpMatrix<LpVar> batt_energy;
  arma::mat batt_cost_c;
  arma::mat batt_cost_b;
  arma::mat batt_cost_a;
  arma::mat batt_pmin;
  arma::mat batt_pmax;

  LpMatrix<LpVar> load_shedding;  // null where a load has no shedding price or no positive P
  arma::mat load_p;
  arma::mat load_q;  // the loads' reactive power (p.u.), for the reactive part of what they shed
  arma::mat load_cost;

  LpMatrix<LpVar> theta;
  LpMatrix<LpConstraint> kirchoff;
  LpMatrix<LpSequence> Pcalc;
  LpMatrix<LpConstraint> demand;  // one row per step

  LpMatrix<LpVar> branch_tap_angles;
  LpMatrix<LpVar> branch_flows;
  LpMatrix<LpVar> flow_slack_pos;
  LpMatrix<LpVar> flow_slack_neg;
  LpMatrix<LpConstraint> branch_flow_constraints;        // upper limit rows
  LpMatrix<LpConstraint> branch_flow_lower_constraints;  // lower limit rows
  LpTensor<LpVar> branch_contingency_flow_slack_pos;
  LpTensor<LpVar> branch_contingency_flow_slack_neg;
  LpTensor<LpSequence> branch_contingency_flows;

  LpMatrix<LpVar> hvdc_flows;
  LpMatrix<LpConstraint> hvdc_flow_constraints;

  arma::mat branch_fixed_tap_angles;  // the phase shift of every active branch without a tap-angle variable
  arma::mat branch_rates;
  arma::mat branch_contingency_rates;
  arma::mat hvdc_rates;
  arma::mat branch_overload_cost;

  LpMatrix<LpSequence> inter_area_flows;

  std::vector<std::string> gen_names;  // for the log of what a dispatch does not honour
  std::vector<std::string> batt_names;
  std::vector<std::string> branch_names;
  std::vector<std::string> load_names;

  Logger logger;  // what the build left out (contingency groups that split an island)

  LinearOpfProblem(const std::string& name, const LinearOpfSizes& sizes, bool unit_commitment);

  uint64_t stepCount() const { return theta.getNumRows(); }
};

}  // namespace tarvik
