#pragma once

#include <armadillo>
#include <cstdint>

#include "numeric/admittance_matrices.h"
#include "numeric/branch_data.h"
#include "numeric/injections.h"
#include "numeric/simulation_indices.h"

namespace tarvik {

// What an AC solve of one circuit or island needs, in one bundle, with the positions of its buses
// and branches in the whole circuit.
struct NumericCircuitMatrices {
  Injections injections;
  AdmittanceMatrices admittances;
  SimulationIndices indices;
  ConnectivityMatrices connectivity;
  arma::uvec bus_original_indices;
  arma::uvec branch_original_indices;

  NumericCircuitMatrices(uint64_t nbus, uint64_t nbranch) : indices(nbus), connectivity(nbus, nbranch) {}
};

}  // namespace tarvik
