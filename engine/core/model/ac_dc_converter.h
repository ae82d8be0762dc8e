#pragma once

#include <memory>
#include <string>
#include <vector>

#include "model/branch_device.h"
#include "model/branch_values.h"

namespace tarvik {

// A voltage-source converter between a DC node (its from side) and an AC node (its to side): the
// sequence impedances and admittances, an equivalent susceptance per step with its limits, the
// loss curve, the switching conductance, the converter and droop factors, the set points of DC
// power, AC reactive power, AC and DC voltage, both taps with their limits, and the control mode
// that says which set points hold at each step.
class AcDcConverter : public BranchDevice,
                      public SeriesImpedances,
                      public ShuntAdmittances,
                      public TapLimits {
 public:
  // Oriented on construction: the DC node goes to the from side, per connectivity node and per
  // step of the calculation nodes. Two nodes of the same kind fail with std::runtime_error.
  // beq with its limits, the loss curve, the converter and droop factors, the set points, both
  // taps and the control mode at every step, and the switching conductance; by default those of
  // the model readers. The tap module starts at 1: a module of 0 would put 1/m^2 into the
  // admittances.
  struct Values {
    double tap_phase = 0.0;   // rad
    double tap_module = 1.0;  // p.u.
    double beq = 0.0;         // p.u.
    double beq_min = -kTapLimit;
    double beq_max = kTapLimit;
    double alpha1 = 0.0;
    double alpha2 = 0.0;
    double alpha3 = 0.0;
    double k = 0.866;
    double k_droop = 1.0;
    double Pdc_set = 0.0;  // MW
    double Qac_set = 0.0;  // MVAr
    double Vac_set = 1.0;  // p.u.
    double Vdc_set = 1.0;  // p.u.
    BranchControlModes control_mode = BranchControlModes::Fixed;
    double g0sw = 1e-5;  // p.u.
  };

  // Oriented on construction: the DC node goes to the from side, per connectivity node and per
  // step of the calculation nodes. Two nodes of the same kind fail with std::runtime_error.
  AcDcConverter(BranchArgs args, const SeriesImpedances& impedances,
                const ShuntAdmittances& admittances, const TapLimits& limits,
                const Values& values);
  // Model readers: no nodes, impedances and admittances 1e-20, tap module 1 within +-6.28, no
  // phase shift, beq 0 within +-6.28, no losses, k 0.866, droop 1, set points 0 MW, 0 MVAr and
  // 1 p.u., Fixed, g0sw 1e-5, the branch defaults otherwise.
  explicit AcDcConverter(uint64_t time_steps);
  ~AcDcConverter() override = default;

  static DeviceType getDeviceType() { return DeviceType::DeviceTypeAcDcConverter; }
  std::vector<PropertyDescriptor> getProperties() override;
  TARVIK_TIME_AXIS(BranchDevice, beq, Pdc_set, Qac_set, Vac_set, Vdc_set, tap_phase, tap_module,
                   control_mode)

  TARVIK_SERIES_MEMBER(double, beq, getBeqProfile, setBeq, getBeqAt, setBeqAt, setAllBeq, getBeq,
                       setBeqValues)
  TARVIK_SERIES_MEMBER(double, Pdc_set, getPdcSetProfile, setPdcSet, getPdcSetAt, setPdcSetAt,
                       setAllPdcSet, getPdcSet, setPdcSetValues)
  TARVIK_SERIES_MEMBER(double, Qac_set, getQacSetProfile, setQacSet, getQacSetAt, setQacSetAt,
                       setAllQacSet, getQacSet, setQacSetValues)
  TARVIK_SERIES_MEMBER(double, Vac_set, getVacSetProfile, setVacSet, getVacSetAt, setVacSetAt,
                       setAllVacSet, getVacSet, setVacSetValues)
  TARVIK_SERIES_MEMBER(double, Vdc_set, getVdcSetProfile, setVdcSet, getVdcSetAt, setVdcSetAt,
                       setAllVdcSet, getVdcSet, setVdcSetValues)
  TARVIK_SERIES_MEMBER(double, tap_phase, getTapPhaseProfile, setTapPhase, getTapPhaseAt,
                       setTapPhaseAt, setAllTapPhase, getTapPhase, setTapPhaseValues)
  TARVIK_SERIES_MEMBER(double, tap_module, getTapModuleProfile, setTapModule, getTapModuleAt,
                       setTapModuleAt, setAllTapModule, getTapModule, setTapModuleValues)
  TARVIK_PROFILE_MEMBER(BranchControlModes, control_mode, getControlModeProfile, setControlMode,
                        getControlModeAt, setControlModeAt, setAllControlMode)

  // Every step takes the mode of a numeric code of the outside JSON format (unknown: Fixed).
  void setAllControlModeFromCode(uint64_t code);

  double getBeqMin() const { return beq_min; }
  void setBeqMin(double value) { beq_min = value; }
  double getBeqMax() const { return beq_max; }
  void setBeqMax(double value) { beq_max = value; }
  double getAlpha1() const { return alpha1; }
  void setAlpha1(double value) { alpha1 = value; }
  double getAlpha2() const { return alpha2; }
  void setAlpha2(double value) { alpha2 = value; }
  double getAlpha3() const { return alpha3; }
  void setAlpha3(double value) { alpha3 = value; }
  double getG0sw() const { return g0sw; }
  void setG0sw(double value) { g0sw = value; }
  double getK() const { return k; }
  void setK(double value) { k = value; }
  double getKDroop() const { return k_droop; }
  void setKDroop(double value) { k_droop = value; }

 private:
  void orient();

  Profile<double> beq;  // p.u., equivalent susceptance
  double beq_min;
  double beq_max;
  double alpha1;               // MW/MW², quadratic loss coefficient
  double alpha2;               // MW/MW, linear loss coefficient
  double alpha3;               // MW, constant losses
  double g0sw;                 // p.u., switching (no-load) conductance
  double k;                    // p.u./p.u., converter factor
  double k_droop;              // p.u./p.u., power/voltage droop slope
  Profile<double> Pdc_set;     // MW
  Profile<double> Qac_set;     // MVAr
  Profile<double> Vac_set;     // p.u.
  Profile<double> Vdc_set;     // p.u.
  Profile<double> tap_phase;   // rad
  Profile<double> tap_module;  // p.u.
  Profile<BranchControlModes> control_mode;
};

}  // namespace tarvik
