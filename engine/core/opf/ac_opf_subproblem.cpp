// One linear program of the AC optimal power flow around the voltages V (per unit on Sbase; a new
// value is the old one minus its increment, Vm - dVm, Va - dVa).
//   unknowns:  dVa (PV and PQ buses), dVm (PQ buses); P, Q of units and batteries; shed load;
//              HVDC flows; imbalance slacks e_p, e_n; voltage slacks Vm_p, Vm_n; flow slacks s_p, s_n
//   minimise:  sum C_u(P_u) + kAcOpfReactivePriceWeight c_u |Q_u| + sum c_l |shed_l|
//              + w_voltage sum (Vm_p + Vm_n) + w_overload sum c_k (s_p + s_n)_k + rho sum (e_p + e_n)
//   balance, at every bus in service (rows "Jacobian_<island>", active then reactive):
//              dS/dVa dVa + dS/dVm dVm + S_units + S_shed + S_hvdc + e_p - e_n = Scalc(V) + Sload(|V|)
//   voltages:  vm_min <= Vm - dVm + Vm_p - Vm_n <= vm_max at PQ buses (and at the buses units hold,
//              whose set points dVm then moves);  |Va - dVa| <= angle_limit
//   shedding:  Pshed_l Q_l = Qshed_l P_l (the load's own power factor), 0 for a load without a price
//   flows:     -rate <= Pf - dPf/dV dV + s_p - s_n <= rate,  -rate <= Pt - dPt/dV dV - s_p + s_n <= rate
// with S = V conj(Ybus V) and its derivatives those of the power-flow Jacobian. Injections count
// positive into the bus, loads as consumption; shedding is priced by its magnitude.
#include "opf/ac_opf_subproblem.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <optional>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>

#include "common/text.h"
#include "lp_interface/lp_solve.h"
#include "numeric/numeric_circuit.h"
#include "numeric/numeric_circuit_matrices.h"
#include "power_flow/ac_jacobian.h"
#include "power_flow/power_flow_equations.h"

namespace tarvik {
namespace {

// Optimality tolerance of an interior-point solve of the program.
constexpr double kIpmTolerance = 1e-8;
// The basis status of a row that enters the basis (HiGHS's code for "basic").
constexpr std::int32_t kHighsBasic = 1;
// Bound of each flow slack (p.u.): far beyond any overload, finite so that the program stays bounded
// whatever the overload price.
constexpr double kFlowSlackBound = 1000.0;
// Bound of each voltage slack (p.u.): a magnitude cannot move further than 2 p.u. from its limits.
constexpr double kVoltageSlackBound = 2.0;

// One expression per row of C (buses) holding coef * vars[j] for every stored C(bus, j).
LpSequenceVector busExpressions(const UwordSpMat& C, const LpVarVector& vars, double coef = 1.0) {
  LpSequenceVector out = makeLpSequenceVector(C.n_rows);
  C.sync();
  for (arma::uword j = 0; j < C.n_cols; ++j)
    for (arma::uword k = C.col_ptrs[j]; k < C.col_ptrs[j + 1]; ++k)
      out[C.row_indices[k]]->merge(coef * static_cast<double>(C.values[k]), vars[j]);
  return out;
}

// a[b] += b_expr[b] for every bus, constants included.
void addInto(LpSequenceVector& a, const LpSequenceVector& b) {
  for (std::size_t i = 0; i < a.size(); ++i) {
    a[i]->mergeScaled(*b[i], 1.0);
    a[i]->setConstant(a[i]->getConstant() + b[i]->getConstant());
  }
}

struct GeneratorVars {
  LpVarVector P, Qn, Qp, shedding;
};

// The reactive limits of one unit split over its absorbing ("Q_generator_n", non-positive) and
// producing ("Q_generator_p", non-negative) parts; the unit injects their sum.
std::pair<std::pair<double, double>, std::pair<double, double>> reactiveParts(double Qmin, double Qmax,
                                                                                double Sbase) {
  if (Qmin >= 0 && Qmax >= 0) return {{0.0, 0.0}, {Qmin / Sbase, Qmax / Sbase}};
  if (Qmin <= 0 && Qmax >= 0) return {{Qmin / Sbase, 0.0}, {0.0, Qmax / Sbase}};
  if (Qmin >= 0 && Qmax <= 0) return {{Qmax / Sbase, 0.0}, {0.0, Qmin / Sbase}};
  if (Qmin <= 0 && Qmax <= 0) return {{Qmin / Sbase, Qmax / Sbase}, {0.0, 0.0}};
  throw std::runtime_error("Unknown Q limits combination: [" + doubleToString(Qmin, 10) + ", " +
                           doubleToString(Qmax, 10) + "]");
}

GeneratorVars addAcOpfGeneratorVars(const NumericCircuit& nc, LpModel& model) {
  const GeneratorData& gen = nc.generator_data;
  const double Sbase = nc.Sbase;
  const arma::uword n = gen.nelm;
  arma::vec n_lb(n), n_ub(n), p_lb(n), p_ub(n);
  for (arma::uword g = 0; g < n; ++g) {
    const auto [neg, pos] = reactiveParts(gen.Qmin[g], gen.Qmax[g], Sbase);
    n_lb[g] = neg.first;
    n_ub[g] = neg.second;
    p_lb[g] = pos.first;
    p_ub[g] = pos.second;
  }
  GeneratorVars v;
  v.P = model.addVarsWithBounds("P_generator", gen.Pmin / Sbase, gen.Pmax / Sbase, kContinuous);
  v.Qn = model.addVarsWithBounds("Q_generator_n", n_lb, n_ub, kContinuous);
  v.Qp = model.addVarsWithBounds("Q_generator_p", p_lb, p_ub, kContinuous);
  v.shedding = model.addVarsWithBounds("P_generator_shedding", gen.Pmin / Sbase, gen.Pmax / Sbase, kContinuous);
  for (arma::uword g = 0; g < n; ++g) {
    if (gen.active[g] == 0) {
      // An out-of-service unit injects nothing.
      for (const LpVarVector* family : {&v.P, &v.Qn, &v.Qp, &v.shedding}) (*family)[g]->fix(0.0);
    } else if (gen.dispatchable[g] != 0) {
      v.shedding[g]->fix(0.0);
    } else {
      const double P = gen.P[g] / Sbase;
      v.P[g]->fix(P);
      auto body = makeLpSequence();
      body->merge(1.0, v.P[g]);
      if (P > 0) {
        body->merge(1.0, v.shedding[g]);  // P_generator = P - shedding
        model.addNamedConstraint(std::make_shared<LpConstraint>(P, body, P), "gen==PG-PGslack" + std::to_string(g));
        v.shedding[g]->setBounds(0.0, P);
      } else {
        body->merge(-1.0, v.shedding[g]);  // P_generator = P + shedding
        model.addNamedConstraint(std::make_shared<LpConstraint>(P, body, P), "gen==PG+PGslack" + std::to_string(g));
        v.shedding[g]->setBounds(0.0, -P);
      }
    }
  }
  return v;
}

struct BatteryVars {
  LpVarVector P, Q;
};

BatteryVars addAcOpfBatteryVars(const NumericCircuit& nc, LpModel& model) {
  const BatteryData& batt = nc.battery_data;
  const double Sbase = nc.Sbase;
  BatteryVars v;
  v.P = model.addVarsWithBounds("P_battery", batt.Pmin / Sbase, batt.Pmax / Sbase, kContinuous);
  v.Q = model.addVarsWithBounds("Q_battery", batt.Qmin / Sbase, batt.Qmax / Sbase, kContinuous);
  for (arma::uword b = 0; b < batt.nelm; ++b) {
    if (batt.active[b] == 0) {
      v.P[b]->fix(0.0);
      v.Q[b]->fix(0.0);
    } else if (batt.dispatchable[b] == 0) {
      v.P[b]->fix(batt.P[b] / Sbase);
    }
  }
  return v;
}

LpVarVector addAcOpfShuntVars(const NumericCircuit& nc, LpModel& model) {
  const ShuntData& sh = nc.shunt_data;
  LpVarVector q = model.addVarsWithBounds("Q_shunt", sh.Bmin / nc.Sbase, sh.Bmax / nc.Sbase, kContinuous);
  for (arma::uword s = 0; s < sh.nelm; ++s)
    if (sh.controllable[s] == 0 || sh.active[s] == 0) q[s]->fix(0.0);
  return q;
}

// The HVDC links as active-power transfers from their F to their T bus (lossless here): a free
// flow when dispatchable, the set point otherwise, or the angle droop around the set point.
LpVarVector addAcOpfHvdcVars(const NumericCircuit& nc, const arma::vec& Va, const LpVarVector& dVa,
                             LpModel& model, LpSequenceVector& Pgen) {
  const HvdcData& h = nc.hvdc_data;
  const double Sbase = nc.Sbase;
  LpVarVector flows = model.addVarsWithBounds("hvdc_flows", -h.rates / Sbase, h.rates / Sbase, kContinuous);
  for (arma::uword i = 0; i < h.nelm; ++i) {
    if (h.active[i] == 0) {
      flows[i]->fix(0.0);
      continue;
    }
    const arma::uword F = h.F[i], T = h.T[i];
    flows[i]->setBounds(-h.rates[i] / Sbase, h.rates[i] / Sbase);
    if (h.control_mode[i] == HvdcControlMode::HvdcControlAngleDroop) {
      // flow = Pset + droop (Va_F - dVa_F - Va_T + dVa_T); the droop is in MW per degree.
      const double droop = h.angle_droop[i] * 180.0 / std::numbers::pi / Sbase;
      auto body = makeLpSequence();
      body->merge(1.0, flows[i]);
      body->merge(droop, dVa[F]);
      body->merge(-droop, dVa[T]);
      const double rhs = h.Pset[i] / Sbase + droop * (Va[F] - Va[T]);
      model.addNamedConstraint(std::make_shared<LpConstraint>(rhs, body, rhs), "hvdc_droop_flow_" + std::to_string(i));
      Pgen[F]->merge(-1.0, flows[i]);
      Pgen[T]->merge(1.0, flows[i]);
    } else if (h.control_mode[i] == HvdcControlMode::HvdcControlPfix && h.dispatchable[i] != 0) {
      Pgen[F]->merge(-1.0, flows[i]);
      Pgen[T]->merge(1.0, flows[i]);
    } else if (h.control_mode[i] == HvdcControlMode::HvdcControlPfix) {
      const double x = std::clamp(h.Pset[i], -h.rates[i], h.rates[i]) / Sbase;
      flows[i]->fix(x);
      Pgen[F]->setConstant(Pgen[F]->getConstant() - x);
      Pgen[T]->setConstant(Pgen[T]->getConstant() + x);
    } else {
      throw std::runtime_error("Unsupported HVDC control");
    }
  }
  return flows;
}

// Rows of the linearised flow limits at both ends of the watched branches (every branch when
// no list is given), in the order of the list, as the last rows of the program ("flow_limits",
// from and to end of each branch in turn). The active flow after the step is
// Pf - Mf_a dVa - Mf_m dVm (M: derivatives of the active flow at V), likewise Pt; one pair of
// slacks serves both ends (the to-end flow runs against the from-end one). Every branch has its
// pair of slacks, held at zero while its rows are left out, so that the program keeps its columns
// from step to step.
void addAcOpfFlowLimits(const AcOpfStepInput& in, const LpVarVector& dVa, const LpVarVector& dVm, LpModel& model,
                        LpSequencePtr& J) {
  const NumericCircuitMatrices& m = in.matrices;
  const arma::uword nbr = m.connectivity.F.n_elem;
  LpVarVector slack_p = model.addVars("flow_slack_p", nbr, 0.0, kFlowSlackBound, kContinuous);
  LpVarVector slack_n = model.addVars("flow_slack_n", nbr, 0.0, kFlowSlackBound, kContinuous);
  std::vector<arma::uword> all;
  if (in.flow_rows == nullptr) {
    all.resize(nbr);
    for (arma::uword k = 0; k < nbr; ++k) all[k] = k;
  }
  const std::vector<arma::uword>& watched = in.flow_rows == nullptr ? all : *in.flow_rows;
  std::vector<arma::uword> row_of(nbr, kNoEntry);
  for (std::size_t r = 0; r < watched.size(); ++r) {
    if (watched[r] >= nbr || row_of[watched[r]] != kNoEntry)
      throw std::out_of_range("AC OPF: flow rows of branch " + std::to_string(watched[r]) + " out of range or twice");
    row_of[watched[r]] = r;
  }
  for (arma::uword k = 0; k < nbr; ++k) {
    if (row_of[k] != kNoEntry) continue;
    slack_p[k]->fix(0.0);
    slack_n[k]->fix(0.0);
  }
  if (watched.empty()) return;

  const auto [dSf_dVm, dSf_dVa] = calcSfDerivatives(m.admittances.Yf, in.V, m.connectivity.F, m.connectivity.T);
  const auto [dSt_dVm, dSt_dVa] = calcStDerivatives(m.admittances.Yt, in.V, m.connectivity.F, m.connectivity.T);
  LpSequenceVector from = makeLpSequenceVector(watched.size()), to = makeLpSequenceVector(watched.size());
  const auto addTerms = [&](LpSequenceVector& rows, const arma::sp_cx_mat& M, const LpVarVector& x) {
    for (auto it = M.begin(); it != M.end(); ++it) {
      const arma::uword r = row_of[it.row()];
      if (r == kNoEntry) continue;
      const double d = std::real(static_cast<arma::cx_double>(*it));
      if (d != 0.0) rows[r]->merge(-d, x[it.col()]);
    }
  };
  addTerms(from, dSf_dVa, dVa);
  addTerms(from, dSf_dVm, dVm);
  addTerms(to, dSt_dVa, dVa);
  addTerms(to, dSt_dVm, dVm);
  LpConstraintVector rows;
  for (std::size_t r = 0; r < watched.size(); ++r) {
    const arma::uword k = watched[r];
    from[r]->merge(1.0, slack_p[k]);
    from[r]->merge(-1.0, slack_n[k]);
    from[r]->setConstant(in.Pf[k]);
    rows.push_back(std::make_shared<LpConstraint>(-in.rates[k], from[r], in.rates[k]));
    to[r]->merge(-1.0, slack_p[k]);
    to[r]->merge(1.0, slack_n[k]);
    to[r]->setConstant(in.Pt[k]);
    rows.push_back(std::make_shared<LpConstraint>(-in.rates[k], to[r], in.rates[k]));
  }
  for (arma::uword k = 0; k < nbr; ++k) {
    const double price = in.w_overload * in.overload_cost[k];
    J->merge(price, slack_p[k]);
    J->merge(price, slack_n[k]);
  }
  model.addNamedConstraints(rows, "flow_limits");
}

// What the balance rows of every island share: the derivatives of the bus powers at the entries of
// Ybus, where each bus's increments stand in the program (kNoEntry: held), the working point, the
// injections of the program's devices per bus, the increments, and the price of an imbalance.
struct BalanceRows {
  const arma::sp_cx_mat& Ybus;
  const arma::cx_vec& dS_dVm;
  const arma::cx_vec& dS_dVa;
  const std::vector<arma::uword>& angle_pos;
  const std::vector<arma::uword>& magnitude_pos;
  const AcOpfOperatingPoint& op;
  const LpSequenceVector& Pinj;
  const LpSequenceVector& Qinj;
  const LpVarVector& dVa;
  const LpVarVector& dVm;
  double mismatch_price;
};

// Balance rows of island k: the active rows of its buses, then the reactive rows.
void addAcOpfBalanceRows(const AcOpfBalanceBuses& set, std::size_t k, const BalanceRows& in, LpModel& model,
                         LpSequencePtr& J) {
  const arma::sp_cx_mat& Ybus = in.Ybus;
  const arma::cx_vec& dS_dVm = in.dS_dVm;
  const arma::cx_vec& dS_dVa = in.dS_dVa;
  const std::vector<arma::uword>& angle_pos = in.angle_pos;
  const std::vector<arma::uword>& magnitude_pos = in.magnitude_pos;
  const LpVarVector& dVa = in.dVa;
  const LpVarVector& dVm = in.dVm;
  const double mismatch_price = in.mismatch_price;
  const arma::uword n = set.buses.n_elem, nq = set.reactive.n_elem;
  std::vector<arma::uword> row_of(Ybus.n_rows, kNoEntry), q_row_of(Ybus.n_rows, kNoEntry);
  for (arma::uword i = 0; i < n; ++i) row_of[set.buses[i]] = i;
  for (arma::uword i = 0; i < nq; ++i) q_row_of[set.reactive[i]] = n + i;
  LpSequenceVector rows = makeLpSequenceVector(n + nq);
  for (arma::uword c = 0; c < Ybus.n_cols; ++c) {
    const bool angle = angle_pos[c] != kNoEntry, magnitude = magnitude_pos[c] != kNoEntry;
    if (!angle && !magnitude) continue;
    for (arma::uword e = Ybus.col_ptrs[c]; e < Ybus.col_ptrs[c + 1]; ++e) {
      const arma::uword i = row_of[Ybus.row_indices[e]], iq = q_row_of[Ybus.row_indices[e]];
      if (i == kNoEntry) continue;
      if (angle) {
        rows[i]->merge(dS_dVa[e].real(), dVa[c]);
        if (iq != kNoEntry) rows[iq]->merge(dS_dVa[e].imag(), dVa[c]);
      }
      if (magnitude) {
        rows[i]->merge(dS_dVm[e].real(), dVm[c]);
        if (iq != kNoEntry) rows[iq]->merge(dS_dVm[e].imag(), dVm[c]);
      }
    }
  }
  LpVarVector e_p, e_n;
  if (mismatch_price > 0.0) {
    e_p = model.addVars("imbalance_p_" + std::to_string(k) + "_", n + nq, 0.0, kLpInfinity, kContinuous);
    e_n = model.addVars("imbalance_n_" + std::to_string(k) + "_", n + nq, 0.0, kLpInfinity, kContinuous);
  }
  LpConstraintVector constraints;
  for (arma::uword r = 0; r < n + nq; ++r) {
    const bool active_row = r < n;
    const arma::uword b = active_row ? set.buses[r] : set.reactive[r - n];
    const LpSequence& injection = active_row ? *in.Pinj[b] : *in.Qinj[b];
    rows[r]->mergeScaled(injection, 1.0);
    rows[r]->setConstant(injection.getConstant());
    if (mismatch_price > 0.0) {
      rows[r]->merge(1.0, e_p[r]);
      rows[r]->merge(-1.0, e_n[r]);
      J->merge(mismatch_price, e_p[r]);
      J->merge(mismatch_price, e_n[r]);
    }
    const double rhs = active_row ? in.op.Pcalc[b] + in.op.Pload[b] : in.op.Qcalc[b] + in.op.Qload[b];
    constraints.push_back(std::make_shared<LpConstraint>(rhs, rows[r], rhs));
  }
  model.addNamedConstraints(constraints, "Jacobian_" + std::to_string(k));
}

// Dispatch bounds of one unit: its limits, and within them the trust region around its dispatch.
std::pair<double, double> dispatchBounds(double Pmin, double Pmax, const arma::vec* now, const arma::vec* reach,
                                         arma::uword i) {
  if (now == nullptr || reach == nullptr) return {Pmin, Pmax};
  const double p = (*now)[i];
  return {std::clamp(p - (*reach)[i], Pmin, Pmax), std::clamp(p + (*reach)[i], Pmin, Pmax)};
}

// The active output P (p.u.) of one unit in the objective: the weight of the cost terms, the
// units' curves (null: none), the unit's position, its price without a curve, and the step's
// bounds [lb, ub] (p.u.) of P.
struct ActiveCost {
  double weight;
  const std::vector<CostCurve>* curves;
  arma::uword unit;
  double price;
  const LpVarPtr& P;
  double lb, ub;
  double Sbase;
};

// The cost of P on the segments of its curve that [lb, ub] reaches into: P = x_j + sum of the
// segments, each within its width and priced at its slope. The cost below x_j is a constant of the
// step and stays out of the program.
void addCurveCost(LpModel& model, LpSequencePtr& J, const std::string& name, const CostCurve& curve,
                  const ActiveCost& cost) {
  const double Sbase = cost.Sbase;
  const std::size_t n = curve.size();
  std::size_t first = 0, last = n - 1;
  while (first + 1 < n && curve.breakpoints[first + 1] / Sbase <= cost.lb) ++first;
  while (last > first && curve.breakpoints[last] / Sbase >= cost.ub) --last;
  auto sum = makeLpSequence();
  sum->merge(1.0, cost.P);
  for (std::size_t k = first; k <= last; ++k) {
    const LpVarPtr segment = model.addVar(name + std::to_string(k), 0.0, curve.width(k) / Sbase, kContinuous);
    sum->merge(-1.0, segment);
    J->merge(cost.weight * curve.slopes[k], segment);
  }
  const double start = curve.breakpoints[first] / Sbase;
  model.addNamedConstraint(std::make_shared<LpConstraint>(start, sum, start), name + "sum");
}

// The curve of unit i, when the step has one for it.
const CostCurve* unitCurve(const std::vector<CostCurve>* curves, arma::uword i) {
  if (curves == nullptr || i >= curves->size() || (*curves)[i].size() == 0) return nullptr;
  return &(*curves)[i];
}

// The cost of a unit's active output P (p.u.) in the objective: at price c, at the slope of its
// curve's only segment, or on its segments above Pmin.
double activeCost(const std::vector<CostCurve>* curves, arma::uword i, double c, double P, double Sbase) {
  const CostCurve* curve = unitCurve(curves, i);
  if (curve == nullptr) return c * P;
  if (curve->size() == 1) return curve->slopes[0] * P;
  return ((*curve)(P * Sbase) - curve->base_cost) / Sbase;
}

// Prices a unit's active output on its curve (its segments, or the slope of its only one) or at
// its price; `family` names its segment variables.
void addActiveCost(LpModel& model, LpSequencePtr& J, const std::string& family, const ActiveCost& cost) {
  const CostCurve* curve = unitCurve(cost.curves, cost.unit);
  if (curve != nullptr && curve->size() > 1)
    addCurveCost(model, J, family + "_segment_" + std::to_string(cost.unit) + "_", *curve, cost);
  else
    J->merge(cost.weight * (curve != nullptr ? curve->slopes[0] : cost.price), cost.P);
}

}  // namespace

std::vector<AcOpfBalanceBuses> acOpfBalanceBuses(const NumericCircuit& nc, const NumericCircuitMatrices& matrices,
                                                 const std::vector<NumericCircuitMatrices>& islands) {
  const arma::uvec& active = nc.bus_data.active;
  const auto inService = [&](const arma::uvec& buses) { return arma::uvec(buses.elem(arma::find(active.elem(buses)))); };
  // Buses with a unit in service.
  std::vector<char> unit(nc.getBusCount(), 0);
  const auto mark = [&](const GeneratorData& block) {
    block.C.sync();
    for (arma::uword j = 0; j < block.C.n_cols; ++j)
      for (arma::uword k = block.C.col_ptrs[j]; k < block.C.col_ptrs[j + 1]; ++k)
        if (block.C.values[k] != 0 && block.active[j] != 0) unit[block.C.row_indices[k]] = 1;
  };
  mark(nc.generator_data);
  mark(nc.battery_data);
  // Buses whose voltage a unit in service holds.
  std::vector<char> holding(nc.getBusCount(), 0);
  const auto markHolding = [&](const GeneratorData& block) {
    block.C.sync();
    for (arma::uword j = 0; j < block.C.n_cols; ++j)
      for (arma::uword k = block.C.col_ptrs[j]; k < block.C.col_ptrs[j + 1]; ++k)
        if (block.C.values[k] != 0 && block.active[j] != 0 && block.controllable[j] != 0)
          holding[block.C.row_indices[k]] = 1;
  };
  markHolding(nc.generator_data);
  markHolding(nc.battery_data);
  const auto complete = [&](AcOpfBalanceBuses set) {
    std::vector<char> pq(nc.getBusCount(), 0);
    for (const arma::uword b : set.magnitudes) pq[b] = 1;
    std::vector<arma::uword> reactive, held;
    for (const arma::uword b : set.buses) {
      if (pq[b] != 0 || unit[b] != 0) reactive.push_back(b);
      if (pq[b] == 0 && unit[b] != 0 && holding[b] != 0) held.push_back(b);
    }
    set.reactive = arma::uvec(reactive);
    set.held = arma::uvec(held);
    return set;
  };
  std::vector<AcOpfBalanceBuses> out;
  if (islands.size() <= 1) {
    out.push_back(complete({arma::find(active), inService(matrices.indices.pvpq), inService(matrices.indices.pq), {}}));
    return out;
  }
  for (const NumericCircuitMatrices& island : islands) {
    const arma::uvec& map = island.bus_original_indices;
    out.push_back(complete({inService(map), inService(arma::uvec(map.elem(island.indices.pvpq))),
                            inService(arma::uvec(map.elem(island.indices.pq))), {}}));
  }
  return out;
}

arma::uvec acOpfMovingMagnitudes(const AcOpfBalanceBuses& set, bool optimize_voltage_set_points) {
  return optimize_voltage_set_points ? arma::uvec(arma::join_cols(set.magnitudes, set.held)) : set.magnitudes;
}

arma::cx_vec acOpfImbalance(const NumericCircuitMatrices& matrices, const std::vector<AcOpfBalanceBuses>& sets,
                            const arma::cx_vec& V, const arma::cx_vec& Scalc, const arma::cx_vec& Sbus) {
  const Injections& inj = matrices.injections;
  const arma::cx_vec S = calcZipModel(Sbus, inj.I0, inj.Y0, arma::abs(V));
  arma::cx_vec out(V.n_elem, arma::fill::zeros);
  for (const AcOpfBalanceBuses& set : sets) {
    const arma::cx_vec d = Scalc.elem(set.buses) - S.elem(set.buses);
    out.elem(set.buses) = arma::cx_vec(arma::real(d), arma::zeros<arma::vec>(d.n_elem));
    for (const arma::uword b : set.reactive) out[b] = {out[b].real(), (Scalc[b] - S[b]).imag()};
  }
  return out;
}

double acOpfImbalanceError(const arma::cx_vec& imbalance) {
  if (imbalance.is_empty()) return 0.0;
  return std::max(arma::abs(arma::real(imbalance)).max(), arma::abs(arma::imag(imbalance)).max());
}

arma::cx_vec acOpfLoad(const NumericCircuit& nc, const arma::vec& Vm) {
  const LoadData& loads = nc.load_data;
  const std::complex<double> base(nc.Sbase, 0.0);
  // The injections are the loads negated: the consumption is their negation.
  const bool as_injection = true;
  return -calcZipModel(loads.Sbus(as_injection) / base, loads.getIbus(as_injection) / base,
                       loads.getYbus(as_injection) / base, Vm);
}

AcOpfOperatingPoint acOpfOperatingPoint(const AcOpfStepInput& in) {
  AcOpfOperatingPoint op;
  op.Vm = arma::abs(in.V);
  op.Va = arma::arg(in.V);
  const arma::cx_vec Sload = acOpfLoad(in.nc, op.Vm);
  op.Pload = arma::real(Sload);
  op.Qload = arma::imag(Sload);
  const arma::cx_vec Scalc = calcPower(in.matrices.admittances.Ybus, in.V);
  op.Pcalc = arma::real(Scalc);
  op.Qcalc = arma::imag(Scalc);
  return op;
}

LpModel buildAcOpfSubproblem(const AcOpfStepInput& in, const AcOpfOperatingPoint& op) {
  const NumericCircuit& nc = in.nc;
  const double Sbase = nc.Sbase;
  const arma::uword nbus = nc.getBusCount();
  LpModel model("ACOPF_sub_problem", LpSense::Minimize);
  LpSequencePtr J = makeLpSequence();

  // Load shedding, priced by its magnitude (a negative load sheds down to its value).
  const LoadData& loads = nc.load_data;
  const arma::vec p_limits = arma::real(loads.S) / Sbase, q_limits = arma::imag(loads.S) / Sbase;
  const LpVarVector p_shed = model.addVarsToLimits("P_ld_sh", p_limits, kContinuous);
  const LpVarVector q_shed = model.addVarsToLimits("Q_ld_sh", q_limits, kContinuous);
  for (arma::uword l = 0; l < loads.nelm; ++l) {
    // A load without a shedding price is served in full: shedding it for free would make every
    // unpriced load the cheapest source of all.
    if (loads.active[l] == 0 || !(loads.cost[l] > 0.0)) {
      p_shed[l]->fix(0.0);
      q_shed[l]->fix(0.0);
      continue;
    }
    J->merge(p_limits[l] < 0 ? -loads.cost[l] : loads.cost[l], p_shed[l]);
    J->merge(q_limits[l] < 0 ? -loads.cost[l] : loads.cost[l], q_shed[l]);
    if (p_limits[l] != 0.0 && q_limits[l] != 0.0) {
      // The shed part keeps the load's power factor: P Qshed - Q Pshed = 0.
      auto body = makeLpSequence();
      body->merge(p_limits[l], q_shed[l]);
      body->merge(-q_limits[l], p_shed[l]);
      model.addRangeConstraint(0.0, body, 0.0);
    }
  }

  const GeneratorVars gen = addAcOpfGeneratorVars(nc, model);
  const GeneratorData& units = nc.generator_data;
  for (arma::uword g = 0; g < gen.P.size(); ++g) {
    const double c = in.gen_cost[g];
    if (units.active[g] != 0 && units.dispatchable[g] != 0) {
      const auto [lb, ub] = dispatchBounds(units.Pmin[g] / Sbase, units.Pmax[g] / Sbase, in.generator_p,
                                           in.generator_reach, g);
      gen.P[g]->setBounds(lb, ub);
      addActiveCost(model, J, "P_generator",
                    {.weight = in.w_cost, .curves = in.generator_curves, .unit = g, .price = c, .P = gen.P[g],
                     .lb = lb, .ub = ub, .Sbase = Sbase});
    } else {
      J->merge(in.w_cost * c, gen.P[g]);
    }
    if (!in.reactive_limits && units.active[g] != 0) {
      gen.Qn[g]->setBounds(-kLpInfinity, 0.0);
      gen.Qp[g]->setBounds(0.0, kLpInfinity);
    }
    J->merge(in.w_cost * c * kAcOpfReactivePriceWeight, gen.Qp[g]);
    J->merge(-in.w_cost * c * kAcOpfReactivePriceWeight, gen.Qn[g]);
    J->merge(c, gen.shedding[g]);
  }
  const BatteryVars batt = addAcOpfBatteryVars(nc, model);
  const BatteryData& cells = nc.battery_data;
  for (arma::uword b = 0; b < batt.P.size(); ++b) {
    if (cells.active[b] != 0 && cells.dispatchable[b] != 0) {
      const auto [lb, ub] = dispatchBounds(cells.Pmin[b] / Sbase, cells.Pmax[b] / Sbase, in.battery_p,
                                           in.battery_reach, b);
      batt.P[b]->setBounds(lb, ub);
      addActiveCost(model, J, "P_battery",
                    {.weight = in.w_cost, .curves = in.battery_curves, .unit = b, .price = in.battery_cost[b],
                     .P = batt.P[b], .lb = lb, .ub = ub, .Sbase = Sbase});
    } else {
      J->merge(in.w_cost * in.battery_cost[b], batt.P[b]);
    }
    J->merge(in.w_cost * in.battery_cost[b], batt.Q[b]);
  }
  const LpVarVector q_shunt = addAcOpfShuntVars(nc, model);

  // Increments, moving only where the balance sets let them.
  const std::vector<AcOpfBalanceBuses> sets = acOpfBalanceBuses(nc, in.matrices, in.islands);
  arma::uvec angles, magnitudes;
  for (const AcOpfBalanceBuses& set : sets) {
    angles = arma::join_cols(angles, set.angles);
    magnitudes = arma::join_cols(magnitudes, acOpfMovingMagnitudes(set, in.optimize_voltage_set_points));
  }
  const std::vector<arma::uword> angle_pos = positionsOf(nbus, angles);
  const std::vector<arma::uword> magnitude_pos = positionsOf(nbus, magnitudes);
  const LpVarVector dVa = model.addVars("dVa", nbus, -in.dva_max, in.dva_max, kContinuous);
  const LpVarVector dVm = model.addVars("dVm", nbus, -in.dvm_max, in.dvm_max, kContinuous);
  for (arma::uword b = 0; b < nbus; ++b) {
    if (angle_pos[b] == kNoEntry) dVa[b]->fix(0.0);
    if (magnitude_pos[b] == kNoEntry) dVm[b]->fix(0.0);
  }

  if (in.voltage_control) {
    const BusData& bus = nc.bus_data;
    const arma::uword nmag = magnitudes.n_elem;
    const LpVarVector vm_p = model.addVars("Vm_p", nmag, 0.0, kVoltageSlackBound, kContinuous);
    const LpVarVector vm_n = model.addVars("Vm_n", nmag, 0.0, kVoltageSlackBound, kContinuous);
    for (arma::uword k = 0; k < nmag; ++k) {
      const arma::uword b = magnitudes[k];
      auto body = makeLpSequence();
      body->merge(-1.0, dVm[b]);
      body->merge(1.0, vm_p[k]);
      body->merge(-1.0, vm_n[k]);
      body->setConstant(op.Vm[b]);
      model.addRangeConstraint(bus.vm_min[b], body, bus.vm_max[b]);
      J->merge(in.w_voltage, vm_p[k]);
      J->merge(in.w_voltage, vm_n[k]);
    }
    for (const arma::uword b : angles) {
      // |Va - dVa| <= angle_limit holds one variable: a bound of dVa where it meets the step's
      // own bound, a row (that a relaxation may loosen) where it does not.
      const double lo = std::max(dVa[b]->getLowerBound(), op.Va[b] - in.angle_limit);
      const double hi = std::min(dVa[b]->getUpperBound(), op.Va[b] + in.angle_limit);
      if (lo <= hi) {
        dVa[b]->setBounds(lo, hi);
        continue;
      }
      auto body = makeLpSequence();
      body->merge(-1.0, dVa[b]);
      body->setConstant(op.Va[b]);
      model.addRangeConstraint(-in.angle_limit, body, in.angle_limit);
    }
  }

  // Bus injections of the controllable devices.
  LpSequenceVector Pinj = busExpressions(nc.generator_data.C, gen.P);
  LpSequenceVector Qinj = busExpressions(nc.generator_data.C, gen.Qp);
  addInto(Qinj, busExpressions(nc.generator_data.C, gen.Qn));
  addInto(Pinj, busExpressions(nc.generator_data.C, gen.shedding, -1.0));
  if (nc.getBatteryCount() > 0) {
    addInto(Pinj, busExpressions(nc.battery_data.C, batt.P));
    addInto(Qinj, busExpressions(nc.battery_data.C, batt.Q));
  }
  if (nc.getHvdcCount() > 0) addAcOpfHvdcVars(nc, op.Va, dVa, model, Pinj);
  if (nc.getShuntCount() > 0) addInto(Qinj, busExpressions(nc.shunt_data.C, q_shunt));
  // Shed load is an injection.
  addInto(Pinj, busExpressions(loads.C, p_shed));
  addInto(Qinj, busExpressions(loads.C, q_shed));

  const arma::sp_cx_mat& Ybus = in.matrices.admittances.Ybus;
  Ybus.sync();
  arma::cx_vec dS_dVm(Ybus.n_nonzero), dS_dVa(Ybus.n_nonzero);
  calcSbusDerivatives(Ybus, in.V, op.Vm, dS_dVm, dS_dVa);
  const BalanceRows balance{.Ybus = Ybus,
                            .dS_dVm = dS_dVm,
                            .dS_dVa = dS_dVa,
                            .angle_pos = angle_pos,
                            .magnitude_pos = magnitude_pos,
                            .op = op,
                            .Pinj = Pinj,
                            .Qinj = Qinj,
                            .dVa = dVa,
                            .dVm = dVm,
                            .mismatch_price = in.mismatch_price};
  for (std::size_t k = 0; k < sets.size(); ++k) addAcOpfBalanceRows(sets[k], k, balance, model, J);

  if (in.flow_control) addAcOpfFlowLimits(in, dVa, dVm, model, J);

  model.minimize(J);
  return model;
}

namespace {

// The objective terms of the dispatch (units, batteries, shedding) at the state's values.
double dispatchCost(const AcOpfStepInput& in, const AcOpfState& s) {
  const NumericCircuit& nc = in.nc;
  double J = 0.0;
  const GeneratorData& units = nc.generator_data;
  for (arma::uword g = 0; g < units.nelm; ++g) {
    const double c = in.gen_cost[g];
    J += in.w_cost * (activeCost(in.generator_curves, g, c, s.generator_p[g], nc.Sbase) +
                      c * kAcOpfReactivePriceWeight * std::abs(s.generator_q[g])) +
         c * s.generator_shedding[g];
  }
  for (arma::uword b = 0; b < nc.battery_data.nelm; ++b)
    J += in.w_cost * (activeCost(in.battery_curves, b, in.battery_cost[b], s.battery_p[b], nc.Sbase) +
                      in.battery_cost[b] * s.battery_q[b]);
  const LoadData& loads = nc.load_data;
  for (arma::uword l = 0; l < loads.nelm; ++l)
    J += loads.cost[l] * (std::abs(s.load_shedding[l]) + std::abs(s.load_q_shedding[l]));
  return J;
}

// The previous program's basis as a start for `model`: the same columns, and the same rows
// except flow rows added at the end (basic, their slack free to take any value). Nothing when
// the shapes differ otherwise.
std::optional<LpSolution> basisFor(const LpModel& model, const LpSolution& previous) {
  const std::vector<std::int32_t>& cols = previous.getColBasis();
  const std::vector<std::int32_t>& rows = previous.getRowBasis();
  const std::size_t n_rows = model.getConstraints().size();
  if (cols.empty() || cols.size() != model.getVars().size() || rows.size() > n_rows) return std::nullopt;
  const auto flowStart = [](const LpRangeMap& ranges, std::size_t end) -> std::uint64_t {
    const auto it = ranges.find("flow_limits");
    return it == ranges.end() ? end : it->second.first;
  };
  const std::uint64_t first = flowStart(model.getConstraintRanges(), n_rows);
  if (rows.size() < n_rows && (first != flowStart(previous.getRowRanges(), rows.size()) || first > rows.size()))
    return std::nullopt;
  LpSolution start;
  start.getColBasis() = cols;
  start.getRowBasis() = rows;
  start.getRowBasis().resize(n_rows, kHighsBasic);
  return start;
}

}  // namespace

double acOpfMerit(const AcOpfStepInput& in, const AcOpfState& s) {
  double J = dispatchCost(in, s);
  const std::vector<AcOpfBalanceBuses> sets = acOpfBalanceBuses(in.nc, in.matrices, in.islands);
  const arma::cx_vec imbalance = acOpfImbalance(in.matrices, sets, s.V, s.Scalc, s.Sbus);
  J += in.mismatch_price * (arma::accu(arma::abs(arma::real(imbalance))) + arma::accu(arma::abs(arma::imag(imbalance))));
  if (in.flow_control) {
    for (arma::uword k = 0; k < s.Sf.n_elem; ++k) {
      const double worst = std::max(std::abs(s.Sf[k].real()), std::abs(s.St[k].real()));
      if (worst > in.rates[k]) J += in.w_overload * in.overload_cost[k] * (worst - in.rates[k]);
    }
  }
  if (in.voltage_control) {
    const BusData& bus = in.nc.bus_data;
    for (const AcOpfBalanceBuses& set : sets) {
      for (const arma::uword b : acOpfMovingMagnitudes(set, in.optimize_voltage_set_points)) {
        const double vm = std::abs(s.V[b]);
        J += in.w_voltage * (std::max(0.0, vm - bus.vm_max[b]) + std::max(0.0, bus.vm_min[b] - vm));
      }
    }
  }
  return J;
}

AcOpfState solveAcOpfSubproblem(const AcOpfStepInput& in) {
  const NumericCircuit& nc = in.nc;
  const NumericCircuitMatrices& m = in.matrices;
  const double Sbase = nc.Sbase;
  AcOpfState s(nc.getBusCount(), nc.getBranchCount(), nc.getGeneratorCount(), nc.getBatteryCount(),
               nc.getLoadCount(), nc.getHvdcCount(), nc.getShuntCount());
  const AcOpfOperatingPoint op = acOpfOperatingPoint(in);

  LpModel model = buildAcOpfSubproblem(in, op);
  // Each step is one serial solve on the calling worker's thread.
  const bool parallel = false;
  const std::size_t solver_threads = 0;
  const LpSolveResult solved =
      solveLpModel(model, in.solver, parallel, solver_threads, kIpmTolerance, in.verbose > 1,
                   in.basis == nullptr ? std::nullopt : basisFor(model, *in.basis));
  const LpSolution& sol = solved.solution;
  if (in.basis != nullptr) {
    // Only the basis and the shape it belongs to are kept for the next program.
    in.basis->getColBasis() = sol.getColBasis();
    in.basis->getRowBasis() = sol.getRowBasis();
    in.basis->setRowRanges(model.getConstraintRanges());
  }
  s.optimal = sol.isOptimal();
  s.relaxed = solved.relaxed;
  if (!s.optimal) return s;

  const arma::vec dVa = sol.getVarRange("dVa");
  const arma::vec dVm = sol.getVarRange("dVm");
  s.Vm = op.Vm - in.mu * dVm;
  s.Va = op.Va - in.mu * dVa;
  for (arma::uword b = 0; b < s.V.n_elem; ++b) s.V[b] = std::polar(1.0, s.Va[b]) * s.Vm[b];
  s.Scalc = calcPower(m.admittances.Ybus, s.V);

  s.generator_p = sol.getVarRange("P_generator");
  s.generator_q = sol.getVarRange("Q_generator_p") + sol.getVarRange("Q_generator_n");
  s.generator_shedding = sol.getVarRange("P_generator_shedding");
  arma::vec Pg = multiply(nc.generator_data.C, arma::vec(s.generator_p - s.generator_shedding));
  arma::vec Qg = multiply(nc.generator_data.C, s.generator_q);
  arma::vec Ph(nc.getBusCount(), arma::fill::zeros);
  if (nc.getHvdcCount() > 0) {
    s.hvdc_flows = sol.getVarRange("hvdc_flows");
    Ph = multiplyTransposed(nc.hvdc_data.Ct, s.hvdc_flows) - multiplyTransposed(nc.hvdc_data.Cf, s.hvdc_flows);
  }
  if (nc.getBatteryCount() > 0) {
    s.battery_p = sol.getVarRange("P_battery");
    s.battery_q = sol.getVarRange("Q_battery");
    Pg += multiply(nc.battery_data.C, s.battery_p);
    Qg += multiply(nc.battery_data.C, s.battery_q);
  }
  s.load_shedding = sol.getVarRange("P_ld_sh");
  s.load_q_shedding = sol.getVarRange("Q_ld_sh");
  if (nc.getShuntCount() > 0) {
    s.shunt_q = sol.getVarRange("Q_shunt");
    Qg += multiply(nc.shunt_data.C, s.shunt_q);
  }
  // The constant-power part of the load after shedding; its current and admittance parts follow
  // the magnitudes through the ZIP model of the imbalance.
  const LoadData& loads = nc.load_data;
  const bool as_injection = true;
  const arma::cx_vec Sload_const = -loads.Sbus(as_injection) / std::complex<double>(Sbase, 0.0);
  const arma::vec Pl = arma::real(Sload_const) - multiply(loads.C, s.load_shedding);
  const arma::vec Ql = arma::imag(Sload_const) - multiply(loads.C, s.load_q_shedding);

  const std::vector<AcOpfBalanceBuses> sets = acOpfBalanceBuses(nc, m, in.islands);
  double imbalance_slack = 0.0;
  for (std::size_t k = 0; k < sets.size(); ++k) {
    const std::string name = "Jacobian_" + std::to_string(k);
    const arma::vec duals = sol.getRowRangeDuals(name);
    const arma::uword n = sets[k].buses.n_elem;
    for (arma::uword i = 0; i < n; ++i) s.bus_shadow_prices[sets[k].buses[i]] = duals[i];
    if (in.mismatch_price > 0.0) {
      imbalance_slack += arma::accu(sol.getVarRange("imbalance_p_" + std::to_string(k) + "_")) +
                         arma::accu(sol.getVarRange("imbalance_n_" + std::to_string(k) + "_"));
    }
  }

  s.Sbus = arma::cx_vec(Pg + Ph - Pl, Qg - Ql);
  s.error = acOpfImbalanceError(acOpfImbalance(m, sets, s.V, s.Scalc, s.Sbus));

  const ConnectivityMatrices& conn = m.connectivity;
  s.Sf = s.V.elem(conn.F) % arma::conj(m.admittances.Yf * s.V);
  s.St = s.V.elem(conn.T) % arma::conj(m.admittances.Yt * s.V);

  double model_merit = dispatchCost(in, s) + in.mismatch_price * imbalance_slack;
  if (in.flow_control) {
    const arma::vec slacks = sol.getVarRange("flow_slack_p") + sol.getVarRange("flow_slack_n");
    model_merit += in.w_overload * arma::dot(in.overload_cost, slacks);
  }
  if (in.voltage_control) {
    const arma::vec dev = sol.getVarRange("Vm_p") - sol.getVarRange("Vm_n");
    model_merit += in.w_voltage * arma::accu(sol.getVarRange("Vm_p") + sol.getVarRange("Vm_n"));
    arma::uword k = 0;
    for (const AcOpfBalanceBuses& set : sets)
      for (const arma::uword b : acOpfMovingMagnitudes(set, in.optimize_voltage_set_points))
        s.bus_voltage_deviation[b] = dev[k++];
  }
  s.model_merit = model_merit;
  // The overload of every branch: its worse end beyond the rate.
  for (arma::uword k = 0; k < s.Sf.n_elem; ++k) {
    const double worst = std::max(std::abs(s.Sf[k].real()), std::abs(s.St[k].real()));
    s.branch_overload[k] = worst > in.rates[k] ? worst - in.rates[k] : 0.0;
  }
  for (arma::uword b = 0; b < s.bus_types.size(); ++b) s.bus_types[b] = static_cast<int>(m.indices.types[b]);
  return s;
}

}  // namespace tarvik
