#include "numeric/numeric_circuit.h"
#include "power_flow/acdc_jacobian.h"
#include "registration.h"

namespace tarvik::bindings {

void registerAcDcJacobianBindings(py::module_& m) {
  m.def(
      "getAcDcJacobian", [](const NumericCircuit& nc) { return getAcDcJacobian(nc); }, py::arg("nc"),
      "The Jacobian of the AC/DC power flow (converters and controlled transformers as unknowns) of a "
      "NumericCircuit as a whole, at its start voltages nc.Vbus, with the buses and control sets of "
      "s = nc.getSimulationIndices(nc.getInjections().S0); the circuit's log is not written. Returns a square "
      "scipy.sparse.csc_matrix of float (p.u. on the system base). Rows: P at s.pvpq; Q at s.pq, s.i_vf_beq and "
      "s.i_vt_m (buses); Qf at s.k_qf_m and s.k_zero_beq, Qt at s.k_qt_m, Pf at s.k_pf_tau, the droop at "
      "s.k_pf_dp (branches). "
      "Columns: dVa (radians) at s.pvpq, dVm at s.pq, dBeq at s.k_zero_beq then s.k_vf_beq, dm at s.k_qf_m, "
      "s.k_qt_m, s.k_vt_m, dtau (radians) at s.k_pf_tau, s.k_pf_dp.");
}

}  // namespace tarvik::bindings
