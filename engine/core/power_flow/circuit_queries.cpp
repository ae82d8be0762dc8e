/*
 * Answers two questions about a circuit without solving it: its constant-power injections over
 * time, and its AC Jacobian at the start voltages.
 */
#include "power_flow/circuit_queries.h"

#include "model/hybrid_circuit.h"
#include "numeric/numeric_circuit.h"
#include "power_flow/ac_jacobian.h"
#include "run/compilation_maps.h"

namespace tarvik {

arma::cx_mat getSbus(const HybridCircuit& circuit) {
  const arma::uword nt = circuit.getTimeArray().n_elem;
  arma::cx_mat Sbus(nt, circuit.getCalculationNodeNumber(), arma::fill::zeros);
  // Built once and reused for each time step.
  const CompilationMaps maps(circuit);
  for (arma::uword t = 0; t < nt; ++t) {
    // st() transposes without conjugating; t() would flip the sign of the reactive power.
    Sbus.row(t) = maps.compile(circuit, t).getInjections().S0.st();
  }
  return Sbus;
}

arma::sp_mat getJacobian(NumericCircuit& nc) {
  const ConnectivityMatrices connectivity = nc.getConnectivity();
  const AdmittanceMatrices admittances = nc.getAdmittances(connectivity);
  const Injections injections = nc.getInjections();
  const SimulationIndices indices = nc.getSimulationIndices(injections.S0);
  const arma::cx_vec& V = nc.Vbus();
  return buildJacobian(admittances.Ybus, V, arma::abs(V), indices.pq, indices.pvpq);
}

}  // namespace tarvik
