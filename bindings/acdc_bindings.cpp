#include "numeric/numeric_circuit.h"
#include "power_flow/acdc_jacobian.h"
#include "registration.h"

namespace tarvik::bindings {

void registerAcDcJacobianBindings(py::module_& m) {
  m.def(
      "getAcDcJacobian", [](const NumericCircuit& nc) { return getAcDcJacobian(nc); }, py::arg("nc"),
      "The Jacobian of the AC/DC power-flow mismatch of a compiled circuit at its start voltages, as a "
      "scipy.sparse.csc_matrix (p.u.). Columns: Va at the pv and pq buses, Vm at the pq buses, Beq, tap "
      "module and tap angle of the controlled branches; rows: P at pv and pq, Q at pq and the regulated "
      "buses, then the branch control equations (Qf, Qt, Pf, droop).");
}

}  // namespace tarvik::bindings
