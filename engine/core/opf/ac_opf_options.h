#pragma once

#include <cstddef>
#include <cstdint>

#include "lp_interface/lp_solvers.h"
#include "opf/cost_curve.h"
#include "power_flow/power_flow_options.h"

namespace tarvik {

// Settings of the AC optimal power flow: a sequence of LPs on voltage increments with
// power-flow corrections. Enum values outside their enums are refused with
// std::invalid_argument, by the constructor and by the setters alike. `max_vm` and `max_va`
// (the first bounds of the magnitude and angle increments) are fixed at construction.
// `cost_segments` is the number of segments of the piecewise-linear model of each unit's
// quadratic cost curve (see opf/cost_curve.h), the same model the linear OPF optimises; fewer
// than one is refused with std::invalid_argument. `tolerance`, `mu0`, `max_vm` and `max_va` must
// be finite numbers above 0 (std::invalid_argument naming the option and that range otherwise).
// `optimize_voltage_set_points` (default false) lets the magnitude of every bus held by a unit
// (slack and PV buses) move within the bus's [vm_min, vm_max] from its set point, the units' Q
// within their limits; false holds every such bus at its set point.
class NonlinearOpfOptions {
 public:
  explicit NonlinearOpfOptions(double tolerance = 1e-6, std::size_t max_iter = 20, double mu0 = 1.0,
                               ReactivePowerControlMode control_q_mode = ReactivePowerControlMode::Direct,
                               bool flow_control = true, bool voltage_control = true, int verbose = 0,
                               LpSolvers solver = LpSolvers::Highs, bool initialize_with_existing_solution = false,
                               double max_vm = 1.0, double max_va = 6.28);

  double tolerance() const { return tolerance_; }
  std::size_t max_iter() const { return max_iter_; }
  double mu0() const { return mu0_; }
  ReactivePowerControlMode control_q_mode() const { return control_q_mode_; }
  bool flow_control() const { return flow_control_; }
  bool voltage_control() const { return voltage_control_; }
  int verbose() const { return verbose_; }
  LpSolvers solver() const { return solver_; }
  bool initialize_with_existing_solution() const { return initialize_with_existing_solution_; }
  double max_vm() const { return max_vm_; }
  double max_va() const { return max_va_; }
  int cost_segments() const { return cost_segments_; }
  bool optimize_voltage_set_points() const { return optimize_voltage_set_points_; }

  void set_tolerance(double value);
  void set_max_iter(std::size_t value) { max_iter_ = value; }
  void set_mu0(double value);
  void set_control_q_mode(ReactivePowerControlMode value);
  void set_flow_control(bool value) { flow_control_ = value; }
  void set_voltage_control(bool value) { voltage_control_ = value; }
  void set_verbose(int value) { verbose_ = value; }
  void set_solver(LpSolvers value);
  void set_initialize_with_existing_solution(bool value) { initialize_with_existing_solution_ = value; }
  void set_cost_segments(int value);
  void set_optimize_voltage_set_points(bool value) { optimize_voltage_set_points_ = value; }

 private:
  double tolerance_;
  std::size_t max_iter_;
  double mu0_;
  ReactivePowerControlMode control_q_mode_ = ReactivePowerControlMode::Direct;
  bool flow_control_;
  bool voltage_control_;
  int verbose_;
  LpSolvers solver_ = LpSolvers::Highs;
  bool initialize_with_existing_solution_;
  double max_vm_;
  double max_va_;
  int cost_segments_ = kDefaultCostSegments;
  bool optimize_voltage_set_points_ = false;
};

}  // namespace tarvik
