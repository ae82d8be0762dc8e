#pragma once

#include <armadillo>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "common/logger.h"
#include "common/solver_cache.h"
#include "numeric/admittance_matrices.h"
#include "numeric/q_limits.h"
#include "power_flow/numeric_power_flow_results.h"
#include "power_flow/power_flow_options.h"
#include "power_flow/solver_inputs.h"

namespace tarvik {

// What a Newton-Raphson solve keeps for the next solve of an island of the same size and pattern,
// as the steps of a time series and the outages of a contingency analysis solve them again and
// again: its columns, the Jacobian's pattern, the ordering and factors of its factorisation and,
// from the second solve of a pattern on, the powers and the Jacobian at the start point. Equal
// inputs give equal results bit for bit, whatever the workspace solved before. One solve at a
// time; movable.
class NewtonWorkspace {
 public:
  NewtonWorkspace();
  ~NewtonWorkspace();
  NewtonWorkspace(NewtonWorkspace&&) noexcept;
  NewtonWorkspace& operator=(NewtonWorkspace&&) noexcept;

  struct Parts;
  Parts& parts();

  // How many Jacobian patterns its solves have set up, each with an ordering and a symbolic
  // factorisation of its own (0 for a workspace that solved nothing).
  std::uint64_t patternsSetUp();

 private:
  std::unique_ptr<Parts> parts_;
};

// A workspace lent by a grid's solver cache while this object lives, and given back after: the
// one given back last, so that a power flow of the grid starts from what its last solve kept, on
// whichever thread it runs. Without a cache, a workspace of its own.
class BorrowedNewtonWorkspace {
 public:
  explicit BorrowedNewtonWorkspace(SolverCache* cache);
  ~BorrowedNewtonWorkspace();
  BorrowedNewtonWorkspace(const BorrowedNewtonWorkspace&) = delete;
  BorrowedNewtonWorkspace& operator=(const BorrowedNewtonWorkspace&) = delete;

  NewtonWorkspace& get() { return *workspace_; }

 private:
  SolverCache* cache_;
  std::shared_ptr<NewtonWorkspace> workspace_;
};

// Newton-Raphson power flow in polar coordinates with a backtracking step search and, when
// control_q_mode is not NoControl, reactive-limit control of the PV buses (controlQLimits).
// pv and pq are the solver's own copies, as is island.Sbus: the limit control changes them. The
// buses island.pinned names keep their start voltages (see NewtonIsland). Each
// iteration solves J dx = f and steps x - mu dx, mu = mu0, mu0 * correction_parameter, ... for at
// most max_backtracks trials, accepting the first trial that lowers the mismatch; when no trial is
// accepted the solve stops at the last accepted point. A failed solve reports the mismatch of its
// last accepted point, or +inf when the linear system could not be solved.
NumericPowerFlowResults solveNr(NewtonIsland island, arma::uvec pv, arma::uvec pq, const NewtonSettings& settings,
                                const StepSearch& search, NewtonWorkspace& workspace);

}  // namespace tarvik
