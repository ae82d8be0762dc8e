/*
 * Exposes three load-type classes to Python: Load, then ExternalGrid and
 * PowerElectronicsInjection, which declare Load as their base. The register functions share one
 * pattern: modelClass creates the Python class, defLoadInit gives it a constructor, and the
 * remaining calls add the class's own profiles or scalar properties. Constructor arguments travel
 * in three groups, the common ones packed into InjectionArgs, the six ZIP numbers, then whatever
 * the class adds, and the C++ constructor receives them in that order. As pybind11 needs a base
 * registered before its derived classes, registerLoadBindings has to run ahead of the other two.
 */
#include <string>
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
  // The order here must equal the parameter order of the C++ constructors, since pybind11 pairs
  // keywords with parameters by position. With six doubles in a row, swapping two keywords still
  // compiles and silently stores, say, a Q value as IP.
  return std::make_tuple(py::arg("P") = 0.0, py::arg("Q") = 0.0, py::arg("IP") = 0.0,
                         py::arg("IQ") = 0.0, py::arg("YP") = 0.0, py::arg("YQ") = 0.0);
}

// What the ZIP keywords mean.
constexpr const char* kZipArgsDoc =
    "P, Q: constant-power part (MW, MVAr); IP, IQ: constant-current part (MW, MVAr at 1 p.u. "
    "voltage); YP, YQ: constant-admittance part (MW, MVAr at 1 p.u. voltage); each at every "
    "step.";

// __init__ of a load-type class: the common keywords, the ZIP parts, then the class's own.
template <typename... Own, typename Class, typename... OwnArgs>
void defLoadInit(Class& cls, const std::string& own_doc, OwnArgs&&... own) {
  // The six doubles stand for the keywords of zipArgs, and Own has to list one type for each
  // keyword in own. The temporary string behind c_str() lives until the whole call ends, long
  // enough for defInjectionInit to copy it.
  defInjectionInit(cls, (std::string(kZipArgsDoc) + own_doc).c_str(),
                   injectionInit<typename Class::type, double, double, double, double, double,
                                 double, Own...>(),
                   zipArgs(), std::forward<OwnArgs>(own)...);
}

}  // namespace

void registerLoadBindings(py::module_& m) {
  using C = Load;
  auto cls = modelClass<C, InjectionDevice>(
      m, "Load",
      "A consumption at one node with the ZIP model: constant power (P, Q), constant current "
      "(IP, IQ) and constant admittance (YP, YQ) parts per time step, all positive when "
      "consumed. A compiled circuit holds loads, then external grids, then power-electronics "
      "injections in one load block.");
  // With no Own types and an empty text, the constructor takes just the common arguments and the
  // six ZIP values.
  defLoadInit(cls, "");
  defSeries(cls, "P", "P", &C::getPProfile,
            {"Constant-power active consumption per time step (MW)"});
  defSeries(cls, "Q", "Q", &C::getQProfile,
            {"Constant-power reactive consumption per time step (MVAr)"});
  defSeries(cls, "IP", "IP", &C::getIPProfile,
            {"Constant-current active consumption per time step (MW at 1 p.u. voltage)"});
  defSeries(cls, "IQ", "IQ", &C::getIQProfile,
            {"Constant-current reactive consumption per time step (MVAr at 1 p.u. voltage)"});
  defSeries(cls, "YP", "YP", &C::getYPProfile,
            {"Constant-admittance active consumption per time step (MW at 1 p.u. voltage)"});
  defSeries(cls, "YQ", "YQ", &C::getYQProfile,
            {"Constant-admittance reactive consumption per time step (MVAr at 1 p.u. "
             "voltage)"});
}

void registerExternalGridBindings(py::module_& m) {
  using C = ExternalGrid;
  auto cls = modelClass<C, Load>(
      m, "ExternalGrid",
      "The rest of the grid seen from one node. It is compiled as a load (its ZIP parts are "
      "consumed at its bus); Vm and Va are stored and saved, but no analysis reads them: make "
      "the node a slack bus with CalculationNode.slack.");
  // Vm and Va are the two extra doubles, so __init__ takes 7 + 6 + 2 = 15 arguments. The text
  // opens with a space because defLoadInit joins it to the ZIP text without a separator.
  defLoadInit<double, double>(cls, " Vm (p.u.), Va (rad): voltage set points at every step.",
                              py::arg("Vm") = 1.0, py::arg("Va") = 0.0);
  defSeries(cls, "Va", "Va", &C::getVaProfile,
            {"Voltage angle set point per time step (rad); no analysis reads it"});
  defSeries(cls, "Vm", "Vm", &C::getVmProfile,
            {"Voltage magnitude set point per time step (p.u.); no analysis reads it"});
}

void registerPowerElectronicsInjectionBindings(py::module_& m) {
  using C = PowerElectronicsInjection;
  auto cls = modelClass<C, Load>(
      m, "PowerElectronicsInjection",
      "An inverter-connected injection, compiled as a load (its ZIP parts are consumed at its "
      "bus); its current range is stored and saved, no analysis reads it.");
  defLoadInit<double, double>(cls, " Imin, Imax: current range (kA).", py::arg("Imin") = -9999.0,
                                             py::arg("Imax") = 9999.0);
  // Unlike the ZIP parts, the limits are single values for the whole device, so they are plain
  // properties and not series.
  cls.def_property("Imin", &C::getImin, &C::setImin,
                   "Minimum current (kA); stored and saved, no analysis reads it");
  cls.def_property("Imax", &C::getImax, &C::setImax,
                   "Maximum current (kA); stored and saved, no analysis reads it");
}

}  // namespace tarvik::bindings
