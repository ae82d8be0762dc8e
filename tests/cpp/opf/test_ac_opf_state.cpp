/*
 * Checks the options and the result record of the AC optimal power flow without solving a network.
 * The options tests build an object from defaults or positional arguments, then feed it bad values
 * through the constructor and the setters; a refusal has to throw and leave the stored value as it
 * was. The state tests start from an empty or a sized record and look at vector lengths, start
 * values, copies and the clock, which has to be started before the elapsed time is recorded.
 */
#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>
#include <string>
#include <utility>

#include "opf/ac_opf_options.h"
#include "opf/ac_opf_state.h"

namespace tarvik {

TEST(NonlinearOpfOptions, DefaultsSettersAndEnumChecks) {
  NonlinearOpfOptions options;
  EXPECT_DOUBLE_EQ(options.tolerance(), 1e-6);
  EXPECT_EQ(options.max_iter(), 20u);
  EXPECT_DOUBLE_EQ(options.mu0(), 1.0);
  EXPECT_EQ(options.control_q_mode(), ReactivePowerControlMode::Direct);
  EXPECT_TRUE(options.flow_control());
  EXPECT_TRUE(options.voltage_control());
  EXPECT_EQ(options.verbose(), 0);
  EXPECT_EQ(options.solver(), LpSolvers::Highs);
  EXPECT_FALSE(options.initialize_with_existing_solution());
  EXPECT_DOUBLE_EQ(options.max_vm(), 1.0);
  EXPECT_DOUBLE_EQ(options.max_va(), 6.28);

  // The arguments are positional: tolerance first, mu0 third, the solver eighth, then max_vm and
  // max_va in tenth and eleventh place. The values differ from the defaults, so an argument that
  // was dropped or swapped shows up in the getters.
  const NonlinearOpfOptions given(1e-4, 7, 0.5, ReactivePowerControlMode::NoControl, false, false, 2, LpSolvers::Scip,
                                  true, 0.3, 1.5);
  EXPECT_EQ(given.max_iter(), 7u);
  EXPECT_EQ(given.solver(), LpSolvers::Scip);
  EXPECT_EQ(given.verbose(), 2);
  EXPECT_DOUBLE_EQ(given.max_vm(), 0.3);
  EXPECT_DOUBLE_EQ(given.max_va(), 1.5);

  // A static_cast can put a number into an enum that none of its enumerators has. The constructor
  // has to catch this itself, since the type system does not.
  EXPECT_THROW(NonlinearOpfOptions(1e-6, 20, 1.0, static_cast<ReactivePowerControlMode>(2)),
               std::invalid_argument);
  EXPECT_THROW(NonlinearOpfOptions(1e-6, 20, 1.0, ReactivePowerControlMode::Direct, true, true, 0,
                                   static_cast<LpSolvers>(0)),
               std::invalid_argument);
  EXPECT_THROW(options.set_solver(static_cast<LpSolvers>(6)), std::invalid_argument);
  EXPECT_THROW(options.set_control_q_mode(static_cast<ReactivePowerControlMode>(-1)), std::invalid_argument);
  EXPECT_EQ(options.solver(), LpSolvers::Highs);  // a refused value leaves the previous one
  options.set_solver(LpSolvers::Gurobi);
  options.set_max_iter(3);
  EXPECT_EQ(options.solver(), LpSolvers::Gurobi);
  EXPECT_EQ(options.max_iter(), 3u);
}

TEST(NonlinearOpfOptions, RefusesStepBoundsAndTolerancesOutsideTheirRangeByName) {
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  // Returns the text of the exception, or "no error" when nothing was thrown. An accepted bad
  // value then fails the prefix comparison instead of slipping through.
  const auto message = [](const auto& make) {
    try {
      make();
    } catch (const std::invalid_argument& e) {
      return std::string(e.what());
    }
    return std::string("no error");
  };
  // NaN makes every ordered comparison false, so a plain test for value <= 0 would let it in, and
  // infinity passes a test for value > 0. Both are therefore tried beside 0 and a negative number.
  for (const double bad : {nan, inf, 0.0, -0.5}) {
    using O = NonlinearOpfOptions;
    const auto D = ReactivePowerControlMode::Direct;
    // rfind with start position 0 can only match at the very beginning, so a result of 0 means
    // that the message opens with this text; what follows it is free.
    EXPECT_EQ(message([&] { static_cast<void>(O(bad)); }).rfind("tolerance must be a finite number above 0", 0), 0u);
    EXPECT_EQ(message([&] { static_cast<void>(O(1e-6, 20, bad)); }).rfind("mu0 must be a finite number above 0", 0), 0u);
    EXPECT_EQ(message([&] { static_cast<void>(O(1e-6, 20, 1.0, D, true, true, 0, LpSolvers::Highs, false, bad)); }).rfind("max_vm must be", 0),
              0u);
    EXPECT_EQ(message([&] { static_cast<void>(O(1e-6, 20, 1.0, D, true, true, 0, LpSolvers::Highs, false, 1.0, bad)); }).rfind("max_va must be", 0),
              0u);
    // A fresh object for each bad value: the setters must throw, and the defaults read afterwards
    // prove that nothing was stored before the check.
    NonlinearOpfOptions options;
    EXPECT_THROW(options.set_tolerance(bad), std::invalid_argument);
    EXPECT_THROW(options.set_mu0(bad), std::invalid_argument);
    EXPECT_DOUBLE_EQ(options.tolerance(), 1e-6);
    EXPECT_DOUBLE_EQ(options.mu0(), 1.0);
  }
  NonlinearOpfOptions options;
  EXPECT_FALSE(options.optimize_voltage_set_points());
  options.set_optimize_voltage_set_points(true);
  EXPECT_TRUE(options.optimize_voltage_set_points());
}

TEST(AcOpfState, DefaultAndSizedConstruction) {
  const AcOpfState empty;
  EXPECT_TRUE(empty.V.is_empty());
  EXPECT_TRUE(empty.bus_types.empty());
  // An unsolved state carries an error of 1e20, far above the default tolerance of 1e-6, and no
  // flag set, so it cannot pass for a converged one.
  EXPECT_EQ(empty.error, 1e20);
  EXPECT_EQ(empty.solver, SolverType::NoSolver);
  EXPECT_EQ(empty.iterations, 0u);
  EXPECT_FALSE(empty.converged || empty.relaxed || empty.optimal);
  EXPECT_EQ(empty.start, 0);

  // nbus 4, nbr 5, ngen 2, nbatt 1, nload 3, nhvdc 2, nshunt 6
  const AcOpfState sized(4, 5, 2, 1, 3, 2, 6);
  EXPECT_EQ(sized.bus_types.size(), 4u);
  // The counts differ, except that generators and HVDC lines both have 2, so a bus vector sized by
  // another count would fail here.
  for (const arma::uword n : {sized.Va.n_elem, sized.Vm.n_elem, sized.V.n_elem, sized.Scalc.n_elem,
                              sized.Sbus.n_elem, sized.bus_voltage_deviation.n_elem,
                              sized.bus_shadow_prices.n_elem}) {
    EXPECT_EQ(n, 4u);
  }
  for (const arma::uword n : {sized.Sf.n_elem, sized.St.n_elem, sized.losses.n_elem, sized.loading.n_elem,
                              sized.tap_module.n_elem, sized.tap_angle.n_elem, sized.Beq.n_elem,
                              sized.branch_shadow_prices.n_elem, sized.branch_overload.n_elem,
                              sized.rates.n_elem, sized.contingency_rates.n_elem}) {
    EXPECT_EQ(n, 5u);
  }
  EXPECT_EQ(sized.generator_p.n_elem, 2u);
  EXPECT_EQ(sized.generator_shedding.n_elem, 2u);
  EXPECT_EQ(sized.battery_cost.n_elem, 1u);
  EXPECT_EQ(sized.load_q_shedding.n_elem, 3u);
  EXPECT_EQ(sized.shunt_q.n_elem, 6u);
  EXPECT_EQ(sized.hvdc_flows.n_elem, 2u);
  EXPECT_TRUE(sized.hvdc_loading.is_empty());  // filled at the end of the solve only
  // The sum of absolute values is 0 only if each flow is 0; a plain sum could hide entries that
  // cancel.
  EXPECT_EQ(arma::accu(arma::abs(sized.Sf)), 0.0);
  EXPECT_EQ(sized.error, 1e20);

  // Copies own their vectors: writing 1.0 into the copy must leave 0 in the source, and the move
  // must carry the 1.0 along.
  AcOpfState copy = sized;
  copy.Vm(0) = 1.0;
  EXPECT_EQ(sized.Vm(0), 0.0);
  AcOpfState moved = std::move(copy);
  EXPECT_EQ(moved.Vm(0), 1.0);
}

TEST(AcOpfState, ElapsedIsMeasuredFromTheStartedClock) {
  AcOpfState state;
  state.startClock();
  EXPECT_GT(state.start, 0);
  state.recordElapsed();
  // Zero is allowed because the clock may not advance between two calls so close together.
  EXPECT_GE(state.elapsed, 0.0);
  EXPECT_LT(state.elapsed, 60.0);
}

}  // namespace tarvik
