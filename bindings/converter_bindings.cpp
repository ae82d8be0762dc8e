/*
 * Exposes two controlled branch devices to Python as model classes on top of BranchDevice: an
 * AC/DC converter and a unified power flow controller. The converter's constructor takes a long
 * flat argument list and sorts it into grouped value objects, while the other takes only identity,
 * nodes, time steps and state and leaves the rest to defaults. Helpers shared by both then add the
 * sequence impedances and admittances. Quantities that vary over time go through defSeries or
 * defProfile, and those with one value for the whole horizon are plain properties over a getter
 * and a setter.
 */
#include <memory>
#include <utility>

#include "branch_bindings.h"
#include "model/ac_dc_converter.h"
#include "model/upfc.h"
#include "registration.h"

namespace tarvik::bindings {

// BranchDevice, BranchControlModes and PhasesConnection have to be registered before this runs:
// the first is the base class, and values of the other two serve as default arguments. The init
// lambda's parameters and the argument tuples further down match by position only, so a new
// parameter must be inserted at the same place in both.
void registerAcDcConverterBindings(py::module_& m) {
  using C = AcDcConverter;
  // The order of the ends carries meaning: from is the DC node and to is the AC node. The loss
  // conductance is added on the DC side, so exchanging the nodes also moves the losses.
  auto cls = modelClass<C, BranchDevice>(
      m, "AcDcConverter",
      "A voltage-source AC/DC converter between a DC node (from end) and an AC node (to end), "
      "modelled as a controlled branch: tap module, phase shift and equivalent susceptance Beq "
      "move to hold the set points that control_mode names (BranchControlModes). Losses: the "
      "compiled admittances add g0sw + alpha1 If^2 + alpha2 If + alpha3 to the DC-side "
      "conductance with the branch current If taken as 0, so only g0sw and alpha3 act.");
  // r, x, g, b of the three sequences; phase, tap and beq with their limits; alpha1 to alpha3,
  // k, k_droop; the four set points; the control mode; g0sw; both phase connections.
  auto init = branchInit(
      [](BranchArgs branch, double r, double x, double g, double b, double r0, double x0,
         double g0, double b0, double r2, double x2, double g2, double b2, double phase,
         double phase_min, double phase_max, double tap, double tap_min, double tap_max,
         double beq, double beq_min, double beq_max, double alpha1, double alpha2, double alpha3,
         double k, double k_droop, double Pdc_set, double Qac_set, double Vac_set, double Vdc_set,
         BranchControlModes control_mode, double g0sw, PhasesConnection wcf,
         PhasesConnection wct) {
        // The winding connections come last in the Python signature, outside the common branch
        // arguments, so they are written into branch here. This has to happen before branch is
        // moved into the constructor below; a later write would not reach the device.
        branch.phase_connection_from = wcf;
        branch.phase_connection_to = wct;
        // Regroups the flat list. Python passes r, x, g, b for each sequence in turn, while the
        // impedances want the r, x pairs and the admittances the g, b pairs: r = 0.01, x = 0.1, g
        // = 0, b = 0.02 becomes (0.01, 0.1) and (0, 0.02). All are doubles, so a wrong order
        // compiles without complaint. TapLimits takes the phase range first, then the tap range.
        // The designated initialisers must follow the order in which Values declares its fields.
        return std::make_shared<C>(std::move(branch), SeriesImpedances(r, x, r0, x0, r2, x2),
                                   ShuntAdmittances(g, b, g0, b0, g2, b2),
                                   TapLimits(phase_min, phase_max, tap_min, tap_max),
                                   C::Values{.tap_phase = phase,
                                             .tap_module = tap,
                                             .beq = beq,
                                             .beq_min = beq_min,
                                             .beq_max = beq_max,
                                             .alpha1 = alpha1,
                                             .alpha2 = alpha2,
                                             .alpha3 = alpha3,
                                             .k = k,
                                             .k_droop = k_droop,
                                             .Pdc_set = Pdc_set,
                                             .Qac_set = Qac_set,
                                             .Vac_set = Vac_set,
                                             .Vdc_set = Vdc_set,
                                             .control_mode = control_mode,
                                             .g0sw = g0sw});
      });
  // The tap module defaults to 1: a module of 1e-20 would put 1e40 into the admittances.
  defInit(cls, std::move(init),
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
              std::make_tuple(required("control_mode") = BranchControlModes::Fixed, py::arg("g0sw") = 1e-05,
                              required("wcf") = PhasesConnection::Delta, required("wct") = PhasesConnection::GroundedStar)),
          "r .. b2: series resistance and reactance, shunt conductance and susceptance of the "
          "three sequences (p.u. on the system base). phase (rad), tap (p.u.), beq (p.u.): "
          "values at every step, with their _min and _max ranges. alpha1, alpha2, alpha3, k, "
          "k_droop, g0sw: the properties of the same names. Pdc_set (MW), Qac_set (MVAr), "
          "Vac_set, Vdc_set (p.u.): set points at every step. control_mode: BranchControlModes "
          "at every step. wcf, wct: winding connection at the from and to end.");
  // These two helpers also serve Upfc, so a change in them alters both classes.
  defSequenceImpedances(cls);
  defSequenceAdmittances(cls);
  // Used for the converter only; Upfc defines its own tap_phase and tap_module properties below.
  defPhaseAndTapModule(cls);
  // The four texts describe, in order, reading the whole array, writing it, reading one step and
  // writing one step. Most series below supply only the first. The second name is passed
  // separately because it does not follow from the first by one rule: Pdc_set goes with PdcSet,
  // but vf_set with Vfset.
  defSeries(cls, "beq", "Beq", &C::getBeqProfile,
            {"Array of equivalent susceptance values (p.u.)",
             "Set all the equivalent susceptance values (p.u.)",
             "Get the equivalent susceptance at a given time index t in (p.u.)",
             "Set the equivalent susceptance at a given time index t in (p.u.)"});
  // The limits are single numbers that apply to the whole horizon, whereas beq itself has a value
  // per step.
  cls.def_property("beq_max", &C::getBeqMax, &C::setBeqMax,
                   "Maximum equivalent susceptance (p.u.)");
  cls.def_property("beq_min", &C::getBeqMin, &C::setBeqMin,
                   "Minimum equivalent susceptance (p.u.)");
  cls.def_property("alpha1", &C::getAlpha1, &C::setAlpha1,
                   "Quadratic loss coefficient, the factor of the current squared; no analysis "
                   "applies it (the compiled admittances take the current as 0)");
  cls.def_property("alpha2", &C::getAlpha2, &C::setAlpha2,
                   "Linear loss coefficient, the factor of the current; no analysis applies it "
                   "(the compiled admittances take the current as 0)");
  // With g0sw = 1e-5 and alpha3 = 0.002 the DC side gets 0.00201 p.u. of conductance, whatever
  // alpha1 and alpha2 are, because their terms are multiplied by a current of 0.
  cls.def_property("alpha3", &C::getAlpha3, &C::setAlpha3,
                   "Constant loss coefficient; the compiled admittances add it as is to g0sw, "
                   "so it acts as a conductance in p.u. on the system base");
  // With a tap module of 1.0 and k = 0.866 the effective ratio is 0.866; k = 1 leaves the tap
  // module unchanged.
  cls.def_property("k", &C::getK, &C::setK,
                   "Converter factor multiplying the tap module (typically 0.866; 1 if unknown)");
  // A slope of 1.0 turns a voltage deviation of 0.02 p.u. into 0.02 p.u. of power, which is 2 MW
  // on a system base of 100 MVA.
  cls.def_property("k_droop", &C::getKDroop, &C::setKDroop,
                   "Slope of the DC power/voltage droop of the droop control modes (p.u. power "
                   "per p.u. voltage)");
  // Units differ among the four set points: the two powers are in MW and MVAr, the two voltages in
  // p.u. A Pdc_set of 50 is 50 MW, not 50 times the system base.
  defSeries(cls, "Pdc_set", "PdcSet", &C::getPdcSetProfile,
            {"DC active power set point per time step (MW)"});
  defSeries(cls, "Qac_set", "QacSet", &C::getQacSetProfile,
            {"AC reactive power set point per time step (MVAr)"});
  defSeries(cls, "Vac_set", "VacSet", &C::getVacSetProfile,
            {"AC voltage magnitude set point per time step (p.u.)"});
  defSeries(cls, "Vdc_set", "VdcSet", &C::getVdcSetProfile,
            {"DC voltage magnitude set point per time step (p.u.)"});
  // The mode decides for each step which of the set points above are held, so it can change along
  // the horizon. The constructor starts every step at Fixed, and a set point takes effect only
  // under a mode that names it.
  defProfile(cls, "control_mode", &C::getControlModeProfile,
             "What the converter holds per time step (BranchControlModes)");
  cls.def_property("g0sw", &C::getG0sw, &C::setG0sw,
                   "Switching (no-load) conductance (p.u. on the system base); 1e-5 if unknown");
}

void registerUpfcBindings(py::module_& m) {
  using C = Upfc;
  auto cls = modelClass<C, BranchDevice>(
      m, "Upfc",
      "A unified power flow controller between two nodes: a series impedance with tap module, "
      "phase shift and equivalent susceptance. Built from Python its control mode is Fixed and "
      "has no property, so its set points (vf_set, pt_set, qt_set) are stored but not held.");
  // Only identity, nodes, time steps and state: every other value is the engine's default.
  cls.def(py::init([](std::string uuid, std::string secondary_id, std::string name,
                      const BranchDevice::NodePtr& calc_node_from,
                      const BranchDevice::NodePtr& calc_node_to, CnPtr cn_from, CnPtr cn_to,
                      uint64_t time_steps, arma::uword active_default) {
            // The device is created in a shared_ptr so that Python and a C++ owner can hold the
            // same object. The strings and connectivity nodes are this call's own copies and are
            // moved on. A series impedance of 0 would have no finite admittance, so the impedances
            // start from the constant kTinyImpedance. Values{} leaves each field at its declared
            // default.
            return std::make_shared<C>(
                identityBranchArgs(std::move(uuid), std::move(secondary_id), std::move(name),
                                   calc_node_from, calc_node_to, std::move(cn_from),
                                   std::move(cn_to), time_steps, active_default),
                SeriesImpedances::uniform(BranchDevice::kTinyImpedance), C::defaultTapLimits(),
                C::Values{});
          }),
          py::arg("uuid") = "", py::arg("secondary_id") = "", py::arg("name") = "",
          py::arg("calc_node_from") = py::none(), py::arg("calc_node_to") = py::none(),
          py::arg("cn_from") = py::none(), py::arg("cn_to") = py::none(),
          py::arg("time_steps") = 1, py::arg("active_default") = 1,
          "A UPFC with this identity, end nodes (or None), time steps and in-service state; "
          "every other value takes its default (tap module 1 within 0.8 .. 1.2, phase 0, "
          "beq 0, set points vf_set 1 p.u., pt_set and qt_set 0).");
  defSequenceImpedances(cls);
  defSequenceAdmittances(cls);
  // The constructor has no argument for the phase, the tap or the set points, so these properties
  // are the way to give them other values after construction.
  defSeries(cls, "tap_phase", "TapPhase", &C::getTapPhaseProfile,
            {"Phase shift per time step (rad)"});
  cls.def_property("tap_phase_max", &C::getTapPhaseMax, &C::setTapPhaseMax,
                   "Maximum phase shift (rad)");
  cls.def_property("tap_phase_min", &C::getTapPhaseMin, &C::setTapPhaseMin,
                   "Minimum phase shift (rad)");
  defSeries(cls, "tap_module", "TapModule", &C::getTapModuleProfile,
            {"Tap module per time step (p.u.)"});
  // One pair of limits covers all time steps, while tap_module has a value per step. From the
  // default module of 1, the default range allows 20 % either way.
  cls.def_property("tap_module_max", &C::getTapModuleMax, &C::setTapModuleMax,
                   "Maximum tap module (p.u.) default is 1.2");
  cls.def_property("tap_module_min", &C::getTapModuleMin, &C::setTapModuleMin,
                   "Minimum tap module (p.u.) default is 0.8");
  // The voltage set point belongs to the from end, while the two power set points below belong to
  // the to end.
  defSeries(cls, "vf_set", "Vfset", &C::getVfsetProfile,
            {"Voltage magnitude set point at the from end per time step (p.u.)"});
  // Unlike the converter, this class gets no beq_min and beq_max properties.
  defSeries(cls, "beq", "Beq", &C::getBeqProfile,
            {"Equivalent susceptance per time step (p.u.)"});
  // In MW, and qt_set in MVAr, unlike the p.u. values of vf_set, beq and the tap module.
  defSeries(cls, "pt_set", "Ptset", &C::getPtsetProfile,
            {"Active power set point at the to end per time step (MW)"});
  defSeries(cls, "qt_set", "Qtset", &C::getQtsetProfile,
            {"Reactive power set point at the to end per time step (MVAr)"});
}

}  // namespace tarvik::bindings
