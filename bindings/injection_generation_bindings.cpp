/*
 * Binds four one-node devices: two shunts given as power at 1 p.u. voltage, the generating unit
 * and the battery. Generator and Battery share the front part of their constructors: setPointArgs
 * supplies the keywords and unitValues packs them into Generator::Values, to which Generator adds
 * costs and the dispatchable flag and Battery a record of its own. InjectionDevice must be
 * registered before these classes, and registerGeneratorBindings must run before
 * registerBatteryBindings, because pybind11 needs the base class when it makes a derived one.
 */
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
  // Six names for the six doubles that follow args in both constructor lambdas. pybind11 pairs
  // names and parameters by position, so a new order here needs the same order in both lambdas.
  return std::make_tuple(py::arg("P") = 0.0, py::arg("Vset") = 1.0, py::arg("Pmin") = 0.0,
                         py::arg("Pmax") = 9999.0, py::arg("Qmin") = -9999.0,
                         py::arg("Qmax") = 9999.0);
}

// The Generator values of the set point and limit keywords, the controllable flag and Q; the
// costs 0 and dispatchable.
Generator::Values unitValues(double P, double Vset, double Pmin, double Pmax, double Qmin,
                             double Qmax, arma::uword controllable_default, double Q) {
  // Fields not named here keep the defaults of Generator::Values, which is how Battery gets its
  // costs and dispatchable flag without keywords.
  return Generator::Values{.P = P,
                           .Vset = Vset,
                           .Pmin = Pmin,
                           .Pmax = Pmax,
                           .Qmin = Qmin,
                           .Qmax = Qmax,
                           .controllable_default = controllable_default,
                           .Q = Q};
}

}  // namespace

void registerCapacitorBindings(py::module_& m) {
  using C = Capacitor;
  auto cls = modelClass<C, InjectionDevice>(
      m, "Capacitor",
      "A shunt at one node given as the power it draws at 1 p.u. voltage: G (MW) and B (MVAr, "
      "positive for a capacitor) per time step.");
  defInjectionInit(cls,
                   "G (MW), B (MVAr): shunt power at 1 p.u. voltage at every step. Bmin, Bmax: "
                   "range of B (MVAr).",
                   injectionInit<C, double, double, double, double>(), py::arg("G") = 0.0,
                   py::arg("B") = 0.0, py::arg("Bmin") = -9999.0, py::arg("Bmax") = 9999.0);
  defSeries(cls, "G", "G", &C::getGProfile,
            {"Array of shunt conductance power at the nominal voltage (v=1 p.u.) specified in MW"});
  // Shunt power follows the square of the voltage: B = 10 MVAr gives 10 x 0.95^2 = 9.025 MVAr at
  // 0.95 p.u. A negative B stands for a reactor.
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
  auto cls = modelClass<C, InjectionDevice>(
      m, "CapacitorBank",
      "A switched shunt bank at one node: at step t it draws Binit + AdmittanceIncrements[t] "
      "MVAr at 1 p.u. voltage.");
  defInjectionInit(cls, "Binit: base susceptance power at 1 p.u. voltage (MVAr).",
                   injectionInit<C, double>(), py::arg("Binit") = 0.0);
  // With Binit = 5 and AdmittanceIncrements = [0, 2.5, 5] the bank draws 5, 7.5 and 10 MVAr at 1
  // p.u.; lowering Binit to 4 shifts the three steps down by 1.
  cls.def_property(
      "Binit", &C::getBInit, &C::setBInit,
      "Base shunt susceptance power at 1 p.u. voltage (MVAr), the same at every step");
  cls.def_property("Vlow", &C::getVLow, &C::setVLow,
                   "Lower bound of the control voltage band (p.u.); stored and saved, no "
                   "analysis reads it");
  cls.def_property("Vhigh", &C::getVHigh, &C::setVHigh,
                   "Upper bound of the control voltage band (p.u.); stored and saved, no "
                   "analysis reads it");
  // The bank's profiles are read and written whole; it has no per-step members.
  defSeriesValues(cls, "AdmittanceIncrements", &C::getAdmittanceIncrementsProfile,
                  "Susceptance power added to Binit at each step (MVAr at 1 p.u. voltage).");
  // [(2, 5.0), (1, 10.0)] describes two capacitors of 5 MVAr and one of 10, 20 MVAr in total. The
  // bank's power comes from Binit and the increments, so a change of blocks does not alter it.
  cls.def_property("AdmittanceBlocks", &C::getAdmittanceBlocks, &C::setAdmittanceBlocks,
                   "The bank's blocks: a list of (number of parallel capacitors, susceptance "
                   "power of each at 1 p.u. voltage in MVAr) tuples; stored and saved, no "
                   "analysis reads it");
  defSeriesValues(cls, "controlled", &C::getControlledProfile,
                  "Whether the bank is voltage-controlled at each step (1 or 0); stored and "
                  "saved, no analysis reads it.");
}

void registerGeneratorBindings(py::module_& m) {
  using C = Generator;
  // Which of Vset and Q counts depends on controllable at the step: at 1 the voltage is held and
  // the reactive power follows from the power flow, at 0 the stored Q is injected.
  auto cls = modelClass<C, InjectionDevice>(
      m, "Generator",
      "A generating unit at one node: P per time step; while controllable it holds its bus "
      "voltage at Vset (a PV bus; Qmin .. Qmax bind where the run's options enforce reactive "
      "limits), else it injects P and Q. OPFs dispatch "
      "it between Pmin and Pmax at its cost curve.");
  // default_power_factor is the reactive power every step of Q starts with.
  defInjectionInit(
      cls,
      "P: active power at every step (MW). Vset: voltage set point at every step (p.u.). Pmin, "
      "Pmax (MW), Qmin, Qmax (MVAr): limits. controllable_default, dispatchable_default: the "
      "flags at every step (1 or 0). default_power_factor: despite its name not a power factor "
      "but the reactive power Q holds at every step (MVAr; the default 0.8 gives Q = 0.8 MVAr); "
      "for Q from a power factor call setQFromPowerFactor once P is set. Costs, keyword -> "
      "property: cost_a -> cost_2 (quadratic, €/MW^2h), cost_b -> cost_1 (linear, €/MWh), "
      "cost_c -> cost_0 (constant, €/h), each at every step. r, x, r0, x0, r2, x2: source impedance of each sequence for short circuits (p.u. "
      "on the system base).",
      injectionInit([](InjectionArgs args, double P, double Vset, double Pmin, double Pmax,
                       double Qmin, double Qmax, arma::uword controllable_default,
                       double default_power_factor, double cost_a, double cost_b, double cost_c,
                       double r, double x, double r0, double x0, double r2, double x2,
                       arma::uword dispatchable_default) {
        // default_power_factor goes in as Q, the last parameter of unitValues, and through no
        // formula with P.
        C::Values values = unitValues(P, Vset, Pmin, Pmax, Qmin, Qmax, controllable_default,
                                      default_power_factor);
        // The letters run against the digits: a is the factor of P^2, b that of P and c the
        // constant. Crossing two of them would still compile, since the three are doubles.
        values.cost_2 = cost_a;
        values.cost_1 = cost_b;
        values.cost_0 = cost_c;
        values.dispatchable_default = dispatchable_default;
        // The six impedances go in as pairs, resistance before reactance, for the positive, zero
        // and negative sequence. They are passed by position, so their order matters.
        return std::make_shared<C>(std::move(args), values, SeriesImpedances(r, x, r0, x0, r2, x2));
      }),
      setPointArgs(), py::arg("controllable_default") = 1,
      py::arg("default_power_factor") = 0.8, py::arg("cost_a") = 0.0, py::arg("cost_b") = 0.0,
      py::arg("cost_c") = 0.0, py::arg("r") = 0.0, py::arg("x") = 0.0, py::arg("r0") = 0.0,
      py::arg("x0") = 0.0, py::arg("r2") = 0.0, py::arg("x2") = 0.0,
      py::arg("dispatchable_default") = 1);
  defSeries(cls, "P", "P", &C::getPProfile, {"Active power injection per time step (MW)"});
  defSeries(cls, "Vset", "Vset", &C::getVsetProfile,
            {"Voltage magnitude set point per time step (p.u.), held while controllable"});
  cls.def_property("Pmin", &C::getPmin, &C::setPmin, "Minimum active power (MW)");
  cls.def_property("Pmax", &C::getPmax, &C::setPmax, "Maximum active power (MW)");
  cls.def_property("Qmin", &C::getQmin, &C::setQmin, "Minimum reactive power (MVAr)");
  cls.def_property("Qmax", &C::getQmax, &C::setQmax, "Maximum reactive power (MVAr)");
  defSequenceImpedances(cls);
  defSeries(cls, "controllable", "Controllable", &C::getControllableProfile,
            {"Whether the generator controls its bus voltage at Vset, per time step (1 or 0)"});
  // Independent of controllable: this flag is about active power in an OPF, controllable about the
  // voltage. A unit with dispatchable 0 and controllable 1 keeps its P and still regulates to
  // Vset.
  defSeries(cls, "dispatchable", "Dispatchable", &C::getDispatchableProfile,
            {"Whether an OPF may change P, per time step (1 or 0); 0 holds P"});
  // With Pmin = 20, Pmax = 100 and an availability of 0.6 the linear OPF may choose P between 12
  // and 60 MW; at 0 both limits are 0, which forces P to 0.
  defSeries(cls, "availability", "Availability", &C::getAvailabilityProfile,
            {"Share of Pmin and Pmax available per time step (p.u., 1 = all); the linear OPF "
             "scales both limits by it"});
  cls.def_property("startup_cost", &C::getStartupCost, &C::setStartupCost,
                   "Cost of each start (€), charged by the linear OPF's unit commitment");
  cls.def_property("shutdown_cost", &C::getShutdownCost, &C::setShutdownCost,
                   "Cost of each shut-down (€); stored and saved, no analysis reads it");
  // The limit is per hour, not per step: ramp_up = 50 allows a rise of 25 MW between steps half an
  // hour apart. A value equal to Pmax or above it sets no limit, for example 100 with Pmax = 100.
  cls.def_property("ramp_up", &C::getRampUp, &C::setRampUp,
                   "Largest increase of P per hour (MW/h); the linear OPF applies it between "
                   "steps when it is below Pmax");
  cls.def_property("ramp_down", &C::getRampDown, &C::setRampDown,
                   "Largest decrease of P per hour (MW/h); the linear OPF applies it between "
                   "steps when it is below Pmax");
  cls.def_property("min_time_on", &C::getMinTimeOn, &C::setMinTimeOn,
                   "Minimum time to remain on when started (h); stored and saved, no analysis "
                   "reads it");
  cls.def_property("min_time_off", &C::getMinTimeOff, &C::setMinTimeOff,
                   "Minimum time to remain off when shut down (h); stored and saved, no "
                   "analysis reads it");
  cls.def_property("nominal_power", &C::getNominalPower, &C::setNominalPower,
                   "Nominal (installed) power (MVA); the continuation power flow shares the "
                   "slack power among generators by it");
  defSeries(cls, "Q", "Q", &C::getQProfile,
            {"Reactive power injection per time step (MVAr), used while the generator does not "
             "control its voltage; starts at the constructor's default_power_factor (MVAr)"});
  // P = 100 and pf = 0.8 give Q = 100 x 0.6 / 0.8 = 75 MVAr, pf = -0.8 gives -75 and pf = 1 gives
  // 0. A factor of 0 would divide by zero, and one above 1 has no real root. The result is stored
  // in Q, so a later change of P needs another call to keep the factor.
  cls.def("setQFromPowerFactor", &C::setQFromPowerFactor, py::arg("pf"),
          "Set Q from one power factor per time step and P: Q = sign(pf) * P * sqrt(1 - pf^2) / "
          "|pf|. Every factor must be nonzero and at most 1 in magnitude");
}

void registerBatteryBindings(py::module_& m) {
  using C = Battery;
  // Generator as the base gives a battery the profiles, limits and costs of a generator in Python,
  // so the properties added here are those of the storage.
  auto cls = modelClass<C, Generator>(
      m, "Battery",
      "A storage unit: a Generator whose P may be negative (charging), with an energy capacity "
      "and state-of-charge range that the linear OPF keeps over the time steps.");
  // The efficiencies start at 1 and the costs at 0; they have no keywords.
  defInjectionInit(
      cls,
      "P (MW), Vset (p.u.), Pmin, Pmax (MW), Qmin, Qmax (MVAr), controllable_default, "
      "default_power_factor: as for Generator, the reactive power Q starts with (MVAr), not a "
      "power factor. nominal_energy: capacity (MWh). soc_min, "
      "soc_max: state-of-charge range (p.u. of the capacity). Both efficiencies start at 1, "
      "the costs at 0.",
      injectionInit([](InjectionArgs args, double P, double Vset, double Pmin, double Pmax,
                       double Qmin, double Qmax, double nominal_energy, double soc_min,
                       double soc_max, arma::uword controllable_default,
                       double default_power_factor) {
        // Two records go to the constructor: Generator's for the unit and Battery's for the
        // storage. nominal_energy, soc_min and soc_max come before controllable_default, so after
        // Qmax the positional order differs from that of Generator.
        return std::make_shared<C>(std::move(args),
                                   unitValues(P, Vset, Pmin, Pmax, Qmin, Qmax,
                                              controllable_default, default_power_factor),
                                   C::Values{.nominal_energy = nominal_energy,
                                             .soc_min = soc_min,
                                             .soc_max = soc_max});
      }),
      setPointArgs(), py::arg("nominal_energy") = 9999.0,
      py::arg("soc_min") = 0.0, py::arg("soc_max") = 1.0, py::arg("controllable_default") = 1,
      py::arg("default_power_factor") = 0.8);
  cls.def_property("nominal_energy", &C::getNominalEnergy, &C::setNominalEnergy,
                   "Energy capacity (MWh)");
  // With nominal_energy = 50, soc_min = 0.2 and soc_max = 0.9 the stored energy may lie between 10
  // and 45 MWh, which leaves 35 MWh to use.
  cls.def_property("soc_min", &C::getSocMin, &C::setSocMin,
                   "Lowest state of charge (p.u. of nominal_energy)");
  cls.def_property("soc_max", &C::getSocMax, &C::setSocMax,
                   "Highest state of charge (p.u. of nominal_energy)");
  // Charging at 10 MW for one hour with an efficiency of 0.9 stores 9 MWh; discharging those at
  // 0.9 delivers 8.1 MWh, a round trip of 81 %.
  cls.def_property("charge_efficiency", &C::getChargeEfficiency, &C::setChargeEfficiency,
                   "Share of the charging power stored (p.u.)");
  cls.def_property("discharge_efficiency", &C::getDischargeEfficiency,
                   &C::setDischargeEfficiency,
                   "Share of the stored energy delivered when discharging (p.u.)");
}

}  // namespace tarvik::bindings
