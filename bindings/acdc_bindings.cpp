/*
 * Lets Python compute the AC/DC Jacobian of a compiled circuit, through a lambda taking only that
 * circuit.
 */
#include "numeric/numeric_circuit.h"
#include "power_flow/acdc_jacobian.h"
#include "registration.h"

namespace tarvik::bindings {

void registerAcDcJacobianBindings(py::module_& m) {
  m.def(
      "getAcDcJacobian", [](const NumericCircuit& nc) { return getAcDcJacobian(nc); }, py::arg("nc"));
}

}  // namespace tarvik::bindings
