#include <tuple>
#include <utility>

#include "injection_support.h"
#include "model/external_grid.h"
#include "model/load.h"
#include "model/power_electronics_injection.h"
#include "registration.h"

namespace tarvik::bindings {

namespace {

// The ZIP keywords that Load and its derived classes take after the common ones.
auto zipArgs() {
  return std::make_tuple(py::arg("P") = 0.0, py::arg("Q") = 0.0, py::arg("IP") = 0.0,
                         py::arg("IQ") = 0.0, py::arg("YP") = 0.0, py::arg("YQ") = 0.0);
}

// __init__ of a load-type class: the common keywords, the ZIP parts, then the class's own.
template <typename... Own, typename Class, typename... OwnArgs>
void defLoadInit(Class& cls, OwnArgs&&... own) {
  defInjectionInit(cls, injectionInit<double, double, double, double, double, double, Own...>(),
                   zipArgs(), std::forward<OwnArgs>(own)...);
}

}  // namespace

void registerLoadBindings(py::module_& m) {
  using C = Load;
  auto cls = modelClass<C, InjectionDevice>(m, "Load");
  defLoadInit(cls);
  defSeries(cls, "P", "P", &C::getPProfile, {"Array of active power (MW)"});
  defSeries(cls, "Q", "Q", &C::getQProfile, {"Array of reactive power (MW)"});
  defSeries(cls, "IP", "IP", &C::getIPProfile, {"Array of active current (MW @ V=1 p.u.)"});
  defSeries(cls, "IQ", "IQ", &C::getIQProfile, {"Array of reactive current (MW @ V=1 p.u.)"});
  defSeries(cls, "YP", "YP", &C::getYPProfile, {"Array of conductance (MW @ V=1 p.u.)"});
  defSeries(cls, "YQ", "YQ", &C::getYQProfile, {"Array of susceptance (MW @ V=1 p.u.)"});
}

void registerExternalGridBindings(py::module_& m) {
  using C = ExternalGrid;
  auto cls = modelClass<C, Load>(m, "ExternalGrid");
  defLoadInit<double, double>(cls, py::arg("Vm") = 1.0, py::arg("Va") = 0.0);
  defSeries(cls, "Va", "Va", &C::getVaProfile, {"Array of set voltage angles (rad)"});
  defSeries(cls, "Vm", "Vm", &C::getVmProfile, {"Array of set voltage modules (p.u.)"});
}

void registerPowerElectronicsInjectionBindings(py::module_& m) {
  using C = PowerElectronicsInjection;
  auto cls = modelClass<C, Load>(m, "PowerElectronicsInjection");
  defLoadInit<double, double>(cls, py::arg("Imin") = -9999.0,
                                             py::arg("Imax") = 9999.0);
  cls.def_property("Imin", &C::getImin, &C::setImin, "Minimum nominal current (kA)");
  cls.def_property("Imax", &C::getImax, &C::setImax, "Maximum nominal current (kA)");
}

}  // namespace tarvik::bindings
