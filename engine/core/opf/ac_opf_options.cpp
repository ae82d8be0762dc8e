/*
 * Guards the numeric and enum settings of the optimisation so that a bad value fails where it is
 * given, with a message, instead of inside a solve. The constructor and the setters share the same
 * checks, and each check runs before its assignment, so a setter that throws leaves the old value
 * in place. The iteration count passes unchecked here; the driver refuses one below 2.
 */
#include "opf/ac_opf_options.h"

#include <cmath>
#include <sstream>
#include <stdexcept>
#include <string>

#include "opf/opf_option_checks.h"

namespace tarvik {
namespace {

// A step bound, step factor or tolerance: a finite number above 0. A NaN would reach the LP
// as a bound and fail there without naming the option.
double positive(const char* option, double value) {
  // Infinity fails the first test and zero or a negative number the second: 1e-6 passes, 0 throws.
  if (!(std::isfinite(value) && value > 0.0)) {
    std::ostringstream text;
    text << option << " must be a finite number above 0, not " << value;
    throw std::invalid_argument(text.str());
  }
  return value;
}

}  // namespace

NonlinearOpfOptions::NonlinearOpfOptions(double tolerance, std::size_t max_iter, double mu0,
                                         ReactivePowerControlMode control_q_mode, bool flow_control,
                                         bool voltage_control, int verbose, LpSolvers solver,
                                         bool initialize_with_existing_solution, double max_vm, double max_va)
    : tolerance_(positive("tolerance", tolerance)),
      max_iter_(max_iter),
      mu0_(positive("mu0", mu0)),
      flow_control_(flow_control),
      voltage_control_(voltage_control),
      verbose_(verbose),
      initialize_with_existing_solution_(initialize_with_existing_solution),
      max_vm_(positive("max_vm", max_vm)),
      max_va_(positive("max_va", max_va)) {
  // The enum members hold their in-class defaults until these calls check and replace them.
  set_control_q_mode(control_q_mode);
  set_solver(solver);
}

void NonlinearOpfOptions::set_tolerance(double value) { tolerance_ = positive("tolerance", value); }

void NonlinearOpfOptions::set_mu0(double value) { mu0_ = positive("mu0", value); }

void NonlinearOpfOptions::set_control_q_mode(ReactivePowerControlMode value) {
  // A cast can put any integer in the enum, so the code itself is compared: 2 throws.
  const auto code = static_cast<int32_t>(value);
  if (code != 0 && code != 1) {
    throw std::invalid_argument("Unknown reactive power control mode: " + std::to_string(code));
  }
  control_q_mode_ = value;
}

void NonlinearOpfOptions::set_solver(LpSolvers value) { solver_ = checkedLpSolver(value); }

void NonlinearOpfOptions::set_cost_segments(int value) { cost_segments_ = checkedCostSegments(value); }

}  // namespace tarvik
