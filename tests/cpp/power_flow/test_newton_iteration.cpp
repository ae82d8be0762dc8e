#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "power_flow/newton_iteration.h"

namespace tarvik {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kNewtonTolerance = 1e-8;

// One pass of a scripted method: what it reports and the error it leaves.
struct Pass {
  NewtonStep outcome;
  double error;
};

// A method whose passes follow a script, so that the shared iteration is seen on its own: bus 0
// is the slack, bus 1 a PV bus whose limit control, when called, leaves `switched_error`.
template <NewtonTraits Traits>
class ScriptedMethod : public NewtonMethodDefaults {
 public:
  static constexpr NewtonTraits kTraits = Traits;

  ScriptedMethod(double start_error, std::vector<Pass> passes, double switched_error)
      : start_error_(start_error), passes_(std::move(passes)), switched_error_(switched_error) {}

  const arma::uvec& pv() const { return pv_; }
  const arma::uvec& pq() const { return pq_; }
  const arma::uvec& pvpq() const { return pv_; }

  double start(const NumericPowerFlowResults&) { return start_error_; }
  NewtonStep step(std::size_t pass, double& error) {
    const Pass& p = passes_.at(pass);
    if (p.outcome == NewtonStep::Taken) error = p.error;
    return p.outcome;
  }
  // Switches a bus at the first call only.
  QLimitSwitches switchLimitedBuses(QLimitControl&, bool) {
    return {.to_pq = switches++ == 0 ? std::size_t{1} : std::size_t{0}};
  }
  double afterBusSwitch(bool) { return switched_error_; }
  void finish(NumericPowerFlowResults&) {}

  int switches = 0;  // calls of the limit control

 private:
  arma::uvec pv_{1};
  arma::uvec pq_;
  double start_error_;
  std::vector<Pass> passes_;
  double switched_error_;
};

struct Expected {
  bool converged;
  arma::uword iterations;
  double norm_f;
  int switches;
};

template <NewtonTraits Traits>
void expectRun(const std::string& what, double start_error, std::vector<Pass> passes, Expected expected,
               bool control_q = false, double switched_error = 0.0) {
  arma::sp_cx_mat Ybus(2, 2);
  const arma::cx_double y(1.0, -10.0);
  Ybus(0, 0) = y;
  Ybus(1, 1) = y;
  Ybus(0, 1) = -y;
  Ybus(1, 0) = -y;
  const arma::cx_vec V0(2, arma::fill::ones);
  const arma::cx_vec zeros(2, arma::fill::zeros);
  const QLimits limits{arma::vec(2, arma::fill::zeros), arma::vec(2, arma::fill::zeros)};
  NewtonIsland island{.nbus = 2, .nbr = 1, .Ybus = Ybus, .V0 = V0, .Sbus = zeros, .I0 = zeros, .Y0 = zeros,
                      .q_limits = limits};
  const NewtonSettings settings{.tolerance = kNewtonTolerance, .max_iter = passes.size(),
                                .control_q_mode = control_q ? ReactivePowerControlMode::Direct
                                                            : ReactivePowerControlMode::NoControl};
  ScriptedMethod<Traits> method(start_error, std::move(passes), switched_error);
  const NumericPowerFlowResults results = solveNewton(method, island, settings);
  EXPECT_EQ(results.converged, expected.converged) << what;
  EXPECT_EQ(results.iterations, expected.iterations) << what;
  EXPECT_EQ(results.norm_f, expected.norm_f) << what;
  EXPECT_EQ(method.switches, expected.switches) << what;
  EXPECT_EQ(results.solver, Traits.solver) << what;
}

constexpr NewtonTraits kNewton{.solver = SolverType::NR};
constexpr NewtonTraits kDamped{.solver = SolverType::LM, .tests_start_point = false, .counts_unsolved_pass = false};
constexpr double kInfiniteError = std::numeric_limits<double>::infinity();
constexpr Pass kUnsolved{NewtonStep::Unsolved, 0.0};
constexpr Pass kStalled{NewtonStep::Stalled, 0.0};

Pass taken(double error) { return {NewtonStep::Taken, error}; }

}  // namespace

// The start is converged only strictly below the tolerance, and only for a method that tests it;
// after a pass the tolerance itself is converged.
TEST(SolveNewton, ConvergenceAtTheStartAndAfterAPass) {
  expectRun<kNewton>("start below", 1e-9, {taken(0.5)}, {true, 0, 1e-9, 0});
  expectRun<kNewton>("start at the tolerance", kNewtonTolerance, {taken(kNewtonTolerance)}, {true, 1, kNewtonTolerance, 0});
  expectRun<kDamped>("start below, untested", 1e-9, {taken(1e-10)}, {true, 1, 1e-10, 0});
  expectRun<kNewton>("iteration limit", 1.0, {taken(0.5), taken(0.2)}, {false, 2, 0.2, 0});
}

// An unsolved linear system ends the solve with an infinite error, its pass counted or not by the
// method; a stalled search ends it at the last accepted error, its pass counted.
TEST(SolveNewton, FailedPassesEndTheSolve) {
  expectRun<kNewton>("unsolved", 1.0, {taken(0.5), kUnsolved, taken(0.0)}, {false, 2, kInfiniteError, 0});
  expectRun<kDamped>("unsolved, not counted", 1.0, {taken(0.5), kUnsolved, taken(0.0)}, {false, 1, kInfiniteError, 0});
  expectRun<kNewton>("stalled", 1.0, {taken(0.5), kStalled, taken(0.0)}, {false, 2, 0.5, 0});
  expectRun<kNewton>("not a number", 1.0, {taken(kNaN)}, {false, 1, kInfiniteError, 0});
}

// The reactive limits are controlled only below the threshold, and the error after a switch is
// the one convergence is judged by.
TEST(SolveNewton, ReactiveLimitsCloseToTheSolution) {
  expectRun<kNewton>("far", 1.0, {taken(kQControlThreshold)}, {false, 1, kQControlThreshold, 0}, true, 1e-12);
  expectRun<kNewton>("close, switch converges", 1.0, {taken(0.005)}, {true, 1, 1e-12, 1}, true, 1e-12);
  expectRun<kNewton>("close, switch leaves a mismatch", 1.0, {taken(1e-9), taken(1e-10)}, {true, 2, 1e-10, 2},
                     true, 0.003);
  expectRun<kNewton>("close, not controlled", 1.0, {taken(0.005)}, {false, 1, 0.005, 0}, false, 1e-12);
}

}  // namespace tarvik
