#include <memory>
#include <string>
#include <tuple>
#include <utility>

#include "branch_bindings.h"
#include "injection_support.h"
#include "model/battery.h"
#include "model/capacitor.h"
#include "model/capacitor_bank.h"
#include "model/generator.h"
#include "registration.h"

namespace tarvik::bindings {

namespace {

// The set point and limit keywords that Generator and Battery take after the common ones.
auto setPointArgs() {
  return std::make_tuple(py::arg("P") = 0.0, py::arg("Vset") = 1.0, py::arg("Pmin") = 0.0,
                         py::arg("Pmax") = 9999.0, py::arg("Qmin") = -9999.0,
                         py::arg("Qmax") = 9999.0);
}

}  // namespace

void registerCapacitorBindings(py::module_& m) {
  using C = Capacitor;
  auto cls = modelClass<C, InjectionDevice>(m, "Capacitor");
  defInjectionInit(cls, injectionInit<double, double, double, double>(), py::arg("G") = 0.0,
                   py::arg("B") = 0.0, py::arg("Bmin") = -9999.0, py::arg("Bmax") = 9999.0);
  defSeries(cls, "G", "G", &C::getGProfile,
            {"Array of shunt conductance power at the nominal voltage (v=1 p.u.) specified in MW"});
  defSeries(
      cls, "B", "B", &C::getBProfile,
      {"Array of shunt susceptance power at the nominal voltage (v=1 p.u.) specified in MVAr"});
  cls.def_property("Bmin", &C::getBmin, &C::setBmin,
                   "Minimum susceptance power at the nominal voltage (v=1 p.u.) specified in MVAr");
  cls.def_property("Bmax", &C::getBmax, &C::setBmax,
                   "Maximum susceptance power at the nominal voltage (v=1 p.u.) specified in MVAr");
}

void registerCapacitorBankBindings(py::module_& m) {
  using C = CapacitorBank;
  auto cls = modelClass<C, InjectionDevice>(m, "CapacitorBank");
  defInjectionInit(cls, injectionInit<double>(), py::arg("Binit") = 0.0);
  cls.def_property(
      "Binit", &C::getBInit, &C::setBInit,
      "Array of shunt susceptance power at the nominal voltage (v=1 p.u.) specified in MVAr");
  cls.def_property("Vlow", &C::getVLow, &C::setVLow, "Minimum control voltage (p.u.)");
  cls.def_property("Vhigh", &C::getVHigh, &C::setVHigh, "Maximum control voltage (p.u.)");
  // The bank's profiles are read and written whole; it has no per-step members.
  defSeriesValues(cls, "AdmittanceIncrements", &C::getAdmittanceIncrementsProfile,
                  "Array of admittance increments over Binit, specified in MVAr");
  cls.def_property("AdmittanceBlocks", &C::getAdmittanceBlocks, &C::setAdmittanceBlocks,
                   "Array of capacitor blocks. Each array item is a tuple with the amount of "
                   "parallel capacitors and their susceptance @v=1 p.u. specified in MVAr");
  defSeriesValues(cls, "controlled", &C::getControlledProfile,
                  "Array of voltage controlled or not");
}

void registerGeneratorBindings(py::module_& m) {
  using C = Generator;
  auto cls = modelClass<C, InjectionDevice>(m, "Generator");
  // default_power_factor is the reactive power every step of Q starts with.
  defInjectionInit(
      cls,
      injectionInit<double, double, double, double, double, double, arma::uword, double, double,
                    double, double, double, double, double, double, double, double,
                    arma::uword>(),
      setPointArgs(), py::arg("controllable_default") = 1,
      py::arg("default_power_factor") = 0.8, py::arg("cost_a") = 0.0, py::arg("cost_b") = 0.0,
      py::arg("cost_c") = 0.0, py::arg("r") = 0.0, py::arg("x") = 0.0, py::arg("r0") = 0.0,
      py::arg("x0") = 0.0, py::arg("r2") = 0.0, py::arg("x2") = 0.0,
      py::arg("dispatchable_default") = 1);
  defSeries(cls, "P", "P", &C::getPProfile, {"Array of active power injections (MW)"});
  defSeries(cls, "Vset", "Vset", &C::getVsetProfile, {"Array of voltage set points (p.u.)"});
  cls.def_property("Pmin", &C::getPmin, &C::setPmin, "Minimum active power (MW)");
  cls.def_property("Pmax", &C::getPmax, &C::setPmax, "Maximum active power (MW)");
  cls.def_property("Qmin", &C::getQmin, &C::setQmin, "Minimum reactive power (MVAr)");
  cls.def_property("Qmax", &C::getQmax, &C::setQmax, "Maximum reactive power (MVAr)");
  defSequenceImpedances(cls);
  defSeries(cls, "controllable", "Controllable", &C::getControllableProfile,
            {"Array of controllable states (0/1)"});
  defSeries(cls, "dispatchable", "Dispatchable", &C::getDispatchableProfile,
            {"Array of dispatchable states (0/1)"});
  defSeries(cls, "availability", "Availability", &C::getAvailabilityProfile,
            {"Array of availability proportion"});
  cls.def_property("startup_cost", &C::getStartupCost, &C::setStartupCost,
                   "Generator startup cost (€/h)");
  cls.def_property("shutdown_cost", &C::getShutdownCost, &C::setShutdownCost,
                   "Generator shutdown cost (€/h)");
  cls.def_property("ramp_up", &C::getRampUp, &C::setRampUp, "Ramp up constraint (MW/h)");
  cls.def_property("ramp_down", &C::getRampDown, &C::setRampDown, "Ramp down constraint (MW/h)");
  cls.def_property("min_time_on", &C::getMinTimeOn, &C::setMinTimeOn,
                   "Minimum time to remain on when started (h)");
  cls.def_property("min_time_off", &C::getMinTimeOff, &C::setMinTimeOff,
                   "Minimum time to remain off when shut down (h)");
  cls.def_property("nominal_power", &C::getNominalPower, &C::setNominalPower,
                   "Generator nominal power (MVA)");
  defSeries(cls, "Q", "Q", &C::getQProfile,
            {"Array of reactive power injections when the generator is not controlled"});
  cls.def("setQFromPowerFactor", &C::setQFromPowerFactor, py::arg("pf"),
          "Set Q from one power factor per time step and P: Q = sign(pf) * P * sqrt(1 - pf^2) / "
          "|pf|. Every factor must be nonzero and at most 1 in magnitude");
}

void registerBatteryBindings(py::module_& m) {
  using C = Battery;
  auto cls = modelClass<C, Generator>(m, "Battery");
  // The efficiencies start at 1 and the costs at 0; they have no keywords.
  defInjectionInit(
      cls,
      py::init([](std::string uuid, std::string secondary_id, std::string name,
                  const std::shared_ptr<CalculationNode>& calc_node,
                  std::shared_ptr<ConnectivityNode> cn, uint64_t time_steps,
                  arma::uword active_default, double P, double Vset, double Pmin, double Pmax,
                  double Qmin, double Qmax, double nominal_energy, double soc_min, double soc_max,
                  arma::uword controllable_default, double default_power_factor) {
        return std::make_shared<C>(std::move(uuid), std::move(secondary_id), std::move(name),
                                   calc_node, std::move(cn), time_steps, active_default, P, Vset,
                                   Pmin, Pmax, Qmin, Qmax, nominal_energy, soc_min, soc_max,
                                   controllable_default, default_power_factor, 1.0, 1.0, 0.0, 0.0,
                                   0.0);
      }),
      setPointArgs(), py::arg("nominal_energy") = 9999.0,
      py::arg("soc_min") = 0.0, py::arg("soc_max") = 1.0, py::arg("controllable_default") = 1,
      py::arg("default_power_factor") = 0.8);
  cls.def_property("nominal_energy", &C::getNominalEnergy, &C::setNominalEnergy,
                   "Nominal energy (capacity) of the battery (MWh)");
  cls.def_property("soc_min", &C::getSocMin, &C::setSocMin, "Minimum state of charge (p.u.)");
  cls.def_property("soc_max", &C::getSocMax, &C::setSocMax, "Maximum state of charge (p.u.)");
  cls.def_property("charge_efficiency", &C::getChargeEfficiency, &C::setChargeEfficiency,
                   "Charging efficiency (p.u.)");
  cls.def_property("discharge_efficiency", &C::getDischargeEfficiency,
                   &C::setDischargeEfficiency, "Discharging efficiency (p.u.)");
}

}  // namespace tarvik::bindings
