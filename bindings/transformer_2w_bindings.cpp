#include <string>

#include "branch_bindings.h"
#include "model/series_reactance.h"
#include "model/transformer_2w.h"
#include "model/transformer_2w_full.h"
#include "model/transformer_2w_phase_shifter.h"
#include "model/transformer_2w_voltage_regulator.h"
#include "registration.h"

namespace tarvik::bindings {

namespace {

// The impedance arguments every two-winding transformer takes after the branch ones.
constexpr const char* kTransformerArgsDoc =
    "Vhigh, Vlow: nominal voltage of the high and low voltage winding (kV). r, x, g, b and "
    "their zero (0) and negative (2) sequence values: series resistance and reactance, shunt "
    "conductance and susceptance (p.u. on the system base).";

// Constructor of a controlled transformer: the branch and transformer arguments, the kind's own
// ones (Own, keywords own_args), then the fixed values (control mode, set points, both phase
// connections GroundedStar).
template <typename T, typename Own, typename... OwnArgs, typename... Fixed>
void defControlledInit(ModelClass<T, Transformer2W>& cls, const std::tuple<OwnArgs...>& own_args,
                       const char* own_doc, Fixed... fixed) {
  defInit(cls,
          BranchInit<T, ArgTypes<TransformerValues, Own>>::make(fixed..., GroundedStar,
                                                                 GroundedStar),
          std::tuple_cat(branchArgs(), transformerArgs(), own_args),
          (std::string(kTransformerArgsDoc) + " " + own_doc +
           " The control mode starts Fixed; both windings are GroundedStar.")
              .c_str());
}

// The control-mode profile with its per-step members. Reading gives the device's own profile or a
// copy, as `read` says.
template <typename T>
void defControlMode(ModelClass<T, Transformer2W>& cls, ProfileRead read) {
  defProfile(cls, "control_mode", &T::getControlModeProfile,
             "What the transformer controls per time step (BranchControlModes; Fixed for none)",
             read);
  defSeriesAt(cls, "ControlMode", &T::getControlModeProfile, {}, "control_mode");
}

}  // namespace

void registerSeriesReactanceBindings(py::module_& m) {
  using C = SeriesReactance;
  auto cls = modelClass<C, BranchDevice>(
      m, "SeriesReactance",
      "A series impedance between two nodes (no shunt part), per sequence in p.u. on the system "
      "base; the base of the two-winding transformers.");
  defInit(cls,
          BranchInit<C, std::tuple<double, double, double, double, double, double>>::make(
              GroundedStar, GroundedStar),
          std::tuple_cat(branchArgs(),
                         std::make_tuple(py::arg("r") = 1e-20, py::arg("x") = 1e-20,
                                         py::arg("r0") = 1e-20, py::arg("x0") = 1e-20,
                                         py::arg("r2") = 1e-20, py::arg("x2") = 1e-20)),
          "r, x and their zero (0) and negative (2) sequence values: series resistance and "
          "reactance (p.u. on the system base).");
  defSequenceImpedances(cls);
}

void registerTransformer2WBindings(py::module_& m) {
  using C = Transformer2W;
  auto cls = modelClass<C, SeriesReactance>(
      m, "Transformer2W",
      "A two-winding transformer without control: series impedance and magnetising shunt per "
      "sequence (p.u. on the system base). The ratio of its end nodes' nominal voltages acts as "
      "a fixed tap. Its controlled kinds are Transformer2WVoltageRegulator, "
      "Transformer2WPhaseShifter and Transformer2WFull.");
  defInit(cls,
          BranchInit<C, ArgTypes<TransformerValues,
                                 std::tuple<PhasesConnection, PhasesConnection>>>::make(),
          std::tuple_cat(branchArgs(), transformerArgs(),
                         std::make_tuple(required("wcf") = Delta,
                                         required("wct") = GroundedStar)),
          (std::string(kTransformerArgsDoc) +
           " wcf, wct: winding connection at the from and to end (PhasesConnection).")
              .c_str());
  cls.def_property("Vhigh", &C::getVHigh, &C::setVHigh, "Transformer nominal high voltage (kV)");
  cls.def_property("Vlow", &C::getVLow, &C::setVLow, "Transformer nominal low voltage (kV)");
  cls.def_property("magnetizing_g", &C::getMagnetizingG, &C::setMagnetizingG,
                   "Magnetising conductance wholly at the from node, outside the ratio (p.u. on "
                   "the system base; positive and negative sequence), in and out of service with "
                   "the transformer. The RAW import puts PSS/E's MAG1 here. 0 by default; `g` is "
                   "split over both ends instead.");
  cls.def_property("magnetizing_b", &C::getMagnetizingB, &C::setMagnetizingB,
                   "Magnetising susceptance at the from node, as `magnetizing_g` (p.u.).");
  defSequenceAdmittances(cls);
  cls.def("fill_design_properties", &C::fillDesignProperties, py::arg("Pcu"), py::arg("Pfe"),
          py::arg("I0"), py::arg("Vsc"), py::arg("Sbase"), py::arg("GR_hv1") = 0.5,
          "Set r, x, g and b from test data: copper losses Pcu (kW), iron losses Pfe (kW), "
          "no-load current I0 (%), short-circuit voltage Vsc (%), system base Sbase (MVA). The "
          "rating at step 0 is the machine base (MVA); GR_hv1 is the share of the impedance on "
          "the high voltage side. ValueError, before anything changes, for a non-positive rate, "
          "Sbase or winding voltage, or a non-finite value.");
}

void registerTransformer2WVoltageRegulatorBindings(py::module_& m) {
  using C = Transformer2WVoltageRegulator;
  auto cls = modelClass<C, Transformer2W>(
      m, "Transformer2WVoltageRegulator",
      "A two-winding transformer whose tap module can hold a voltage (control_mode, Vmfset).");
  // The tap module defaults to 1: a module of 1e-20 would put 1e40 into the admittances.
  defControlledInit<C, std::tuple<double, double, double>>(
      cls,
      std::make_tuple(py::arg("tap") = 1.0, py::arg("tap_min") = 1e-20,
                      py::arg("tap_max") = 1e-20),
      "tap: tap module at every step (p.u.); tap_min, tap_max: its range. Vmfset starts at 1 "
      "p.u.",
      Fixed, 1.0);
  defSeries(cls, "tap", "TapModule", &C::getTapModuleProfile,
            {"Tap module (off-nominal ratio) per time step (p.u.)"});
  cls.def_property("tap_module_max", &C::getTapModuleMax, &C::setTapModuleMax,
                   "Maximum tap module (p.u.)");
  cls.def_property("tap_module_min", &C::getTapModuleMin, &C::setTapModuleMin,
                   "Minimum tap module (p.u.)");
  defSeries(cls, "Vmfset", "Vmfset", &C::getVmfsetProfile,
            {"Voltage magnitude set point per time step (p.u.), held while control_mode says "
             "so"});
  defControlMode(cls, ProfileRead::View);
}

void registerTransformer2WPhaseShifterBindings(py::module_& m) {
  using C = Transformer2WPhaseShifter;
  auto cls = modelClass<C, Transformer2W>(
      m, "Transformer2WPhaseShifter",
      "A two-winding transformer whose phase shift can hold an active power flow (control_mode, "
      "Pfset).");
  defControlledInit<C, std::tuple<double, double, double>>(
      cls,
      std::make_tuple(py::arg("phase") = 0, py::arg("phase_min") = 1e-20,
                      py::arg("phase_max") = 1e-20),
      "phase: phase shift at every step (rad); phase_min, phase_max: its range. Pfset starts "
      "at 0 MW.",
      Fixed, 0.0);
  defSeries(cls, "tap_phase", "TapPhase", &C::getTapPhaseProfile,
            {"Phase shift of the tap per time step (rad)"});
  cls.def_property("tap_phase_max", &C::getTapPhaseMax, &C::setTapPhaseMax,
                   "Maximum phase shift (rad)");
  cls.def_property("tap_phase_min", &C::getTapPhaseMin, &C::setTapPhaseMin,
                   "Minimum phase shift (rad)");
  defSeries(cls, "Pfset", "Pfset", &C::getPfsetProfile,
            {"Active power set point at the from end per time step (MW), held while "
             "control_mode says so"});
  defControlMode(cls, ProfileRead::View);
}

void registerTransformer2WFullBindings(py::module_& m) {
  using C = Transformer2WFull;
  auto cls = modelClass<C, Transformer2W>(
      m, "Transformer2WFull",
      "A two-winding transformer with both a tap module and a phase shift, able to hold a "
      "voltage or a power flow (control_mode, Vmfset, Pfset). The windings of a Transformer3W "
      "are of this kind.");
  defControlledInit<C, std::tuple<double, double, double, double, double, double>>(
      cls,
      std::make_tuple(py::arg("phase") = 0, py::arg("phase_min") = 1e-20,
                      py::arg("phase_max") = 1e-20, py::arg("tap") = 1.0,
                      py::arg("tap_min") = 1e-20, py::arg("tap_max") = 1e-20),
      "phase: phase shift at every step (rad); tap: tap module at every step (p.u.); the "
      "_min and _max arguments give their ranges. Pfset starts at 0 MW, Vmfset at 1 p.u.",
      Fixed, 0.0, 1.0);
  defPhaseAndTapModule(cls);
  defSeries(cls, "Vmfset", "Vfset", &C::getVfsetProfile,
            {"Voltage magnitude set point per time step (p.u.), held while control_mode says "
             "so"});
  defSeries(cls, "Pfset", "Pfset", &C::getPfsetProfile,
            {"Active power set point at the from end per time step (MW), held while "
             "control_mode says so"});
  // Unlike the two single-control kinds, reading the modes gives a copy.
  defControlMode(cls, ProfileRead::Copy);
}

}  // namespace tarvik::bindings
