#pragma once

#include <armadillo>

#include "numeric/admittance_matrices.h"
#include "numeric/branch_data.h"
#include "power_flow/numeric_power_flow_results.h"

namespace tarvik {

// Branch flows, losses and loading of an AC solution, and the final bus powers: the slack buses
// (vd) get their computed power, the PV buses their computed reactive power; then every bus power
// is scaled to MVA. Sf and St are the powers entering the branch at its ends (MVA), losses their
// sum, loading the from-end flow over the rating (|Sf|, or Re Sf when use_real_flow_for_loading).
void computeBranchPowers(const AdmittanceMatrices& admittances,
                         const ConnectivityMatrices& connectivity, const arma::uvec& vd,
                         const arma::uvec& pv, const arma::vec& rates, double Sbase,
                         bool use_real_flow_for_loading, NumericPowerFlowResults& results);

// Branch flows of a linear DC solution (only the voltage angles enter): p = b (θf - θt - τ) with
// the susceptance b = 1 / (|tap_module| x) and the phase shift τ = tap_angle of `branches`, the
// same terms the linear matrices give the DC power flow, so the flows balance its bus powers.
// St = -Sf, no losses, loading Re Sf over the rating. Branches whose incidence rows are empty
// (out of service) carry nothing. Bus powers are left as they are.
void computeLinearBranchPowers(const ConnectivityMatrices& connectivity, const arma::vec& rates,
                               double Sbase, const BranchData& branches, NumericPowerFlowResults& results);

// Copies the branches' tap modules, tap angles and equivalent susceptances into the results.
void fillBranchSettings(const BranchData& branches, NumericPowerFlowResults& results);

}  // namespace tarvik
