#pragma once

#include <memory>
#include <string>
#include <vector>

#include "model/branch_device.h"
#include "model/branch_values.h"

namespace tarvik {

// A unified power flow controller as a branch: the sequence impedances and admittances, the
// power limit of its internal bridge, a from-side voltage set point with limits, an equivalent
// susceptance with limits, both taps with their limits, the to-side active and reactive power set
// points and a control mode per step.
class Upfc : public BranchDevice,
             public SeriesImpedances,
             public ShuntAdmittances,
             public TapLimits {
 public:
  // Tap-module limits: a control kept within them never drives the module to 0 or below.
  static constexpr double kTapModuleMin = 0.8;  // p.u.
  static constexpr double kTapModuleMax = 1.2;  // p.u.
  // The phase within +-6.28 rad, the module within kTapModuleMin .. kTapModuleMax.
  static TapLimits defaultTapLimits() {
    return {-kTapLimit, kTapLimit, kTapModuleMin, kTapModuleMax};
  }

  // The bridge limit, the set points at every step with their limits, beq, both taps and the
  // control mode at every step.
  struct Values {
    double bridge_max_power_transfer = 9999.0;  // MW
    double Vfset = 1.0;                         // p.u., from side
    double vf_min = 0.9;
    double vf_max = 1.1;
    double beq = 0.0;  // p.u.
    double beq_min = -1.0;
    double beq_max = 1.0;
    double tap_phase = 0.0;   // rad
    double tap_module = 1.0;  // p.u.
    double Ptset = 0.0;       // MW, to side
    double Qtset = 0.0;       // MVAr, to side
    BranchControlModes control_mode = BranchControlModes::Fixed;
  };

  // The shunt admittances start at 0; only their setters change them.
  Upfc(BranchArgs args, const SeriesImpedances& impedances, const TapLimits& limits,
       const Values& values);
  // Model reader: r = x = 10, a bridge of 999 MW, the other defaults of the blocks.
  explicit Upfc(uint64_t time_steps);
  ~Upfc() override = default;

  static DeviceType getDeviceType() { return DeviceType::DeviceTypeUpfc; }
  std::vector<PropertyDescriptor> getProperties() override;
  TARVIK_TIME_AXIS(BranchDevice, beq, Ptset, Qtset, Vfset, tap_phase, tap_module, control_mode)

  TARVIK_SERIES_MEMBER(double, Vfset, getVfsetProfile, setVfset, getVfsetAt, setVfsetAt,
                       setAllVfset, getVfset, setVfsetValues)
  TARVIK_SERIES_MEMBER(double, beq, getBeqProfile, setBeq, getBeqAt, setBeqAt, setAllBeq, getBeq,
                       setBeqValues)
  TARVIK_SERIES_MEMBER(double, tap_phase, getTapPhaseProfile, setTapPhase, getTapPhaseAt,
                       setTapPhaseAt, setAllTapPhase, getTapPhase, setTapPhaseValues)
  TARVIK_SERIES_MEMBER(double, tap_module, getTapModuleProfile, setTapModule, getTapModuleAt,
                       setTapModuleAt, setAllTapModule, getTapModule, setTapModuleValues)
  TARVIK_SERIES_MEMBER(double, Ptset, getPtsetProfile, setPtset, getPtsetAt, setPtsetAt,
                       setAllPtset, getPtset, setPtsetValues)
  TARVIK_SERIES_MEMBER(double, Qtset, getQtsetProfile, setQtset, getQtsetAt, setQtsetAt,
                       setAllQtset, getQtset, setQtsetValues)
  TARVIK_PROFILE_MEMBER(BranchControlModes, control_mode, getControlModeProfile, setControlMode,
                        getControlModeAt, setControlModeAt, setAllControlMode)

  double getBridgeMaxPowerTransfer() const { return bridge_max_power_transfer; }
  void setBridgeMaxPowerTransfer(double value) { bridge_max_power_transfer = value; }
  double getVfMin() const { return vf_min; }
  void setVfMin(double value) { vf_min = value; }
  double getVfMax() const { return vf_max; }
  void setVfMax(double value) { vf_max = value; }
  double getBeqMin() const { return beq_min; }
  void setBeqMin(double value) { beq_min = value; }
  double getBeqMax() const { return beq_max; }
  void setBeqMax(double value) { beq_max = value; }

 private:
  double bridge_max_power_transfer;  // MW
  Profile<double> Vfset;             // p.u., from side
  double vf_min;
  double vf_max;
  Profile<double> beq;  // p.u., equivalent susceptance
  double beq_min;
  double beq_max;
  Profile<double> tap_phase;  // rad
  Profile<double> tap_module;  // p.u.
  Profile<double> Ptset;  // MW, to side
  Profile<double> Qtset;  // MVAr, to side
  Profile<BranchControlModes> control_mode;
};

}  // namespace tarvik
