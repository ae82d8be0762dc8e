#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "model/dc_line.h"

namespace tarvik {

class Transformer2W;

// A line of the AC grid: a DC line (whose r is the positive-sequence resistance per step) with
// the series reactances and shunt susceptances of the three sequences and the zero- and
// negative-sequence resistances.
class AcLine : public DcLine {
 public:
  // The line's own values (p.u. on the system base but length and alpha), by default those of the
  // model readers.
  struct Values {
    double length = 0.0;  // km
    double r = kTinyImpedance;
    double x = kTinyImpedance;
    double b = kTinyImpedance;
    double r0 = 0.0;
    double x0 = kTinyImpedance;
    double b0 = kTinyImpedance;
    double r2 = kTinyImpedance;
    double x2 = kTinyImpedance;
    double b2 = kTinyImpedance;
    double alpha = 0.0;  // 1/K
  };

  AcLine(BranchArgs args, const Values& values);
  // Model readers: the DcLine defaults, r0 0 and every other impedance 1e-20.
  explicit AcLine(uint64_t time_steps);
  ~AcLine() override = default;

  static DeviceType getDeviceType() { return DeviceType::DeviceTypeAcLine; }
  std::vector<PropertyDescriptor> getProperties() override;

  // The transformer that replaces a line between nodes of very different nominal voltages: every
  // value of the line that a transformer has (identity, build status and costs, nodes, every
  // branch profile, phase connections, trace, the sequence impedances with r at step 0), with the
  // winding voltages of the end nodes at step 0.
  std::shared_ptr<Transformer2W> toTransformer2W() const;

  // A per-unit pi (as PSS/E defines its branches): no ratio between nodes of different nominal
  // voltages, so no virtual taps and no conversion to a transformer. Off for lines built through
  // the API, which take the ratio Vf/Vt of their nodes.
  bool getPerUnitPi() const { return per_unit_pi; }
  void setPerUnitPi(bool value) { per_unit_pi = value; }
  std::pair<double, double> getVirtualTapsFor(double vf, double vt) const override;

  double getX() const { return x; }
  void setX(double value) { x = value; }
  double getB() const { return b; }
  void setB(double value) { b = value; }
  double getR0() const { return r0; }
  void setR0(double value) { r0 = value; }
  double getX0() const { return x0; }
  void setX0(double value) { x0 = value; }
  double getB0() const { return b0; }
  void setB0(double value) { b0 = value; }
  double getR2() const { return r2; }
  void setR2(double value) { r2 = value; }
  double getX2() const { return x2; }
  void setX2(double value) { x2 = value; }
  double getB2() const { return b2; }
  void setB2(double value) { b2 = value; }

 private:
  // p.u.
  double x;
  double b;
  double r0;
  double x0;
  double b0;
  double r2;
  double x2;
  double b2;
  bool per_unit_pi = false;
};

}  // namespace tarvik
