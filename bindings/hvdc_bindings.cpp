/*
 * Binds the HVDC link to Python on top of what BranchDevice offers. The constructor gathers its
 * keywords into one C::Values record, where one number stands for a whole profile; afterwards the
 * profiles are changed through properties. The control mode decides how the sent power follows
 * from Pset and the droop, and the voltage of the sending end turns that power into the current
 * that causes the losses.
 */
#include "branch_bindings.h"
#include "model/hvdc_line.h"
#include "registration.h"

namespace tarvik::bindings {

void registerHvdcLineBindings(py::module_& m) {
  using C = HvdcLine;
  // BranchDevice must be registered with Python before this call, because pybind11 looks up the
  // base when the class is made.
  auto cls = modelClass<C, BranchDevice>(
      m, "HvdcLine",
      "A point-to-point HVDC link between two AC nodes, modelled as a power transfer: it sends "
      "Pset (MW, positive from the from end to the to end), or Pset plus an angle droop, held "
      "within +-rate; the receiving end bears the losses I^2 r. While active, both its end buses "
      "are voltage-controlled (PV) buses. HVDC lines are not branch rows: results give them their own "
      "columns.");
  // The keyword of the power set point is P, the property Pset.
  defInit(cls,
          branchInit([](BranchArgs branch, double P, double Vf, double Vt, double r,
                        double angle_droop, double length, double min_firing_angle_f,
                        double max_firing_angle_f, double min_firing_angle_t,
                        double max_firing_angle_t, HvdcControlMode control_mode) {
            // C++ requires designated initialisers in the order the fields are declared in
            // C::Values. The lambda's parameters, in turn, must stay in the order of the argument
            // list below: pybind11 pairs them by position, and two swapped doubles would still
            // compile.
            return std::make_shared<C>(std::move(branch),
                                       C::Values{.Pset = P,
                                                 .Vf = Vf,
                                                 .Vt = Vt,
                                                 .r = r,
                                                 .angle_droop = angle_droop,
                                                 .length = length,
                                                 .min_firing_angle_f = min_firing_angle_f,
                                                 .max_firing_angle_f = max_firing_angle_f,
                                                 .min_firing_angle_t = min_firing_angle_t,
                                                 .max_firing_angle_t = max_firing_angle_t,
                                                 .control_mode = control_mode});
          }),
          std::tuple_cat(branchArgs(),
                         std::make_tuple(py::arg("P") = 0.0, py::arg("Vf") = 1.0,
                                         py::arg("Vt") = 1.0, py::arg("r") = 1e-20,
                                         py::arg("angle_droop") = 360.0, py::arg("length") = 0.0,
                                         py::arg("min_firing_angle_f") = -1.0,
                                         py::arg("max_firing_angle_f") = 1.0,
                                         py::arg("min_firing_angle_t") = -1.0,
                                         py::arg("max_firing_angle_t") = -1.0,
                                         required("control_mode") = HvdcControlMode::HvdcControlPfix)),
          "P: power set point Pset at every step (MW). Vf, Vt: voltage set points at the "
          "from and to end (p.u.). r: resistance (ohm). angle_droop: MW/deg. length: km. "
          "min/max_firing_angle_f/t: firing angle ranges (rad). control_mode: HvdcControlMode "
          "at every step.");
  defSeriesValues(cls, "Pset", &C::getPsetProfile,
                  "Power sent from the from end to the to end (MW); negative sends the other "
                  "way.");
  defSeriesValues(cls, "Vf", &C::getVfProfile,
                  "Voltage set point at the from end (p.u.); with the from node's nominal "
                  "voltage it gives the DC current for the losses.");
  defSeriesValues(cls, "Vt", &C::getVtProfile,
                  "Voltage set point at the to end (p.u.); used for the losses when power flows "
                  "to the from end.");
  // With P = 100 MW, V = 1.0 and Vnom = 200 kV the current is 0.5 kA, and r = 2 ohm loses 0.25 x 2
  // = 0.5 MW, so the other end receives 99.5 MW. The constructor's default of 1e-20 leaves
  // practically no loss.
  defSeriesValues(cls, "r", &C::getRProfile,
                  "Total HVDC line resistance (ohm); losses are I^2 r with I = P / (V x Vnom) "
                  "in kA.");
  // With Pset = 100, angle_droop = 10 and angles of 5 and 2 degrees the link sends 100 + 10 x 3 =
  // 130 MW; a rate of 120 would hold it at 120. Equal angles give Pset.
  defSeriesValues(cls, "angle_droop", &C::getAngleDroopProfile,
                  "Angle droop constant (MW/deg): in HvdcControlAngleDroop the link sends Pset + "
                  "angle_droop x (from angle - to angle in degrees).");
  // One number for the whole link and not a profile, as are the four firing angles below, so a
  // plain getter and setter suffice.
  cls.def_property("length", &C::getLength, &C::setLength,
                   "Line length (km); stored and saved, no analysis reads it.");
  cls.def_property("min_firing_angle_f", &C::getMinFiringAngleF, &C::setMinFiringAngleF,
                   "Minimum firing angle at the from converter (rad); stored and saved, no "
                   "analysis reads it.");
  cls.def_property("max_firing_angle_f", &C::getMaxFiringAngleF, &C::setMaxFiringAngleF,
                   "Maximum firing angle at the from converter (rad); stored and saved, no "
                   "analysis reads it.");
  cls.def_property("min_firing_angle_t", &C::getMinFiringAngleT, &C::setMinFiringAngleT,
                   "Minimum firing angle at the to converter (rad); stored and saved, no "
                   "analysis reads it.");
  cls.def_property("max_firing_angle_t", &C::getMaxFiringAngleT, &C::setMaxFiringAngleT,
                   "Maximum firing angle at the to converter (rad); stored and saved, no "
                   "analysis reads it.");
  defProfile(cls, "control_mode", &C::getControlModeProfile,
             "How the link sets its power per time step (HvdcControlMode)", ProfileRead::Copy);
  // The mode takes two calls, the whole profile above and its ControlMode members here, where
  // defSeries below takes both names at once.
  defSeriesAt(cls, "ControlMode", &C::getControlModeProfile, {}, "control_mode");
  // The constructor has no keyword for this flag; it is set through the property once the link
  // exists.
  defSeries(cls, "dispatchable", "Dispatchable", &C::getDispatchableProfile,
            {"Whether an OPF may choose the link's power per time step (1 or 0); 0 holds "
             "Pset"});
}

}  // namespace tarvik::bindings
