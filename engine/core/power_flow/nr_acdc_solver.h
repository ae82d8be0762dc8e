#pragma once

#include <armadillo>
#include <cstddef>

#include "common/logger.h"
#include "numeric/admittance_matrices.h"
#include "numeric/branch_data.h"
#include "numeric/q_limits.h"
#include "numeric/simulation_indices.h"
#include "power_flow/numeric_power_flow_results.h"
#include "power_flow/power_flow_options.h"
#include "power_flow/solver_inputs.h"

namespace tarvik {

// The branches of an island with controls, as the AC/DC solver reads them: its admittances (Ybus,
// Yf, Yt), the from and to bus of every branch (F, T) and the branches' parameters, set points and
// limits.
struct AcDcBranches {
  const AdmittanceMatrices& admittances;
  const ConnectivityMatrices& connectivity;
  const BranchData& data;
};

// Newton-Raphson power flow of an island with controlled branches (converters, controllable
// transformers): the unknowns are the voltage angles at pvpq, the magnitudes at pq and the
// controlled parameters (Beq at k_zero_beq and k_vf_beq, tap module at k_qf_m, k_qt_m and k_vt_m,
// tap angle at k_pf_tau and k_pf_dp); the equations are the bus balances and the branch set
// points of calcFxAcDc.
//
// Every trial step moves the parameters with the voltages, holds each within its limits (a limit
// pair applies when min < max) and rewrites the controlled branches' admittances in place, so the
// Jacobian, the mismatch and the final state agree. The from bus of a branch that controls its
// voltage (k_vf_beq) starts at the branch's Vmfset, and the to bus of one that controls it through
// the tap module (k_vt_m) at its Vmtset (each when positive): the magnitude it keeps as a PV bus.
// Reactive-limit control (control_q_mode Direct) acts on the PV buses of generators only; buses
// regulated by a branch keep their magnitude.
//
// The result carries the final tap modules, tap angles and Beq of every branch (tap_module,
// tap_angle, Beq); a parameter that ends at a limit leaves a line in `logger`. island.Sbus and
// indices are the solver's own copies: the limit control changes them. solver = NR.
NumericPowerFlowResults solveNrAcDc(NewtonIsland island, const AcDcBranches& branches, SimulationIndices indices,
                                    Logger& logger, const NewtonSettings& settings, const StepSearch& search);

}  // namespace tarvik
