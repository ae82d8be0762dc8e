#pragma once

#include <armadillo>
#include <cstdint>

namespace tarvik {

// The extra equation that closes the extended system of the predictor and the corrector.
enum class CpfParametrization : int32_t {
  Natural = 0,
  ArcLength = 1,
  PseudoArcLength = 2,
};

// When a trace ends.
enum class CpfStopAt : int32_t {
  Nose = 0,            // at the first point past the nose
  Full = 1,            // over the nose and back to lambda = 0
  ExtraOverloads = 2,  // when more branches than base_overload_number are loaded above 1
};

struct ContinuationPowerFlowOptions {
  double step = 0.01;  // initial step length of the parametrisation
  CpfParametrization approximation_order = CpfParametrization::Natural;
  bool adapt_step = true;
  double step_min = 0.0001;
  double step_max = 0.2;
  double error_tol = 0.001;  // target of the step adaptation's error measure
  double tol = 1e-6;         // the corrector converges below this extended mismatch
  uint32_t max_it = 20;      // corrector iterations
  CpfStopAt stop_at = CpfStopAt::Nose;
  bool verbose = true;

  ContinuationPowerFlowOptions() = default;
  // std::invalid_argument for a parametrisation or stop rule that is no member of its enum.
  ContinuationPowerFlowOptions(double step, CpfParametrization approximation_order, bool adapt_step, double step_min,
                               double step_max, double error_tol, double tol, uint32_t max_it, CpfStopAt stop_at,
                               bool verbose);

  // std::invalid_argument unless step > 0, step_min > 0 and step_min <= step_max, and both enums
  // hold members.
  void validate() const;
};

// Starting voltages and the base and target bus injections (per unit on the circuit's Sbase), one
// entry per bus of the compiled circuit at least; lambda = 0 is the base state, 1 the target.
struct ContinuationPowerFlowInputs {
  arma::cx_vec voltage;
  arma::cx_vec Sbus_base;
  arma::cx_vec Sbus_target;
  uint64_t base_overload_number = 0;  // overloads tolerated by CpfStopAt::ExtraOverloads
};

}  // namespace tarvik
