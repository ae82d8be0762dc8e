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
  HvdcLine(std::string uuid, std::string secondary_id, std::string name,
           const NodePtr& calc_node_from, const NodePtr& calc_node_to,
           std::shared_ptr<ConnectivityNode> cn_from, std::shared_ptr<ConnectivityNode> cn_to,
           uint64_t time_steps, arma::uword active_default, double rate, double contingency_rate,
           arma::uword monitor_loading_default, arma::uword monitor_contingency_default,
           double Pset, double Vf, double Vt, double r, double angle_droop, double length,
           double min_firing_angle_f, double max_firing_angle_f, double min_firing_angle_t,
           double max_firing_angle_t, HvdcControlMode control_mode);
  // Model readers: no nodes, 0 MW, both set points 1 p.u., r 1e-20, droop 360 MW/deg, firing
  // angles within +-1 rad, fixed power, the branch defaults otherwise.
  explicit HvdcLine(uint64_t time_steps);
  ~HvdcLine() override = default;

  static DeviceType getDeviceType() { return DeviceTypeHvdcLine; }
  std::vector<PropertyDescriptor> getProperties() override;
  void resample(const arma::uvec& indices) override;
  void resize(uint64_t n) override;

  TARVIK_SERIES_MEMBER(double, Pset, Pset)
  TARVIK_SERIES_MEMBER(double, Vf, Vf)
  TARVIK_SERIES_MEMBER(double, Vt, Vt)
  TARVIK_SERIES_MEMBER(double, r, R)
  TARVIK_SERIES_MEMBER(double, angle_droop, AngleDroop)
  TARVIK_PROFILE_MEMBER(HvdcControlMode, control_mode, ControlMode)
  TARVIK_SERIES_MEMBER(arma::uword, dispatchable, Dispatchable)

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
