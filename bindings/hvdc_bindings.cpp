#include "branch_bindings.h"
#include "model/hvdc_line.h"
#include "registration.h"

namespace tarvik::bindings {

void registerHvdcLineBindings(py::module_& m) {
  using C = HvdcLine;
  auto cls = modelClass<C, BranchDevice>(m, "HvdcLine");
  using Own = std::tuple<double, double, double, double, double, double, double, double, double,
                         double, HvdcControlMode>;
  // The keyword of the power set point is P, the property Pset.
  defInit(cls, BranchInit<C, Own>::make(),
          std::tuple_cat(branchArgs(),
                         std::make_tuple(py::arg("P") = 0.0, py::arg("Vf") = 1.0,
                                         py::arg("Vt") = 1.0, py::arg("r") = 1e-20,
                                         py::arg("angle_droop") = 360.0, py::arg("length") = 0.0,
                                         py::arg("min_firing_angle_f") = -1.0,
                                         py::arg("max_firing_angle_f") = 1.0,
                                         py::arg("min_firing_angle_t") = -1.0,
                                         py::arg("max_firing_angle_t") = -1.0,
                                         required("control_mode") = HvdcControlPfix)));
  defSeriesValues(cls, "Pset", &C::getPsetProfile, "HVDC Sending power (MW)");
  defSeriesValues(cls, "Vf", &C::getVfProfile, "Voltage set point at the from side (p.u.)");
  defSeriesValues(cls, "Vt", &C::getVtProfile, "Voltage set point at the to side (p.u.)");
  defSeriesValues(cls, "r", &C::getRProfile,
                  "Total HVDC line resistance (Ohm) it is used to compute the losses.");
  defSeriesValues(cls, "angle_droop", &C::getAngleDroopProfile,
                  "HVDC angle droop control mode constant (MW/deg)");
  cls.def_property("length", &C::getLength, &C::setLength, "Line length in km");
  cls.def_property("min_firing_angle_f", &C::getMinFiringAngleF, &C::setMinFiringAngleF,
                   "Minimum firing angle at the from converter (rad)");
  cls.def_property("max_firing_angle_f", &C::getMaxFiringAngleF, &C::setMaxFiringAngleF,
                   "Maximum firing angle at the from converter (rad)");
  cls.def_property("min_firing_angle_t", &C::getMinFiringAngleT, &C::setMinFiringAngleT,
                   "Minimum firing angle at the to converter (rad)");
  cls.def_property("max_firing_angle_t", &C::getMaxFiringAngleT, &C::setMaxFiringAngleT,
                   "Maximum firing angle at the to converter (rad)");
  defProfile(cls, "control_mode", &C::getControlModeProfile, "Array of control modes",
             ProfileRead::Copy);
  defSeriesAt(cls, "ControlMode", &C::getControlModeProfile);
  defSeries(cls, "dispatchable", "Dispatchable", &C::getDispatchableProfile,
            {"Array of dispatchable states (0/1)"});
}

}  // namespace tarvik::bindings
