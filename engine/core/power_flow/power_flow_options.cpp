/*
 * Holds the solver name table and builds the validated option set of a power flow. The table
 * serves two purposes: getSolverTypeName reads display names from it, and the constructor accepts
 * a solver type only if the table has it as a key. A solver type added to the enum therefore also
 * needs an entry here before options can be built with it.
 */
#include "power_flow/power_flow_options.h"

#include <stdexcept>

#include "common/missing_key.h"

namespace tarvik {

namespace {

void requireMember(bool is_member, const char* what, int32_t value) {
  if (!is_member) {
    // The number is reported because a value outside the enum has no name to show.
    throw std::invalid_argument(std::string("Unknown ") + what + ": " + std::to_string(value));
  }
}

}  // namespace

const std::map<SolverType, std::string>& solverTypeNames() {
  // Built on the first call and kept until the program ends, so returned references stay valid;
  // C++ makes this initialization safe across threads. The map sorts by enum value, whatever order
  // the entries are written in.
  static const std::map<SolverType, std::string> names = {
      {SolverType::NR, "Newton-Raphson"}, {SolverType::DC, "Linear DC"}, {SolverType::HELM, "HELM"},
      {SolverType::IWAMOTO, "Iwamoto"},   {SolverType::LM, "Levenberg-Marquardt"}, {SolverType::LACPF, "Linear AC"},
      {SolverType::FD, "Fast-Decoupled"}, {SolverType::NoSolver, "No solver"},
  };
  return names;
}

const std::string& getSolverTypeName(SolverType solver_type) {
  const auto& names = solverTypeNames();
  const auto found = names.find(solver_type);
  if (found == names.end()) throw MissingKeyError("solver type", std::to_string(static_cast<int>(solver_type)));
  return found->second;
}

PowerFlowOptions::PowerFlowOptions(SolverType solver_type, bool retry_with_other_methods,
                                   bool verbose, bool initialize_with_existing_solution,
                                   double tolerance, std::uint64_t max_iter,
                                   ReactivePowerControlMode control_q_mode,
                                   TapsControlMode tap_control_mode, bool distributed_slack,
                                   bool ignore_single_node_islands, double correction_parameter,
                                   double mu0)
    : solver_type_(solver_type),
      retry_with_other_methods_(retry_with_other_methods),
      verbose_(verbose),
      initialize_with_existing_solution_(initialize_with_existing_solution),
      tolerance_(tolerance),
      max_iter_(max_iter),
      control_q_mode_(control_q_mode),
      tap_control_mode_(tap_control_mode),
      distributed_slack_(distributed_slack),
      ignore_single_node_islands_(ignore_single_node_islands),
      correction_parameter_(correction_parameter),
      mu0_(mu0) {
  // A throw here means no options object comes to exist, even though the members are already set.
  // NoSolver is in the table and passes.
  requireMember(solverTypeNames().count(solver_type) == 1, "solver type", static_cast<int32_t>(solver_type));
  const auto q_mode = static_cast<int32_t>(control_q_mode);
  // The cast lets a value such as 2, forced into the enum from an integer, be caught. A new mode
  // would need this test widened.
  requireMember(q_mode == 0 || q_mode == 1, "reactive power control mode", q_mode);
  const auto tap_mode = static_cast<int32_t>(tap_control_mode);
  requireMember(tap_mode == 0 || tap_mode == 1, "taps control mode", tap_mode);
}

}  // namespace tarvik
