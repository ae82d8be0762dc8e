#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace tarvik {

// The power-flow solvers. NoSolver marks a result that no solver produced.
enum class SolverType : int32_t {
  NR = 0,
  DC = 1,
  HELM = 2,
  IWAMOTO = 3,
  LM = 4,
  LACPF = 5,
  FD = 6,
  NoSolver = 7,
};

enum class ReactivePowerControlMode : int32_t {
  NoControl = 0,
  Direct = 1,
};

enum class TapsControlMode : int32_t {
  NoControl = 0,
  Direct = 1,
};

// Display name of every solver type, in value order.
const std::map<SolverType, std::string>& solverTypeNames();

// Display name of a solver type; std::out_of_range "invalid map<K, T> key" for any other value.
const std::string& getSolverTypeName(SolverType solver_type);

// How a power flow is solved. Built once by the caller and passed by constant reference; only the
// two loading flags can change after construction. Enum arguments that are not members of their
// enum are refused with std::invalid_argument, so no solver ever sees them.
class PowerFlowOptions {
 public:
  explicit PowerFlowOptions(SolverType solver_type = SolverType::NR, bool retry_with_other_methods = true,
                            bool verbose = false, bool initialize_with_existing_solution = false,
                            double tolerance = 1e-6, std::uint64_t max_iter = 15,
                            ReactivePowerControlMode control_q_mode = ReactivePowerControlMode::NoControl,
                            TapsControlMode tap_control_mode = TapsControlMode::NoControl,
                            bool distributed_slack = false, bool ignore_single_node_islands = false,
                            double correction_parameter = 0.5, double mu0 = 1.0);

  SolverType solver_type() const { return solver_type_; }
  bool retry_with_other_methods() const { return retry_with_other_methods_; }
  bool verbose() const { return verbose_; }
  bool initialize_with_existing_solution() const { return initialize_with_existing_solution_; }
  double tolerance() const { return tolerance_; }
  std::uint64_t max_iter() const { return max_iter_; }
  ReactivePowerControlMode control_q_mode() const { return control_q_mode_; }
  TapsControlMode tap_control_mode() const { return tap_control_mode_; }
  bool distributed_slack() const { return distributed_slack_; }
  bool ignore_single_node_islands() const { return ignore_single_node_islands_; }
  double correction_parameter() const { return correction_parameter_; }
  double mu0() const { return mu0_; }
  bool use_real_flow_for_loading() const { return use_real_flow_for_loading_; }
  bool use_contingency_ratings() const { return use_contingency_ratings_; }

  void set_use_real_flow_for_loading(bool value) { use_real_flow_for_loading_ = value; }
  void set_use_contingency_ratings(bool value) { use_contingency_ratings_ = value; }

 private:
  SolverType solver_type_;
  bool retry_with_other_methods_;
  bool verbose_;
  bool initialize_with_existing_solution_;
  double tolerance_;
  std::uint64_t max_iter_;
  ReactivePowerControlMode control_q_mode_;
  TapsControlMode tap_control_mode_;
  bool distributed_slack_;
  bool ignore_single_node_islands_;
  double correction_parameter_;
  double mu0_;
  bool use_real_flow_for_loading_ = false;
  bool use_contingency_ratings_ = false;
};

}  // namespace tarvik
