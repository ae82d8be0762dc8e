#pragma once

#include <memory>
#include <string>
#include <vector>

#include "model/branch_device.h"

namespace tarvik {

// A point-to-point HVDC link as one device: the power sent from the from side, the voltage set
// points of both converters, the line resistance for the losses, the angle-droop constant and the
// control mode per time step. Not a branch of the numeric circuit: it makes up the HVDC block.
class HvdcLine : public BranchDevice {
 public:
  // The set points, resistance and droop at every step, the length, the firing-angle limits and
  // the control mode at every step; by default those of the model readers.
  struct Values {
    double Pset = 0.0;                 // MW
    double Vf = 1.0;                   // p.u.
    double Vt = 1.0;                   // p.u.
    double r = kTinyImpedance;         // Ohm
    double angle_droop = 360.0;        // MW/deg
    double length = 0.0;               // km
    double min_firing_angle_f = -1.0;  // rad
    double max_firing_angle_f = 1.0;
    double min_firing_angle_t = -1.0;
    double max_firing_angle_t = 1.0;
    HvdcControlMode control_mode = HvdcControlMode::HvdcControlPfix;
  };

  HvdcLine(BranchArgs args, const Values& values);
  // Model readers: no nodes, 0 MW, both set points 1 p.u., r 1e-20, droop 360 MW/deg, firing
  // angles within +-1 rad, fixed power, the branch defaults otherwise.
  explicit HvdcLine(uint64_t time_steps);
  ~HvdcLine() override = default;

  static DeviceType getDeviceType() { return DeviceType::DeviceTypeHvdcLine; }
  std::vector<PropertyDescriptor> getProperties() override;
  TARVIK_TIME_AXIS(BranchDevice, Pset, Vf, Vt, r, angle_droop, control_mode, dispatchable)

  TARVIK_SERIES_MEMBER(double, Pset, getPsetProfile, setPset, getPsetAt, setPsetAt, setAllPset,
                       getPset, setPsetValues)
  TARVIK_SERIES_MEMBER(double, Vf, getVfProfile, setVf, getVfAt, setVfAt, setAllVf, getVf,
                       setVfValues)
  TARVIK_SERIES_MEMBER(double, Vt, getVtProfile, setVt, getVtAt, setVtAt, setAllVt, getVt,
                       setVtValues)
  TARVIK_SERIES_MEMBER(double, r, getRProfile, setR, getRAt, setRAt, setAllR, getR, setRValues)
  TARVIK_SERIES_MEMBER(double, angle_droop, getAngleDroopProfile, setAngleDroop, getAngleDroopAt,
                       setAngleDroopAt, setAllAngleDroop, getAngleDroop, setAngleDroopValues)
  TARVIK_PROFILE_MEMBER(HvdcControlMode, control_mode, getControlModeProfile, setControlMode,
                        getControlModeAt, setControlModeAt, setAllControlMode)
  TARVIK_SERIES_MEMBER(arma::uword, dispatchable, getDispatchableProfile, setDispatchable,
                       getDispatchableAt, setDispatchableAt, setAllDispatchable, getDispatchable,
                       setDispatchableValues)

  double getLength() const { return length; }
  void setLength(double value) { length = value; }
  double getMinFiringAngleF() const { return min_firing_angle_f; }
  void setMinFiringAngleF(double value) { min_firing_angle_f = value; }
  double getMaxFiringAngleF() const { return max_firing_angle_f; }
  void setMaxFiringAngleF(double value) { max_firing_angle_f = value; }
  double getMinFiringAngleT() const { return min_firing_angle_t; }
  void setMinFiringAngleT(double value) { min_firing_angle_t = value; }
  double getMaxFiringAngleT() const { return max_firing_angle_t; }
  void setMaxFiringAngleT(double value) { max_firing_angle_t = value; }

 private:
  Profile<double> Pset;         // MW sent at the from side
  Profile<double> Vf;           // p.u., set point of the from converter
  Profile<double> Vt;           // p.u., set point of the to converter
  Profile<double> r;            // Ohm, whole DC line, for the losses
  Profile<double> angle_droop;  // MW/deg
  double length;                // km
  // firing-angle limits of the from and to converters, rad
  double min_firing_angle_f;
  double max_firing_angle_f;
  double min_firing_angle_t;
  double max_firing_angle_t;
  Profile<HvdcControlMode> control_mode;
  Profile<arma::uword> dispatchable;  // 1: the transfer may be dispatched at the step
};

}  // namespace tarvik
