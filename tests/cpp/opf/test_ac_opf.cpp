#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "../numeric/model_fixtures.h"
#include "ac_opf_fixtures.h"
#include "lp_interface/lp_model.h"
#include "numeric/circuit_compiler.h"
#include "numeric/numeric_circuit.h"
#include "numeric/numeric_circuit_matrices.h"
#include "opf/ac_opf_driver.h"
#include "opf/ac_opf_results.h"
#include "opf/ac_opf_solver.h"
#include "opf/ac_opf_state.h"
#include "opf/ac_opf_subproblem.h"
#include "power_flow/power_flow_driver.h"
#include "power_flow/power_flow_equations.h"

namespace tarvik {
namespace {

using testing::pricedIeee14;

// Inputs of one LP step around the compiled voltages.
struct StepFixture {
  NumericCircuit nc;
  NumericCircuitMatrices matrices;
  std::vector<NumericCircuitMatrices> islands;
  arma::cx_vec V;
  arma::vec gen_cost, battery_cost, Pf, Pt, rates;

  explicit StepFixture(const HybridCircuit& grid)
      : nc(compileAt(grid, 0)), matrices(nc.getMatrices(false, false)), V(nc.Vbus()) {
    gen_cost = nc.generator_data.cost_b;
    battery_cost = nc.battery_data.cost_b;
    const arma::cx_vec Sf = V.elem(matrices.connectivity.F) % arma::conj(matrices.admittances.Yf * V);
    const arma::cx_vec St = V.elem(matrices.connectivity.T) % arma::conj(matrices.admittances.Yt * V);
    Pf = arma::real(Sf);
    Pt = arma::real(St);
    rates = nc.getBranchRates() / nc.Sbase;
  }

  AcOpfStepInput input() const {
    return {.nc = nc, .matrices = matrices, .islands = islands, .V = V, .gen_cost = gen_cost,
            .battery_cost = battery_cost, .overload_cost = nc.branch_data.overload_cost, .Pf = Pf, .Pt = Pt,
            .rates = rates};
  }

  LpModel build() const {
    const AcOpfStepInput in = input();
    return buildAcOpfSubproblem(in, acOpfOperatingPoint(in));
  }
};

const LpVar& var(const LpModel& model, const std::string& name) {
  for (const LpVarPtr& v : model.getVars())
    if (v->getName() == name) return *v;
  throw std::runtime_error("no variable " + name);
}

double objectiveCoefficient(const LpModel& model, const std::string& name) {
  for (const LpTermPtr& term : model.getObjective()->getTerms())
    if (term->getVar1()->getName() == name) return term->getCoef();
  return 0.0;
}

bool hasRow(const LpModel& model, const std::string& name) {
  for (const LpConstraintPtr& row : model.getConstraints())
    if (row->getName() == name) return true;
  return false;
}

TEST(AcOpfSubproblem, VariablesRowsAndPrices) {
  HybridCircuit grid = pricedIeee14();
  grid.getGenerators()[2]->setAllDispatchable(0);  // P = 0 at bus 2: held there
  grid.getGenerators()[4]->setAllActive(0);
  const StepFixture step(grid);
  const LpModel model = step.build();

  const SimulationIndices& idx = step.matrices.indices;
  const LpRange jacobian = model.getConstraintRanges().at("Jacobian_0");
  // An active and a reactive balance at every bus, the slack bus included.
  EXPECT_EQ(jacobian.second - jacobian.first, 2 * 14u);

  // A unit injects Q_generator_p + Q_generator_n, one part up to Qmax, the other down to Qmin,
  // both priced by their magnitude, lightly.
  EXPECT_DOUBLE_EQ(var(model, "Q_generator_n0").getLowerBound(), -99.99);
  EXPECT_DOUBLE_EQ(var(model, "Q_generator_p0").getUpperBound(), 99.99);
  EXPECT_DOUBLE_EQ(objectiveCoefficient(model, "Q_generator_p0"), 20.0 * kAcOpfReactivePriceWeight);
  EXPECT_DOUBLE_EQ(objectiveCoefficient(model, "Q_generator_n0"), -20.0 * kAcOpfReactivePriceWeight);

  // The held unit: its row and a shedding that cannot move.
  EXPECT_TRUE(hasRow(model, "gen==PG+PGslack2"));
  EXPECT_EQ(var(model, "P_generator_shedding2").getUpperBound(), 0.0);
  EXPECT_EQ(var(model, "P_generator2").getLowerBound(), 0.0);
  // The unit out of service injects nothing.
  for (const char* family : {"P_generator4", "Q_generator_n4", "Q_generator_p4", "P_generator_shedding4"}) {
    EXPECT_EQ(var(model, family).getLowerBound(), 0.0) << family;
    EXPECT_EQ(var(model, family).getUpperBound(), 0.0) << family;
  }

  // Shedding is priced by its magnitude: the load at bus 3 (third load) draws -3.9 MVAr.
  EXPECT_DOUBLE_EQ(var(model, "Q_ld_sh2").getLowerBound(), -0.039);
  EXPECT_DOUBLE_EQ(objectiveCoefficient(model, "Q_ld_sh2"), -1000.0);
  EXPECT_DOUBLE_EQ(objectiveCoefficient(model, "P_ld_sh2"), 1000.0);

  // Slack buses hold their angle and magnitude, PV buses their magnitude.
  for (const arma::uword b : idx.vd) EXPECT_EQ(var(model, "dVa" + std::to_string(b)).getUpperBound(), 0.0);
  for (const arma::uword b : idx.pv) EXPECT_EQ(var(model, "dVm" + std::to_string(b)).getUpperBound(), 0.0);
}

TEST(AcOpfSubproblem, OnlyPricedLoadsShedAndAtTheirOwnPowerFactor) {
  HybridCircuit grid = pricedIeee14();
  grid.getLoads()[0]->setAllCost1(0.0);  // unpriced: served in full
  const StepFixture step(grid);
  const LpModel model = step.build();
  for (const char* family : {"P_ld_sh0", "Q_ld_sh0"}) {
    EXPECT_EQ(var(model, family).getLowerBound(), 0.0) << family;
    EXPECT_EQ(var(model, family).getUpperBound(), 0.0) << family;
    EXPECT_EQ(objectiveCoefficient(model, family), 0.0) << family;
  }
  // A priced load's shed parts are tied by P Qshed - Q Pshed = 0: one row holding both, no other.
  const LoadData& loads = step.nc.load_data;
  const double P = loads.S[1].real() / step.nc.Sbase, Q = loads.S[1].imag() / step.nc.Sbase;
  ASSERT_NE(P, 0.0);
  ASSERT_NE(Q, 0.0);
  int rows = 0;
  for (const LpConstraintPtr& row : model.getConstraints()) {
    const std::vector<LpTermPtr>& terms = row->terms();
    if (terms.size() != 2) continue;
    double qcoef = 0.0, pcoef = 0.0;
    for (const LpTermPtr& t : terms) {
      if (t->getVar1()->getName() == "Q_ld_sh1") qcoef = t->getCoef();
      if (t->getVar1()->getName() == "P_ld_sh1") pcoef = t->getCoef();
    }
    if (qcoef == 0.0 || pcoef == 0.0) continue;
    ++rows;
    EXPECT_DOUBLE_EQ(qcoef, P);
    EXPECT_DOUBLE_EQ(pcoef, -Q);
    EXPECT_EQ(row->getLowerBound(), 0.0);
    EXPECT_EQ(row->getUpperBound(), 0.0);
  }
  EXPECT_EQ(rows, 1);
}

TEST(AcOpfSubproblem, QuadraticCurvePricesTheSegmentsWithinTheStepsReach) {
  const StepFixture step(pricedIeee14());
  // Unit 0: 20 P + 0.04 P^2 on [0, 400] MW in 4 segments of 100 MW, slopes 24, 32, 40, 48; unit 1
  // has a curve of one segment (linear) and keeps its price on P.
  std::vector<CostCurve> curves(step.nc.getGeneratorCount());
  curves[0] = piecewiseCostCurve(0.0, 20.0, 0.04, 0.0, 400.0, 4);
  curves[1] = piecewiseCostCurve(0.0, 25.0, 0.0, 0.0, 400.0, 4);
  // The unit at 150 MW may move 30 MW either way: only the segment [100, 200] is reachable.
  arma::vec p(step.nc.getGeneratorCount(), arma::fill::zeros), reach(step.nc.getGeneratorCount());
  p[0] = 1.5;
  reach.fill(0.3);
  AcOpfStepInput in = step.input();
  in.generator_p = &p;
  in.generator_reach = &reach;
  in.generator_curves = &curves;
  const LpModel model = buildAcOpfSubproblem(in, acOpfOperatingPoint(in));

  EXPECT_DOUBLE_EQ(var(model, "P_generator0").getLowerBound(), 1.2);
  EXPECT_DOUBLE_EQ(var(model, "P_generator0").getUpperBound(), 1.8);
  EXPECT_EQ(objectiveCoefficient(model, "P_generator0"), 0.0);
  EXPECT_DOUBLE_EQ(objectiveCoefficient(model, "P_generator_segment_0_1"), 32.0);
  EXPECT_DOUBLE_EQ(var(model, "P_generator_segment_0_1").getUpperBound(), 1.0);
  for (const char* absent : {"P_generator_segment_0_0", "P_generator_segment_0_2", "P_generator_segment_0_3"})
    EXPECT_THROW(var(model, absent), std::runtime_error) << absent;
  EXPECT_TRUE(hasRow(model, "P_generator_segment_0_sum"));
  EXPECT_DOUBLE_EQ(objectiveCoefficient(model, "P_generator1"), 25.0);
  EXPECT_THROW(var(model, "P_generator_segment_1_0"), std::runtime_error);

  // Solved, the unit pays the curve: the merit charges the model's cost at its dispatch.
  const AcOpfState y = solveAcOpfSubproblem(in);
  ASSERT_TRUE(y.optimal);
  const double P = y.generator_p[0] * step.nc.Sbase;
  EXPECT_GE(P, 120.0 - 1e-9);
  EXPECT_LE(P, 180.0 + 1e-9);
  AcOpfStepInput linear = in;
  linear.generator_curves = nullptr;
  EXPECT_NEAR(acOpfMerit(in, y) - acOpfMerit(linear, y), (curves[0](P) - 20.0 * P) / step.nc.Sbase, 1e-9);
}

TEST(AcOpfSubproblem, RefusesReactiveLimitsThatAreNotNumbers) {
  HybridCircuit grid = pricedIeee14();
  grid.getGenerators()[1]->setQmin(std::numeric_limits<double>::quiet_NaN());
  const StepFixture step(grid);
  try {
    step.build();
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "Unknown Q limits combination: [nan, 9999.0000000000]");
  }
}

TEST(AcOpfSubproblem, OneStepFromTheCompiledVoltagesIsNearlyAPowerFlow) {
  const StepFixture step(pricedIeee14());
  const AcOpfState s = solveAcOpfSubproblem(step.input());
  EXPECT_TRUE(s.optimal);
  EXPECT_FALSE(s.relaxed);
  EXPECT_LT(s.error, 0.2);  // one Newton-like step from the flat start
  EXPECT_EQ(s.V.n_elem, 14u);
  EXPECT_EQ(s.generator_p.n_elem, 5u);
  // The cheapest unit, at the slack bus, takes the load and the losses as the flat start
  // linearises them (per unit).
  EXPECT_NEAR(s.generator_p[0], 2.59, 0.1);
  EXPECT_EQ(arma::accu(arma::abs(s.generator_p.tail(4))), 0.0);
}

TEST(AcOpfTimeStep, ConvergesToAPhysicalDispatch) {
  const StepFixture step(pricedIeee14());
  const AcOpfState s = solveAcOpfTimeStep(step.nc, step.matrices, {}, step.V, NonlinearOpfOptions());
  ASSERT_TRUE(s.converged);
  EXPECT_LT(s.error, 1e-6);
  EXPECT_EQ(s.solver, SolverType::NR);
  EXPECT_GE(s.iterations, 2u);
  EXPECT_GT(s.elapsed, 0.0);
  EXPECT_EQ(s.hvdc_loading.n_elem, 0u);

  // MW from here on: generation covers load and losses, the slack unit what its bus sends out.
  const double load = 259.0;
  EXPECT_NEAR(arma::accu(s.generator_p) - load, arma::accu(arma::real(s.losses)), 1e-3);
  EXPECT_NEAR(s.generator_p[0], s.Scalc[0].real(), 1e-9);
  // A PV unit's reactive power (p.u.) is its bus's injection plus the local load.
  EXPECT_NEAR(s.generator_q[1], s.Scalc[1].imag() / 100.0 + 0.127, 1e-9);
  EXPECT_NEAR(s.generator_q[3], s.Scalc[5].imag() / 100.0 + 0.075, 1e-9);
  EXPECT_NEAR(s.generator_cost[0], 20.0 * s.generator_p[0], 1e-9);
  arma::vec loading = arma::real(s.Sf) / (step.nc.getBranchRates() + 1e-18);
  EXPECT_TRUE(arma::approx_equal(s.loading, loading, "reldiff", 1e-9));
}

// A candidate at the compiled voltages with the units at their compiled set points (per unit), as
// the solver's search starts.
AcOpfState compiledCandidate(const StepFixture& step) {
  const NumericCircuit& nc = step.nc;
  AcOpfState s(nc.getBusCount(), nc.getBranchCount(), nc.getGeneratorCount(), nc.getBatteryCount(),
               nc.getLoadCount(), nc.getHvdcCount(), nc.getShuntCount());
  s.V = step.V;
  s.Scalc = calcPower(step.matrices.admittances.Ybus, s.V);
  s.Sbus = step.matrices.injections.S0;
  s.generator_p = nc.generator_data.P / nc.Sbase;
  s.generator_q = nc.generator_data.Q / nc.Sbase;
  return s;
}

struct CorrectionSettings {
  bool reactive_limits = true;
  bool free_set_points = false;
  double tolerance = 1e-6;
};

// The compiled candidate corrected by the solver's correction, the units priced as in the grid.
AcOpfState corrected(const StepFixture& step, const CorrectionSettings& settings) {
  const std::vector<AcOpfBalanceBuses> sets = acOpfBalanceBuses(step.nc, step.matrices, step.islands);
  AcOpfState s = compiledCandidate(step);
  correctStep(s, {.nc = step.nc,
                  .matrices = step.matrices,
                  .islands = step.islands,
                  .sets = sets,
                  .prices = step.gen_cost,
                  .reactive_limits = settings.reactive_limits,
                  .free_set_points = settings.free_set_points,
                  .tolerance = settings.tolerance});
  return s;
}

// The IEEE 14 loads' reactive power per bus (p.u.): what a bus's units give beyond its computed
// injection.
const std::vector<double> kIeee14LoadQ = {0, 0.127, 0.19, -0.039, 0.016, 0.075, 0, 0, 0.166, 0.058, 0.018, 0.016,
                                          0.058, 0.05};

TEST(AcOpfCorrection, ReachesThePowerFlowOfTheHeldDispatch) {
  StepFixture step(pricedIeee14());
  const double tolerance = 1e-8;
  const AcOpfState s = corrected(step, {.reactive_limits = false, .tolerance = tolerance});
  EXPECT_LT(s.error, tolerance);

  // The voltages of the power flow of the specified injections: the units at PV buses hold their
  // magnitudes and P, the slack unit takes the rest.
  const PowerFlowOptions pf;  // no reactive-limit control by default
  const PowerFlowResults reference = runSingleTimePowerFlow(step.nc, pf, std::nullopt);
  EXPECT_LT(arma::abs(s.V - reference.getVoltageAt(0)).max(), 1e-8);
  EXPECT_LT(arma::abs(s.Sf * 100.0 - reference.Sf.row(0).st()).max(), 1e-5);

  // The dispatch held but at the slack bus (no load there): its unit injects what the bus sends
  // out. Every unit's reactive power is its bus's injection plus the bus's load.
  const arma::uvec unit_bus = {0, 1, 2, 5, 7};
  EXPECT_NEAR(s.generator_p[0], s.Scalc[0].real(), 1e-12);
  EXPECT_EQ(s.generator_p[1], 0.4);
  for (arma::uword g = 2; g < 5; ++g) EXPECT_EQ(s.generator_p[g], 0.0) << g;
  for (arma::uword g = 0; g < 5; ++g)
    EXPECT_NEAR(s.generator_q[g], s.Scalc[unit_bus[g]].imag() + kIeee14LoadQ[unit_bus[g]], 1e-12) << g;
  // The specified injections follow the units.
  EXPECT_NEAR(s.Sbus[0].real(), s.generator_p[0], 1e-12);
  EXPECT_NEAR(s.Sbus[1].imag(), s.generator_q[1] - kIeee14LoadQ[1], 1e-12);
}

// The units of a bus share what its voltage needs by their reactive ranges, each within its own
// limits: a unit whose share lies beyond a limit holds it and the others share the rest. With units
// of [0, 6] and [-50, 80] MVAr at bus 1 (range 6 and 130) and T the MVAr the bus needs:
//   both inside:      small = 6 T / 136, large = 130 T / 136;
//   T < 0:            small = 0 (its share would be below Qmin), large = T;
//   T > 86 or < -50:  both at their limits.
// A bus at a limit keeps its set point and its imbalance, unless the set points are free: then it
// lets its magnitude go and balances.
TEST(AcOpfCorrection, UnitsShareABusNeedWithinTheirOwnLimits) {
  enum class Share { ByRange, LargeTakesAll, AtUpper, AtLower };
  struct Case {
    double vset;
    bool free_set_points;
    Share share;
  };
  for (const Case c : {Case{1.045, false, Share::ByRange}, Case{1.03, false, Share::LargeTakesAll},
                       Case{1.25, false, Share::AtUpper}, Case{1.25, true, Share::AtUpper},
                       Case{0.85, true, Share::AtLower}}) {
    SCOPED_TRACE(::testing::Message() << "vset " << c.vset << (c.free_set_points ? ", free set points" : ""));
    HybridCircuit grid = pricedIeee14();
    const std::shared_ptr<Generator> large = grid.getGenerators()[1];
    large->setQmin(-50.0);
    large->setQmax(80.0);
    large->setAllVset(c.vset);
    auto small = std::make_shared<Generator>(1);
    small->setAllCalcNode(grid.getCalculationNodes()[1]);
    small->setAllVset(c.vset);
    small->setAllControllable(1);
    small->setAllDispatchable(0);
    small->setQmin(0.0);
    small->setQmax(6.0);
    grid.addGenerator(small);

    const StepFixture step(grid);
    const double tolerance = 1e-8;
    const AcOpfState s = corrected(step, {.free_set_points = c.free_set_points, .tolerance = tolerance});
    const double small_q = s.generator_q[5] * 100.0, large_q = s.generator_q[1] * 100.0;
    const double T = (s.Scalc[1].imag() + kIeee14LoadQ[1]) * 100.0;
    const double vm = std::abs(s.V[1]);
    switch (c.share) {
      case Share::ByRange:
        ASSERT_GT(T, 0.0);
        ASSERT_LT(130.0 * T / 136.0, 80.0);
        EXPECT_NEAR(small_q, 6.0 * T / 136.0, 1e-9);
        EXPECT_NEAR(large_q, 130.0 * T / 136.0, 1e-9);
        break;
      case Share::LargeTakesAll:
        ASSERT_LT(T, 0.0);
        ASSERT_GT(T, -50.0);
        EXPECT_EQ(small_q, 0.0);
        EXPECT_NEAR(large_q, T, 1e-9);
        break;
      case Share::AtUpper:
        EXPECT_NEAR(small_q, 6.0, 1e-9);
        EXPECT_NEAR(large_q, 80.0, 1e-9);
        break;
      case Share::AtLower:
        EXPECT_EQ(small_q, 0.0);
        EXPECT_NEAR(large_q, -50.0, 1e-9);
        break;
    }
    if (c.free_set_points && c.share != Share::ByRange) {
      // The bus gives up its set point, the way its units' limit pushes it, and balances.
      EXPECT_NEAR(small_q + large_q, T, 1e-6);
      EXPECT_TRUE(c.share == Share::AtUpper ? vm < c.vset - 1e-3 : vm > c.vset + 1e-3) << vm;
      EXPECT_LT(s.error, tolerance);
    } else {
      EXPECT_NEAR(vm, c.vset, 1e-12);
      if (c.share == Share::AtUpper) {
        ASSERT_GT(T, 86.0);
        EXPECT_NEAR(s.error, (T - 86.0) / 100.0, 1e-8);  // what the units cannot give stays as imbalance
      } else {
        EXPECT_LT(s.error, tolerance);
      }
    }
  }
}

TEST(AcOpfTimeStep, ParallelWorkersGiveTheSerialRowsBitForBit) {
  HybridCircuit grid = pricedIeee14();
  grid.resize(6);
  const std::vector<double> scale = {1.0, 0.7, 1.2, 0.9, 1.1, 0.8};
  for (const auto& load : grid.getLoads()) {
    const double P = load->getPAt(0), Q = load->getQAt(0);
    for (uint64_t t = 0; t < scale.size(); ++t) {
      load->setPAt(t, P * scale[t]);
      load->setQAt(t, Q * scale[t]);
    }
  }
  const NonlinearOpfResults serial = runNonlinearOpf(grid, NonlinearOpfOptions(), {}, 1, true, std::nullopt);
  const NonlinearOpfResults threaded = runNonlinearOpf(grid, NonlinearOpfOptions(), {}, 4, true, std::nullopt);
  EXPECT_TRUE(arma::all(arma::vectorise(serial.voltage == threaded.voltage)));
  EXPECT_TRUE(arma::all(arma::vectorise(serial.generator_p == threaded.generator_p)));
  EXPECT_TRUE(arma::all(arma::vectorise(serial.bus_shadow_prices == threaded.bus_shadow_prices)));
  for (arma::uword t = 0; t < 6; ++t) EXPECT_TRUE(serial.convergedAt(t)) << t;
}

TEST(AcOpfDriver, RefusesBadInputsBeforeAnyWork) {
  const HybridCircuit grid = pricedIeee14();
  NonlinearOpfOptions options;
  options.set_max_iter(1);
  EXPECT_THROW(runNonlinearOpf(grid, options, {0}, 1, true, std::nullopt), std::invalid_argument);
  NumericCircuit nc = compileAt(grid, 0);
  EXPECT_THROW(runSingleTimeNonlinearOpf(nc, options, std::nullopt), std::invalid_argument);
  options.set_max_iter(2);
  const arma::cx_vec short_V0(13, arma::fill::ones);
  EXPECT_THROW(runNonlinearOpf(grid, options, {0}, 1, true, short_V0), std::runtime_error);
  EXPECT_THROW(runSingleTimeNonlinearOpf(nc, options, short_V0), std::runtime_error);
  EXPECT_THROW(runNonlinearOpf(grid, options, {1}, 1, true, std::nullopt), std::out_of_range);
}

TEST(NonlinearOpfResults, FillCopiesWholeRowsAndChecksSizes) {
  NonlinearOpfResults r(2, 1, 1, 1, 0, 1, arma::uvec{10, 20});
  EXPECT_EQ(r.generator_p.n_rows, 2u);
  EXPECT_EQ(r.battery_p.n_cols, 0u);
  EXPECT_EQ(r.load_names.size(), 1u);

  AcOpfState s(2, 1, 1, 0, 1, 1, 0);
  s.hvdc_loading.zeros(1);
  s.V = {arma::cx_double(1.0, 0.1), arma::cx_double(0.98, 0.0)};
  s.hvdc_flows = {12.5};
  s.load_shedding = {3.0};
  s.bus_types = {3, 1};
  r.fill(s, 1);
  EXPECT_EQ(r.voltage(1, 0), arma::cx_double(1.0, 0.1));
  EXPECT_EQ(r.hvdc_Pf(1, 0), 12.5);
  EXPECT_EQ(r.hvdc_Pt(1, 0), -12.5);
  EXPECT_EQ(r.load_p(1, 0), 3.0);
  EXPECT_EQ(r.load_shedding(1, 0), 3.0);
  EXPECT_EQ(r.bus_types[1], (std::vector<BusType>{BusType::VD, BusType::PQ}));
  EXPECT_EQ(r.voltage(0, 0), arma::cx_double(0.0, 0.0));  // other rows untouched

  EXPECT_THROW(r.fill(s, 2), std::out_of_range);
  AcOpfState wrong = s;
  wrong.V = arma::cx_vec(3, arma::fill::ones);
  wrong.generator_p = {7.0};
  EXPECT_THROW(r.fill(wrong, 0), std::out_of_range);
  EXPECT_EQ(r.generator_p(0, 0), 0.0);  // nothing written by a refused fill
}

}  // namespace
}  // namespace tarvik
