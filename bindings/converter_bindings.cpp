#include "branch_bindings.h"
#include "model/ac_dc_converter.h"
#include "model/upfc.h"
#include "registration.h"

namespace tarvik::bindings {

void registerAcDcConverterBindings(py::module_& m) {
  using C = AcDcConverter;
  auto cls = modelClass<C, BranchDevice>(m, "AcDcConverter");
  // r, x, g, b of the three sequences; phase, tap and beq with their limits; alpha1 to alpha3,
  // k, k_droop; the four set points; the control mode; g0sw; both phase connections.
  using Own = ArgTypes<std::array<double, 12>, std::array<double, 9>, std::array<double, 5>,
                       std::array<double, 4>,
                       std::tuple<BranchControlModes, double, PhasesConnection, PhasesConnection>>;
  // The tap module defaults to 1: a module of 1e-20 would put 1e40 into the admittances.
  defInit(cls, BranchInit<C, Own>::make(),
          std::tuple_cat(
              branchArgs(),
              std::make_tuple(py::arg("r") = 1e-20, py::arg("x") = 1e-20, py::arg("g") = 1e-20,
                              py::arg("b") = 1e-20, py::arg("r0") = 1e-20, py::arg("x0") = 1e-20,
                              py::arg("g0") = 1e-20, py::arg("b0") = 1e-20,
                              py::arg("r2") = 1e-20, py::arg("x2") = 1e-20,
                              py::arg("g2") = 1e-20, py::arg("b2") = 1e-20),
              std::make_tuple(py::arg("phase") = 0, py::arg("phase_min") = -6.28,
                              py::arg("phase_max") = 6.28, py::arg("tap") = 1.0,
                              py::arg("tap_min") = 1e-20, py::arg("tap_max") = 1e-20,
                              py::arg("beq") = 0, py::arg("beq_min") = -6.28,
                              py::arg("beq_max") = 6.28),
              std::make_tuple(py::arg("alpha1") = 0, py::arg("alpha2") = 0,
                              py::arg("alpha3") = 0, py::arg("k") = 0.866,
                              py::arg("k_droop") = 1.0),
              std::make_tuple(py::arg("Pdc_set") = 0, py::arg("Qac_set") = 0,
                              py::arg("Vac_set") = 1.0, py::arg("Vdc_set") = 1.0),
              std::make_tuple(required("control_mode") = Fixed, py::arg("g0sw") = 1e-05,
                              required("wcf") = Delta, required("wct") = GroundedStar)));
  defSequenceImpedances(cls);
  defSequenceAdmittances(cls);
  defPhaseAndTapModule(cls);
  defSeries(cls, "beq", "Beq", &C::getBeqProfile,
            {"Array of equivalent susceptance values (p.u.)",
             "Set all the equivalent susceptance values (p.u.)",
             "Get the equivalent susceptance at a given time index t in (p.u.)",
             "Set the equivalent susceptance at a given time index t in (p.u.)"});
  cls.def_property("beq_max", &C::getBeqMax, &C::setBeqMax,
                   "Maximum equivalent susceptance (p.u.)");
  cls.def_property("beq_min", &C::getBeqMin, &C::setBeqMin,
                   "Minimum equivalent susceptance (p.u.)");
  cls.def_property("alpha1", &C::getAlpha1, &C::setAlpha1, "Quadratic losses parameter");
  cls.def_property("alpha2", &C::getAlpha2, &C::setAlpha2, "Linear losses parameter");
  cls.def_property("alpha3", &C::getAlpha3, &C::setAlpha3, "Constant losses parameter");
  cls.def_property("k", &C::getK, &C::setK, "Converter parameter, if unknown use 1");
  cls.def_property("k_droop", &C::getKDroop, &C::setKDroop, "Droop control value");
  defSeries(cls, "Pdc_set", "PdcSet", &C::getPdcSetProfile,
            {"Array of DC power set points in MW"});
  defSeries(cls, "Qac_set", "QacSet", &C::getQacSetProfile,
            {"Array of AC reactive power set points"});
  defSeries(cls, "Vac_set", "VacSet", &C::getVacSetProfile,
            {"Array of AC voltage module set points"});
  defSeries(cls, "Vdc_set", "VdcSet", &C::getVdcSetProfile,
            {"Array of DC voltage module set points"});
  defProfile(cls, "control_mode", &C::getControlModeProfile, "Converter control mode array");
  cls.def_property("g0sw", &C::getG0sw, &C::setG0sw,
                   "Switching conductance (p.u.), if unknown set to 1e-5");
}

void registerUpfcBindings(py::module_& m) {
  using C = Upfc;
  auto cls = modelClass<C, BranchDevice>(m, "Upfc");
  // Only identity, nodes, time steps and state: every other value is the engine's default.
  cls.def(py::init([](std::string uuid, std::string secondary_id, std::string name,
                      const BranchDevice::NodePtr& calc_node_from,
                      const BranchDevice::NodePtr& calc_node_to, CnPtr cn_from, CnPtr cn_to,
                      uint64_t time_steps, arma::uword active_default) {
            return std::make_shared<C>(std::move(uuid), std::move(secondary_id), std::move(name),
                                       calc_node_from, calc_node_to, std::move(cn_from),
                                       std::move(cn_to), time_steps, active_default);
          }),
          py::arg("uuid") = "", py::arg("secondary_id") = "", py::arg("name") = "",
          py::arg("calc_node_from") = py::none(), py::arg("calc_node_to") = py::none(),
          py::arg("cn_from") = py::none(), py::arg("cn_to") = py::none(),
          py::arg("time_steps") = 1, py::arg("active_default") = 1);
  defSequenceImpedances(cls);
  defSequenceAdmittances(cls);
  defSeries(cls, "tap_phase", "TapPhase", &C::getTapPhaseProfile, {"Array of phase shifts (rad)"});
  cls.def_property("tap_phase_max", &C::getTapPhaseMax, &C::setTapPhaseMax,
                   "Maximum phase shift (rad)");
  cls.def_property("tap_phase_min", &C::getTapPhaseMin, &C::setTapPhaseMin,
                   "Minimum phase shift (rad)");
  defSeries(cls, "tap_module", "TapModule", &C::getTapModuleProfile,
            {"Array of tap modules (p.u.)"});
  cls.def_property("tap_module_max", &C::getTapModuleMax, &C::setTapModuleMax,
                   "Maximum tap module (p.u.) default is 1.2");
  cls.def_property("tap_module_min", &C::getTapModuleMin, &C::setTapModuleMin,
                   "Minimum tap module (p.u.) default is 0.8");
  defSeries(cls, "vf_set", "Vfset", &C::getVfsetProfile,
            {"Array of voltage set points at the from side (p.u.)"});
  defSeries(cls, "beq", "Beq", &C::getBeqProfile, {"Array of equivalent susceptances (p.u.)"});
  defSeries(cls, "pt_set", "Ptset", &C::getPtsetProfile,
            {"Array of power set points at the to side (MW)"});
  defSeries(cls, "qt_set", "Qtset", &C::getQtsetProfile,
            {"Array of power set points at the to side (MVAr)"});
}

}  // namespace tarvik::bindings
