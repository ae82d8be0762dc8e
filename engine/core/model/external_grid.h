#pragma once

#include <memory>
#include <string>

#include "model/load.h"

namespace tarvik {

// A load that also carries the voltage set points of the grid behind it, per time step.
class ExternalGrid : public Load {
 public:
  ExternalGrid(InjectionArgs args, double P, double Q, double IP, double IQ, double YP, double YQ,
               double Vm, double Va);
  explicit ExternalGrid(uint64_t time_steps);
  ~ExternalGrid() override = default;

  static DeviceType getDeviceType() { return DeviceType::DeviceTypeExternalGrid; }

  TARVIK_SERIES_MEMBER(double, Vm, getVmProfile, setVm, getVmAt, setVmAt, setAllVm, getVm,
                       setVmValues)
  TARVIK_SERIES_MEMBER(double, Va, getVaProfile, setVa, getVaAt, setVaAt, setAllVa, getVa,
                       setVaValues)

  TARVIK_TIME_AXIS(Load, Vm, Va)

 private:
  Profile<double> Vm;  // p.u.
  Profile<double> Va;  // rad
};

}  // namespace tarvik
