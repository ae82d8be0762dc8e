#include <memory>
#include <string>

#include "injection_support.h"
#include "model/device_technology.h"
#include "model/injection_device.h"
#include "registration.h"

namespace tarvik::bindings {

void registerInjectionDeviceBindings(py::module_& m) {
  using C = InjectionDevice;
  auto cls = modelClass<C, InstallableDevice>(m, "InjectionDevice");
  // The cost keywords follow the curve a*P^2 + b*P + c: cost_a is the quadratic factor.
  defInjectionInit(cls, injectionInit<double, double, double>(), py::arg("cost_a") = 0.0,
                   py::arg("cost_b") = 0.0, py::arg("cost_c") = 0.0);
  cls.def_property("cn", &C::getCn, &C::setCn, "Connectivity node");
  defProfile(cls, "calc_node", &C::getCalcNodeProfile,
             "Array of possible calculation nodes at each time step");
  cls.def("isNodeBreakerReady", &C::isNodeBreakerReady,
          "Check if this device is node-breaker ready. This is true if cn points to a "
          "ConnectivityNode object");
  cls.def("isBusBranchReadyAt", &C::isBusBranchReadyAt, py::arg("t") = 0,
          "Check if this device is bus-branch ready. This is true if calc_node points to a "
          "CalculationNode object");
  defSeries(cls, "active", "Active", &C::getActiveProfile, {"Array of active values (p.u.)"});
  defSeries(cls, "cost_2", "Cost2", &C::getCost2Profile,
            {"Array of quadratic cost factors (€/MWh^2)"});
  defSeries(cls, "cost_1", "Cost1", &C::getCost1Profile, {"Array of linear cost factors (€/MWh)"});
  defSeries(cls, "cost_0", "Cost0", &C::getCost0Profile, {"Array of constant cost (€)"});
  cls.def_property("device_technology", &C::getDeviceTechnology, &C::setDeviceTechnology,
                   "Technology of this device");
}

}  // namespace tarvik::bindings
