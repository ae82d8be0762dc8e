#pragma once

#include <memory>
#include <string>
#include <vector>

#include "model/branch_device.h"

namespace tarvik {

// A line of the DC grid: its series resistance per time step, with the reference resistance at
// 20 ºC, the thermal coefficient of the conductor and the length.
class DcLine : public BranchDevice {
 public:
  // The line's own values, by default those of the model readers.
  struct Values {
    double length = 0.0;        // km
    double r = kTinyImpedance;  // p.u., at every step and as r_base
    double alpha = 0.0;         // 1/K
  };

  DcLine(BranchArgs args, const Values& values);
  // Model readers: no nodes, length 0, r 1e-20, alpha 0, the branch defaults otherwise.
  explicit DcLine(uint64_t time_steps);
  ~DcLine() override = default;

  static DeviceType getDeviceType() { return DeviceType::DeviceTypeDcLine; }
  std::vector<PropertyDescriptor> getProperties() override;
  TARVIK_TIME_AXIS(BranchDevice, r)

  TARVIK_SERIES_MEMBER(double, r, getRProfile, setR, getRAt, setRAt, setAllR, getR, setRValues)

  double getRBase() const { return r_base; }
  void setRBase(double value) { r_base = value; }
  double getAlpha() const { return alpha; }
  void setAlpha(double value) { alpha = value; }
  double getLength() const { return length; }
  void setLength(double value) { length = value; }

 protected:
  Profile<double> r;  // p.u., the value the compilation uses
  // p.u. at 20 ºC; kept with the model, r is never derived from it by the engine
  double r_base = 1e-20;
  double alpha = 0.0;   // 1/K
  double length = 0.0;  // km
};

}  // namespace tarvik
