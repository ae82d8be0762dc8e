#include "branch_bindings.h"
#include "model/series_reactance.h"
#include "model/transformer_2w.h"
#include "model/transformer_2w_full.h"
#include "model/transformer_2w_phase_shifter.h"
#include "model/transformer_2w_voltage_regulator.h"
#include "registration.h"

namespace tarvik::bindings {

namespace {

// Constructor of a controlled transformer: the branch and transformer arguments, the kind's own
// ones (Own, keywords own_args), then the fixed values (control mode, set points, both phase
// connections GroundedStar).
template <typename T, typename Own, typename... OwnArgs, typename... Fixed>
void defControlledInit(ModelClass<T, Transformer2W>& cls, const std::tuple<OwnArgs...>& own_args,
                       Fixed... fixed) {
  defInit(cls,
          BranchInit<T, ArgTypes<TransformerValues, Own>>::make(fixed..., GroundedStar,
                                                                 GroundedStar),
          std::tuple_cat(branchArgs(), transformerArgs(), own_args));
}

// The control-mode profile with its per-step members. Reading gives the device's own profile or a
// copy, as `read` says.
template <typename T>
void defControlMode(ModelClass<T, Transformer2W>& cls, ProfileRead read) {
  defProfile(cls, "control_mode", &T::getControlModeProfile, "Control modes", read);
  defSeriesAt(cls, "ControlMode", &T::getControlModeProfile);
}

}  // namespace

void registerSeriesReactanceBindings(py::module_& m) {
  using C = SeriesReactance;
  auto cls = modelClass<C, BranchDevice>(m, "SeriesReactance");
  defInit(cls,
          BranchInit<C, std::tuple<double, double, double, double, double, double>>::make(
              GroundedStar, GroundedStar),
          std::tuple_cat(branchArgs(),
                         std::make_tuple(py::arg("r") = 1e-20, py::arg("x") = 1e-20,
                                         py::arg("r0") = 1e-20, py::arg("x0") = 1e-20,
                                         py::arg("r2") = 1e-20, py::arg("x2") = 1e-20)));
  defSequenceImpedances(cls);
}

void registerTransformer2WBindings(py::module_& m) {
  using C = Transformer2W;
  auto cls = modelClass<C, SeriesReactance>(m, "Transformer2W");
  defInit(cls,
          BranchInit<C, ArgTypes<TransformerValues,
                                 std::tuple<PhasesConnection, PhasesConnection>>>::make(),
          std::tuple_cat(branchArgs(), transformerArgs(),
                         std::make_tuple(required("wcf") = Delta,
                                         required("wct") = GroundedStar)));
  cls.def_property("Vhigh", &C::getVHigh, &C::setVHigh, "Transformer nominal high voltage (kV)");
  cls.def_property("Vlow", &C::getVLow, &C::setVLow, "Transformer nominal low voltage (kV)");
  defSequenceAdmittances(cls);
  cls.def("fill_design_properties", &C::fillDesignProperties, py::arg("Pcu"), py::arg("Pfe"),
          py::arg("I0"), py::arg("Vsc"), py::arg("Sbase"), py::arg("GR_hv1") = 0.5, "");
}

void registerTransformer2WVoltageRegulatorBindings(py::module_& m) {
  using C = Transformer2WVoltageRegulator;
  auto cls = modelClass<C, Transformer2W>(m, "Transformer2WVoltageRegulator");
  // The tap module defaults to 1: a module of 1e-20 would put 1e40 into the admittances.
  defControlledInit<C, std::tuple<double, double, double>>(
      cls,
      std::make_tuple(py::arg("tap") = 1.0, py::arg("tap_min") = 1e-20,
                      py::arg("tap_max") = 1e-20),
      Fixed, 1.0);
  defSeries(cls, "tap", "TapModule", &C::getTapModuleProfile,
            {"Array of tap module values (p.u.)"});
  cls.def_property("tap_module_max", &C::getTapModuleMax, &C::setTapModuleMax,
                   "Maximum tap value (p.u.)");
  cls.def_property("tap_module_min", &C::getTapModuleMin, &C::setTapModuleMin,
                   "Minimum tap value (p.u.)");
  defSeries(cls, "Vmfset", "Vmfset", &C::getVmfsetProfile,
            {"Voltage from set point values (p.u.)"});
  defControlMode(cls, ProfileRead::View);
}

void registerTransformer2WPhaseShifterBindings(py::module_& m) {
  using C = Transformer2WPhaseShifter;
  auto cls = modelClass<C, Transformer2W>(m, "Transformer2WPhaseShifter");
  defControlledInit<C, std::tuple<double, double, double>>(
      cls,
      std::make_tuple(py::arg("phase") = 0, py::arg("phase_min") = 1e-20,
                      py::arg("phase_max") = 1e-20),
      Fixed, 0.0);
  defSeries(cls, "tap_phase", "TapPhase", &C::getTapPhaseProfile,
            {"Array of phase shift values (rad)"});
  cls.def_property("tap_phase_max", &C::getTapPhaseMax, &C::setTapPhaseMax,
                   "Maximum phase shift (rad)");
  cls.def_property("tap_phase_min", &C::getTapPhaseMin, &C::setTapPhaseMin,
                   "Minimum phase shift (rad)");
  defSeries(cls, "Pfset", "Pfset", &C::getPfsetProfile, {"Power 'from' set point (MW)"});
  defControlMode(cls, ProfileRead::View);
}

void registerTransformer2WFullBindings(py::module_& m) {
  using C = Transformer2WFull;
  auto cls = modelClass<C, Transformer2W>(m, "Transformer2WFull");
  defControlledInit<C, std::tuple<double, double, double, double, double, double>>(
      cls,
      std::make_tuple(py::arg("phase") = 0, py::arg("phase_min") = 1e-20,
                      py::arg("phase_max") = 1e-20, py::arg("tap") = 1.0,
                      py::arg("tap_min") = 1e-20, py::arg("tap_max") = 1e-20),
      Fixed, 0.0, 1.0);
  defPhaseAndTapModule(cls);
  defSeries(cls, "Vmfset", "Vfset", &C::getVfsetProfile, {"Voltage from set point values (p.u.)"});
  defSeries(cls, "Pfset", "Pfset", &C::getPfsetProfile, {"Power 'from' set point (MW)"});
  // Unlike the two single-control kinds, reading the modes gives a copy.
  defControlMode(cls, ProfileRead::Copy);
}

}  // namespace tarvik::bindings
