#pragma once

#include <memory>
#include <string>
#include <vector>

#include "model/load.h"

namespace tarvik {

// A load fed through power electronics, with its range of nominal current.
class PowerElectronicsInjection : public Load {
 public:
  // The range comes minimum first.
  PowerElectronicsInjection(InjectionArgs args, double P, double Q, double IP, double IQ,
                            double YP, double YQ, double Imin, double Imax);
  explicit PowerElectronicsInjection(uint64_t time_steps);
  ~PowerElectronicsInjection() override = default;

  static DeviceType getDeviceType() { return DeviceType::DeviceTypePowerElectronicsInjection; }
  std::vector<PropertyDescriptor> getProperties() override;

  double getImax() const { return Imax; }
  void setImax(double value) { Imax = value; }
  double getImin() const { return Imin; }
  void setImin(double value) { Imin = value; }

 private:
  double Imax = 0.0;  // kA
  double Imin = 0.0;  // kA
};

}  // namespace tarvik
