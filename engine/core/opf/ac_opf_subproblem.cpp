#include "opf/ac_opf_subproblem.h"

#include <algorithm>
#include <cmath>
#include <numbers>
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

void fixAll(const LpVarVector& vars, double x = 0.0) {
  for (const LpVarPtr& v : vars) v->fix(x);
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
  v.P = model.addVarsWithBounds("P_generator", gen.Pmin / Sbase, gen.Pmax / Sbase, 0);
  v.Qn = model.addVarsWithBounds("Q_generator_n", n_lb, n_ub, 0);
  v.Qp = model.addVarsWithBounds("Q_generator_p", p_lb, p_ub, 0);
  v.shedding = model.addVarsWithBounds("P_generator_shedding", gen.Pmin / Sbase, gen.Pmax / Sbase, 0);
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
  v.P = model.addVarsWithBounds("P_battery", batt.Pmin / Sbase, batt.Pmax / Sbase, 0);
  v.Q = model.addVarsWithBounds("Q_battery", batt.Qmin / Sbase, batt.Qmax / Sbase, 0);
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
  LpVarVector q = model.addVarsWithBounds("Q_shunt", sh.Bmin / nc.Sbase, sh.Bmax / nc.Sbase, 0);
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
  LpVarVector flows = model.addVarsWithBounds("hvdc_flows", -h.rates / Sbase, h.rates / Sbase, 0);
  for (arma::uword i = 0; i < h.nelm; ++i) {
    if (h.active[i] == 0) {
      flows[i]->fix(0.0);
      continue;
    }
    const arma::uword F = h.F[i], T = h.T[i];
    flows[i]->setBounds(-h.rates[i] / Sbase, h.rates[i] / Sbase);
    if (h.control_mode[i] == HvdcControlAngleDroop) {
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
    } else if (h.control_mode[i] == HvdcControlPfix && h.dispatchable[i] != 0) {
      Pgen[F]->merge(-1.0, flows[i]);
      Pgen[T]->merge(1.0, flows[i]);
    } else if (h.control_mode[i] == HvdcControlPfix) {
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

// Rows of the linearised flow limits and the price of the linearised losses. The from-end flow
// after the step is Pf - Mf_a dVa - Mf_m dVm (M: derivatives of the active flow at V).
void addAcOpfFlowLimits(const AcOpfStepInput& in, const LpVarVector& dVa, const LpVarVector& dVm, double loss_price,
                        LpModel& model, LpSequencePtr& J) {
  const NumericCircuitMatrices& m = in.matrices;
  const auto [dSf_dVm, dSf_dVa] = calcSfDerivatives(m.admittances.Yf, in.V, m.connectivity.F, m.connectivity.T);
  const auto [dSt_dVm, dSt_dVa] = calcStDerivatives(m.admittances.Yt, in.V, m.connectivity.F, m.connectivity.T);
  const arma::sp_mat Mf_m = arma::real(dSf_dVm), Mf_a = arma::real(dSf_dVa);
  const arma::uword nbr = Mf_m.n_rows;

  LpVarVector slack_p = model.addVars("flow_slack_p", nbr, 0.0, 1000.0, 0);
  LpVarVector slack_n = model.addVars("flow_slack_n", nbr, 0.0, 1000.0, 0);
  LpSequenceVector rows = makeLpSequenceVector(nbr);
  const auto addTerms = [&](const arma::sp_mat& M, const LpVarVector& x) {
    for (auto it = M.begin(); it != M.end(); ++it) rows[it.row()]->merge(-(*it), x[it.col()]);
  };
  addTerms(Mf_a, dVa);
  addTerms(Mf_m, dVm);
  for (arma::uword k = 0; k < nbr; ++k) {
    rows[k]->merge(1.0, slack_p[k]);
    rows[k]->merge(-1.0, slack_n[k]);
    rows[k]->setConstant(in.Pf[k]);
    model.addRangeConstraint(-in.rates[k], rows[k], in.rates[k]);
    const double price = in.w_overload * in.overload_cost[k];
    J->merge(price, slack_p[k]);
    J->merge(price, slack_n[k]);
  }

  // Losses sum_k (Pf_lin + Pt_lin)_k: per bus variable, minus the column sums of the derivatives.
  if (loss_price == 0.0) return;
  const arma::sp_mat Mt_m = arma::real(dSt_dVm), Mt_a = arma::real(dSt_dVa);
  const arma::rowvec da = arma::rowvec(arma::sum(Mf_a, 0)) + arma::rowvec(arma::sum(Mt_a, 0));
  const arma::rowvec dm = arma::rowvec(arma::sum(Mf_m, 0)) + arma::rowvec(arma::sum(Mt_m, 0));
  const double w = in.w_loss * loss_price;
  for (arma::uword b = 0; b < da.n_elem; ++b) {
    if (da[b] != 0.0) J->merge(-w * da[b], dVa[b]);
    if (dm[b] != 0.0) J->merge(-w * dm[b], dVm[b]);
  }
  J->setConstant(J->getConstant() + w * (arma::accu(in.Pf) + arma::accu(in.Pt)));
}

// Balance rows of one island (bus positions `buses` of the whole circuit, pq and pvpq its own).
void addAcOpfBalanceRows(const NumericCircuitMatrices& island, const arma::uvec& buses, const AcOpfStepInput& in,
                         const AcOpfOperatingPoint& op, const LpSequenceVector& Pinj, const LpSequenceVector& Qinj,
                         const LpVarVector& dVa, const LpVarVector& dVm, std::size_t k, LpModel& model) {
  const arma::uvec& pq = island.indices.pq;
  const arma::uvec& pvpq = island.indices.pvpq;
  const arma::cx_vec V = in.V.elem(buses);
  const arma::vec Vm = op.Vm.elem(buses);
  const arma::sp_mat Jac = buildJacobian(island.admittances.Ybus, V, Vm, pq, pvpq);
  const arma::uword npvpq = pvpq.n_elem;
  const arma::uword n = npvpq + pq.n_elem;

  // Unknowns [dVa(pvpq); dVm(pq)] in whole-circuit positions.
  LpVarVector x;
  for (arma::uword i = 0; i < npvpq; ++i) x.push_back(dVa[buses[pvpq[i]]]);
  for (arma::uword i = 0; i < pq.n_elem; ++i) x.push_back(dVm[buses[pq[i]]]);

  LpSequenceVector rows = makeLpSequenceVector(n);
  for (auto it = Jac.begin(); it != Jac.end(); ++it) rows[it.row()]->merge(*it, x[it.col()]);
  LpConstraintVector constraints;
  for (arma::uword r = 0; r < n; ++r) {
    const bool active_row = r < npvpq;
    const arma::uword b = buses[active_row ? pvpq[r] : pq[r - npvpq]];
    const LpSequence& injection = active_row ? *Pinj[b] : *Qinj[b];
    rows[r]->mergeScaled(injection, 1.0);
    rows[r]->setConstant(injection.getConstant());
    const double rhs = active_row ? op.Pcalc[b] + op.Pload[b] : op.Qcalc[b] + op.Qload[b];
    constraints.push_back(std::make_shared<LpConstraint>(rhs, rows[r], rhs));
  }
  model.addNamedConstraints(constraints, "Jacobian_" + std::to_string(k));
}

double maxOrZero(const arma::vec& x) { return x.is_empty() ? 0.0 : x.max(); }

}  // namespace

arma::cx_vec acOpfLoad(const NumericCircuit& nc, const arma::vec& Vm) {
  const LoadData& loads = nc.load_data;
  const std::complex<double> base(nc.Sbase, 0.0);
  // The injections are the loads negated: the consumption is their negation.
  return -calcZipModel(loads.Sbus(true) / base, loads.getIbus(true) / base, loads.getYbus(true) / base, Vm);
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
  const SimulationIndices& idx = in.matrices.indices;
  const double Sbase = nc.Sbase;
  const arma::uword nbus = nc.getBusCount();
  LpModel model("ACOPF_sub_problem", -1);
  LpSequencePtr J = makeLpSequence();

  // Load shedding, priced by its magnitude (a negative load sheds down to its value).
  const LoadData& loads = nc.load_data;
  const arma::vec p_limits = arma::real(loads.S) / Sbase, q_limits = arma::imag(loads.S) / Sbase;
  const LpVarVector p_shed = model.addVarsToLimits("P_ld_sh", p_limits, 0);
  const LpVarVector q_shed = model.addVarsToLimits("Q_ld_sh", q_limits, 0);
  for (arma::uword l = 0; l < loads.nelm; ++l) {
    if (loads.active[l] == 0) {
      p_shed[l]->fix(0.0);
      q_shed[l]->fix(0.0);
    }
    J->merge(p_limits[l] < 0 ? -loads.cost[l] : loads.cost[l], p_shed[l]);
    J->merge(q_limits[l] < 0 ? -loads.cost[l] : loads.cost[l], q_shed[l]);
  }

  const GeneratorVars gen = addAcOpfGeneratorVars(nc, model);
  for (arma::uword g = 0; g < gen.P.size(); ++g) {
    const double c = in.gen_cost[g];
    J->merge(in.w_cost * c, gen.P[g]);
    J->merge(in.w_cost * c, gen.Qp[g]);
    J->merge(-in.w_cost * c, gen.Qn[g]);
    J->merge(c, gen.shedding[g]);
  }
  const BatteryVars batt = addAcOpfBatteryVars(nc, model);
  for (arma::uword b = 0; b < batt.P.size(); ++b) {
    J->merge(in.w_cost * in.battery_cost[b], batt.P[b]);
    J->merge(in.w_cost * in.battery_cost[b], batt.Q[b]);
  }
  const LpVarVector q_shunt = addAcOpfShuntVars(nc, model);

  // Increments: |dVa| and |dVm| enter the objective through their two parts.
  const LpVarVector dVa_p = model.addVars("dVa_p", nbus, 0.0, in.dva_max, 0);
  const LpVarVector dVa_n = model.addVars("dVa_n", nbus, 0.0, in.dva_max, 0);
  const LpVarVector dVm_p = model.addVars("dVm_p", nbus, 0.0, in.dvm_max, 0);
  const LpVarVector dVm_n = model.addVars("dVm_n", nbus, 0.0, in.dvm_max, 0);
  const LpVarVector dVa = model.addVars("dVa", nbus, -in.dva_max, in.dva_max, 0);
  const LpVarVector dVm = model.addVars("dVm", nbus, -in.dvm_max, in.dvm_max, 0);
  for (arma::uword b = 0; b < nbus; ++b) {
    for (const auto& [p, n, d] : {std::tuple{&dVa_p, &dVa_n, &dVa}, std::tuple{&dVm_p, &dVm_n, &dVm}}) {
      auto body = makeLpSequence();
      body->merge(1.0, (*p)[b]);
      body->merge(-1.0, (*n)[b]);
      body->merge(-1.0, (*d)[b]);
      model.addRangeConstraint(0.0, body, 0.0);
      J->merge(1.0, (*p)[b]);
      J->merge(1.0, (*n)[b]);
    }
  }
  for (const arma::uword b : idx.vd) {
    dVa[b]->fix(0.0);
    dVm[b]->fix(0.0);
  }
  for (const arma::uword b : idx.pv) dVm[b]->fix(0.0);

  if (in.voltage_control) {
    const BusData& bus = nc.bus_data;
    const arma::uword npq = idx.pq.n_elem;
    const LpVarVector vm_p = model.addVars("Vm_p", npq, 0.0, 2.0, 0);
    const LpVarVector vm_n = model.addVars("Vm_n", npq, 0.0, 2.0, 0);
    const auto angleRange = [&](arma::uword b) {
      auto body = makeLpSequence();
      body->merge(-1.0, dVa[b]);
      body->setConstant(op.Va[b]);
      model.addRangeConstraint(-in.dva_max, body, in.dva_max);
    };
    for (arma::uword k = 0; k < npq; ++k) {
      const arma::uword b = idx.pq[k];
      if (bus.active[b] == 0) {
        for (const LpVarPtr& v : {dVm[b], dVa[b], vm_p[k], vm_n[k]}) v->fix(0.0);
        continue;
      }
      auto body = makeLpSequence();
      body->merge(-1.0, dVm[b]);
      body->merge(1.0, vm_p[k]);
      body->merge(-1.0, vm_n[k]);
      body->setConstant(op.Vm[b]);
      model.addRangeConstraint(bus.vm_min[b], body, bus.vm_max[b]);
      angleRange(b);
    }
    for (const arma::uword b : idx.pv) {
      if (bus.active[b] == 0) dVa[b]->fix(0.0);
      else angleRange(b);
    }
    for (arma::uword k = 0; k < npq; ++k) {
      J->merge(in.w_voltage, vm_p[k]);
      J->merge(in.w_voltage, vm_n[k]);
    }
  }

  // Bus injections of the controllable devices.
  LpSequenceVector Pinj = busExpressions(nc.generator_data.C, gen.P);
  LpSequenceVector Qinj = busExpressions(nc.generator_data.C, gen.Qp);
  addInto(Qinj, busExpressions(nc.generator_data.C, gen.Qn));
  if (nc.getBatteryCount() > 0) {
    addInto(Pinj, busExpressions(nc.battery_data.C, batt.P));
    addInto(Qinj, busExpressions(nc.battery_data.C, batt.Q));
  }
  if (nc.getHvdcCount() > 0) addAcOpfHvdcVars(nc, op.Va, dVa, model, Pinj);
  // Reactive units' injection alone, for the total reactive row (shunts are not units).
  LpSequenceVector Qunits = makeLpSequenceVector(nbus);
  addInto(Qunits, Qinj);
  if (nc.getShuntCount() > 0) addInto(Qinj, busExpressions(nc.shunt_data.C, q_shunt));
  // Shed load is an injection.
  addInto(Pinj, busExpressions(loads.C, p_shed));
  addInto(Qinj, busExpressions(loads.C, q_shed));

  if (in.islands.size() <= 1) {
    const arma::uvec buses = nbus == 0 ? arma::uvec() : arma::regspace<arma::uvec>(0, nbus - 1);
    addAcOpfBalanceRows(in.matrices, buses, in, op, Pinj, Qinj, dVa, dVm, 0,
                        model);
  } else {
    for (std::size_t k = 0; k < in.islands.size(); ++k)
      addAcOpfBalanceRows(in.islands[k], in.islands[k].bus_original_indices, in, op, Pinj, Qinj, dVa, dVm, k, model);
  }

  if (in.flow_control) addAcOpfFlowLimits(in, dVa, dVm, maxOrZero(in.gen_cost), model, J);

  // The units cover the load.
  auto cover = sum(gen.P);
  for (const LpVarPtr& p : batt.P) cover->merge(1.0, p);
  model.addRangeConstraint(arma::accu(op.Pload), cover, kLpInfinity);

  if (in.direct_q_control) {
    const double Q_total = arma::accu(op.Qload);
    auto total = makeLpSequence();
    for (const LpSequencePtr& q : Qunits) total->mergeScaled(*q, 1.0);
    if (Q_total > 0) model.addRangeConstraint(Q_total, total, kLpInfinity);
    else model.addRangeConstraint(-kLpInfinity, total, Q_total);
  }

  model.minimize(J);
  return model;
}

AcOpfState solveAcOpfSubproblem(const AcOpfStepInput& in) {
  const NumericCircuit& nc = in.nc;
  const NumericCircuitMatrices& m = in.matrices;
  const double Sbase = nc.Sbase;
  AcOpfState s(nc.getBusCount(), nc.getBranchCount(), nc.getGeneratorCount(), nc.getBatteryCount(),
               nc.getLoadCount(), nc.getHvdcCount(), nc.getShuntCount());
  const AcOpfOperatingPoint op = acOpfOperatingPoint(in);

  LpModel model = buildAcOpfSubproblem(in, op);
  const LpSolveResult solved = solveLpModel(model, in.solver, false, 0, 1e-8, in.verbose > 1, std::nullopt);
  const LpSolution& sol = solved.solution;
  s.optimal = sol.isOptimal();
  s.relaxed = solved.relaxed;
  if (!s.optimal) return s;

  const arma::vec dVa = sol.getVarRange("dVa");
  const arma::vec dVm = sol.getVarRange("dVm");
  // The voltage slacks measure how far a magnitude stays outside its limits; they are not added
  // to the magnitudes, which would leave the step's power balance unmet.
  s.Vm = op.Vm - in.mu * dVm;
  if (in.voltage_control) s.bus_voltage_deviation.elem(m.indices.pq) = sol.getVarRange("Vm_p") - sol.getVarRange("Vm_n");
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
  // the magnitudes through the ZIP model below.
  const LoadData& loads = nc.load_data;
  const arma::cx_vec Sload_const = -loads.Sbus(true) / std::complex<double>(Sbase, 0.0);
  const arma::vec Pl = arma::real(Sload_const) - multiply(loads.C, s.load_shedding);
  const arma::vec Ql = arma::imag(Sload_const) - multiply(loads.C, s.load_q_shedding);

  if (in.islands.size() <= 1) {
    const arma::vec duals = sol.getRowRangeDuals("Jacobian_0");
    for (arma::uword i = 0; i < m.indices.pvpq.n_elem; ++i) s.bus_shadow_prices[m.indices.pvpq[i]] = duals[i];
  } else {
    for (std::size_t k = 0; k < in.islands.size(); ++k) {
      const NumericCircuitMatrices& island = in.islands[k];
      const arma::vec duals = sol.getRowRangeDuals("Jacobian_" + std::to_string(k));
      for (arma::uword i = 0; i < island.indices.pvpq.n_elem; ++i)
        s.bus_shadow_prices[island.bus_original_indices[island.indices.pvpq[i]]] = duals[i];
    }
  }

  s.Sbus = arma::cx_vec(Pg + Ph - Pl, Qg - Ql);
  const Injections& inj = m.injections;
  const arma::vec Vm_new = arma::abs(s.V);
  s.error = calcFxError(calcFx(s.Scalc, calcZipModel(s.Sbus, inj.I0, inj.Y0, Vm_new), m.indices.pvpq, m.indices.pq));

  const ConnectivityMatrices& conn = m.connectivity;
  s.Sf = s.V.elem(conn.F) % arma::conj(m.admittances.Yf * s.V);
  s.St = s.V.elem(conn.T) % arma::conj(m.admittances.Yt * s.V);
  if (in.flow_control) {
    // A flow beyond its rate in either direction.
    s.branch_overload = sol.getVarRange("flow_slack_p") + sol.getVarRange("flow_slack_n");
  } else {
    const arma::vec P = arma::abs(arma::real(s.Sf));
    for (arma::uword k = 0; k < P.n_elem; ++k) s.branch_overload[k] = in.rates[k] < P[k] ? P[k] - in.rates[k] : 0.0;
  }
  for (arma::uword b = 0; b < s.bus_types.size(); ++b) s.bus_types[b] = static_cast<int>(m.indices.types[b]);
  return s;
}

}  // namespace tarvik
