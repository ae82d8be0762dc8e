/*
 * Binds the base class of one-node devices, so that classes derived from it inherit its node,
 * in-service state and cost curve in Python. A device can name its node in two ways: cn, one node
 * for the whole time axis, and calc_node, which may differ from step to step. The two ready checks
 * tell which of them is set.
 */
#include <memory>
#include <string>

#include "injection_support.h"
#include "model/device_technology.h"
#include "model/injection_device.h"
#include "registration.h"

namespace tarvik::bindings {

void registerInjectionDeviceBindings(py::module_& m) {
  using C = InjectionDevice;
  auto cls = modelClass<C, InstallableDevice>(
      m, "InjectionDevice",
      "The base of every device connected to one node (loads, generators, batteries, "
      "capacitors, external grids, power-electronics injections): its node per time step, "
      "in-service state and a cost curve cost_2 P^2 + cost_1 P + cost_0 (P in MW) per time "
      "step.");
  // The cost keywords follow the curve a*P^2 + b*P + c: cost_a is the quadratic factor.
  defInjectionInit(cls,
                   "Costs, keyword -> property: cost_a -> cost_2 (quadratic, €/MW^2h), cost_b -> "
                   "cost_1 (linear, €/MWh), cost_c -> cost_0 (constant, €/h), each at every step.",
                   injectionInit<C, double, double, double>(), py::arg("cost_a") = 0.0,
                   py::arg("cost_b") = 0.0, py::arg("cost_c") = 0.0);
  cls.def_property("cn", &C::getCn, &C::setCn,
                   "ConnectivityNode it connects to (node-breaker model), or None");
  defProfile(cls, "calc_node", &C::getCalcNodeProfile,
             "CalculationNode it connects to per time step (CalculationNodeProfile)");
  cls.def("isNodeBreakerReady", &C::isNodeBreakerReady,
          "Check if this device is node-breaker ready. This is true if cn points to a "
          "ConnectivityNode object");
  // Takes a step where isNodeBreakerReady takes none, because calc_node is a profile and cn is
  // not; without t it answers for step 0.
  cls.def("isBusBranchReadyAt", &C::isBusBranchReadyAt, py::arg("t") = 0,
          "Check if this device is bus-branch ready. This is true if calc_node points to a "
          "CalculationNode object");
  defSeries(cls, "active", "Active", &C::getActiveProfile,
            {"In-service state per time step (1 in service, 0 out of service)"});
  // The digit in the property name is the power of P it multiplies. With cost_2 = 0.01, cost_1 =
  // 20 and cost_0 = 100, a device at P = 50 MW costs 0.01 x 2500 + 20 x 50 + 100 = 1125 €/h.
  defSeries(cls, "cost_2", "Cost2", &C::getCost2Profile,
            {"Quadratic cost coefficient per time step (€/MW^2h), the factor of P^2; the "
             "constructor keyword cost_a"});
  defSeries(cls, "cost_1", "Cost1", &C::getCost1Profile,
            {"Linear cost coefficient per time step (€/MWh), the factor of P; the constructor "
             "keyword cost_b"});
  defSeries(cls, "cost_0", "Cost0", &C::getCost0Profile,
            {"Constant cost per time step (€/h); the constructor keyword cost_c"});
  cls.def_property("device_technology", &C::getDeviceTechnology, &C::setDeviceTechnology,
                   "The DeviceTechnology record of this device, or None");
}

}  // namespace tarvik::bindings
