/*
 * Gives Python the grid model's enumerations, one registration function per enumeration, each
 * creating the type, adding its members and then exporting them. Members go in before
 * export_values, which copies to the module only those added so far. Because they all land in one
 * module namespace, a member name reused by another exported enumeration would replace the earlier
 * attribute. Most lists are written out by hand, but the device codes are generated from a range.
 * The types have to be registered before any signature or default value that uses them.
 */
#include <vector>

#include "model/enums.h"
#include "enum_support.h"
#include "model_support.h"
#include "registration.h"

namespace tarvik::bindings {

// Every enumeration is private to this module, not arithmetic, and exports its members as module
// attributes.

void registerBusTypeEnum(py::module_& m) {
  // The first three members each fix two of the four bus quantities and leave two to be solved;
  // PQV fixes three. withIntegerEquality hands the enumeration back, which is what lets the value
  // calls chain on its result.
  withIntegerEquality(py::enum_<BusType>(m, "BusType", py::module_local(),
                                          "Type of a bus in a compiled circuit: which of P, Q, voltage magnitude and angle are "
                                          "given and which the power flow solves for."))
      .value("PQ", BusType::PQ, "P and Q given; magnitude and angle solved (a load bus)")
      .value("PV", BusType::PV, "P and voltage magnitude given; Q and angle solved (a voltage-controlled bus)")
      .value("VD", BusType::VD, "Voltage magnitude and angle given; P and Q solved (the slack bus)")
      .value("PQV", BusType::PQV, "P, Q and voltage magnitude given; the power flow solves for none of them")
      .export_values();
}

// Converter names put the DC side quantity before the AC one, as in ConverterPdcQac.
void registerBranchControlModesEnum(py::module_& m) {
  // The member texts pair each target with the variable that reaches it: Pdc with tau, Vdc with
  // Beq, Qac or Vac with m. A combined mode therefore uses two different variables;
  // ConverterVdcVac, for instance, moves Beq for the DC voltage and m for the AC voltage. Keep a
  // new mode's text in line with this pairing.
  withIntegerEquality(py::enum_<BranchControlModes>(m, "BranchControlModes", py::module_local(),
                                                     "What a controlled branch or AC/DC converter holds at its set points, "
                                                     "and through which of its variables (tap module m, phase shift tau, "
                                                     "equivalent susceptance Beq). The from side of a converter is its DC "
                                                     "side, the to side its AC side."))
      .value("Fixed", BranchControlModes::Fixed, "No control: taps and Beq stay as given")
      .value("ConverterVac", BranchControlModes::ConverterVac, "AC voltage magnitude (Vac_set) through m")
      .value("ConverterPdcQac", BranchControlModes::ConverterPdcQac, "DC power (Pdc_set) through tau and AC reactive power (Qac_set) through m")
      .value("ConverterPdcVac", BranchControlModes::ConverterPdcVac, "DC power (Pdc_set) through tau and AC voltage (Vac_set) through m")
      .value("ConverterVdcQac", BranchControlModes::ConverterVdcQac, "DC voltage (Vdc_set) through Beq and AC reactive power (Qac_set) through m")
      .value("ConverterVdcVac", BranchControlModes::ConverterVdcVac, "DC voltage (Vdc_set) through Beq and AC voltage (Vac_set) through m")
      .value("ConverterDroopQac", BranchControlModes::ConverterDroopQac, "DC power-voltage droop (k_droop) and AC reactive power (Qac_set) through m")
      .value("ConverterDroopVac", BranchControlModes::ConverterDroopVac, "DC power-voltage droop (k_droop) and AC voltage (Vac_set) through m")
      .value("ConverterDroop", BranchControlModes::ConverterDroop, "DC power-voltage droop (k_droop) only")
      .value("ConverterVdc", BranchControlModes::ConverterVdc, "DC voltage (Vdc_set) through Beq only")
      .value("ConverterPdc", BranchControlModes::ConverterPdc, "DC power (Pdc_set) through tau only")
      .value("BranchVf", BranchControlModes::BranchVf, "Voltage magnitude at the from bus, through Beq")
      .value("BranchVt", BranchControlModes::BranchVt, "Voltage magnitude at the to bus, through m")
      .value("BranchPf", BranchControlModes::BranchPf, "Active power at the from end, through tau")
      .value("BranchPt", BranchControlModes::BranchPt, "Active power at the to end, through tau")
      .value("BranchQf", BranchControlModes::BranchQf, "Reactive power at the from end, through m")
      .value("BranchQt", BranchControlModes::BranchQt, "Reactive power at the to end, through m")
      .export_values();
}

// Star and GroundedStar are separate members because only a grounded star point gives
// zero-sequence current a path to earth.
void registerPhasesConnectionEnum(py::module_& m) {
  withIntegerEquality(py::enum_<PhasesConnection>(m, "PhasesConnection", py::module_local(),
                                                   "Winding connection at a branch end (wcf, wct); it decides how zero-sequence "
                                                   "current passes in a short-circuit study."))
      .value("Delta", PhasesConnection::Delta, "Delta winding")
      .value("Star", PhasesConnection::Star, "Star winding with its star point not grounded")
      .value("GroundedStar", PhasesConnection::GroundedStar, "Star winding with a grounded star point")
      .value("MonoPhase", PhasesConnection::MonoPhase, "Single-phase connection")
      .export_values();
}

// The Python name has a Native prefix that the C++ type BranchImpedanceMode lacks, so Python code
// and error messages must use the longer one. Its members are still exported under their bare
// names, such as Upper.
void registerNativeBranchImpedanceModeEnum(py::module_& m) {
  py::enum_<BranchImpedanceMode>(m, "NativeBranchImpedanceMode", py::module_local(),
                                  "Which impedance of a branch is meant: the given value or a bound of its "
                                  "tolerance band. No analysis of this module takes it.")
      .value("Specified", BranchImpedanceMode::Specified, "The impedance as given")
      .value("Upper", BranchImpedanceMode::Upper, "The upper bound of the tolerance band")
      .value("Lower", BranchImpedanceMode::Lower, "The lower bound of the tolerance band")
      .export_values();
}

// Member names are built from deviceTypeName, so Python names follow that function and are not
// listed here. It must give a different name for each code, since pybind11 refuses a repeated
// member name and the import would fail.
void registerDeviceTypeEnum(py::module_& m) {
  py::enum_<DeviceType> type(m, "DeviceType", py::module_local(),
                             "Code of each model class, as model files store it: DeviceType<Class> is the "
                             "code of class <Class> (DeviceTypeGenerator for Generator).");
  // Acts on the named object itself, so its result can be dropped; the variable is needed because
  // the members are added in a loop, not in a chain.
  withIntegerEquality(type);
  // Declared in code order except Investment (32), which follows InvestmentGroup (41).
  std::vector<DeviceType> order;
  // Counts in int32_t because an enumeration has no increment, and includes both ends. Every code
  // in the range becomes a member, so the range may hold no gaps. Around the skipped code the
  // order runs 31, 33, ... 41, and 32 follows after the loop.
  for (auto code = static_cast<int32_t>(DeviceType::DeviceTypeDevice);
       code <= static_cast<int32_t>(DeviceType::DeviceTypeInvestmentGroup); ++code)
    if (static_cast<DeviceType>(code) != DeviceType::DeviceTypeInvestment) order.push_back(static_cast<DeviceType>(code));
  order.push_back(DeviceType::DeviceTypeInvestment);
  // Must lie outside the loop's range, or it would be added twice and refused as a repeated name.
  // A code added after InvestmentGroup is not picked up by the loop and needs its own line like
  // this one.
  order.push_back(DeviceType::DeviceTypeInstallableDevice);
  // Insertion order is the order in which __members__ and the type's help text list the codes.
  for (DeviceType code : order) type.value(("DeviceType" + deviceTypeName(code)).c_str(), code);
  type.export_values();
}

void registerHvdcControlModeEnum(py::module_& m) {
  // With Pset 100 MW, angle_droop 5 and angles of 10 and 4 degrees, the droop mode gives 100 + 5 *
  // 6 = 130 MW, which a rate of 120 holds to 120 MW.
  withIntegerEquality(py::enum_<HvdcControlMode>(m, "HvdcControlMode", py::module_local(),
                                                  "How an HVDC link sets the power it sends from its from end."))
      .value("HvdcControlPfix", HvdcControlMode::HvdcControlPfix, "The link sends Pset (MW)")
      .value("HvdcControlAngleDroop", HvdcControlMode::HvdcControlAngleDroop,
             "The link sends Pset + angle_droop * (from angle - to angle in degrees) MW, held within +-rate")
      .export_values();
}

}  // namespace tarvik::bindings
