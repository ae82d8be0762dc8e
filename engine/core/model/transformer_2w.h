#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "model/series_reactance.h"

namespace tarvik {

// A two-winding transformer with fixed ratio: a series reactance with the nominal voltages of its
// two windings and a shunt (magnetising) admittance per sequence. Its ratio is not stored: the
// virtual taps derive it per step from the winding voltages and the nominal voltages of the end
// nodes.
class Transformer2W : public SeriesReactance, public ShuntAdmittances {
 public:
  // The nominal voltages of the windings.
  struct Voltages {
    double V_high = 10.0;  // kV
    double V_low = 10.0;   // kV
  };

  Transformer2W(BranchArgs args, const Voltages& voltages, const SeriesImpedances& impedances,
                const ShuntAdmittances& admittances);
  // An AC line turned into a transformer: the line's identity, every other value a default.
  Transformer2W(std::string uuid, std::string secondary_id, std::string name,
                uint64_t time_steps);
  // Model readers: windings of 10 kV, impedances and admittances 1e-20, the branch defaults.
  explicit Transformer2W(uint64_t time_steps);
  ~Transformer2W() override = default;

  static DeviceType getDeviceType() { return DeviceType::DeviceTypeTransformer2W; }
  std::vector<PropertyDescriptor> getProperties() override;

  // The high winding sits at the end whose node voltage is nearer to V_high, at the to end on a
  // tie; each tap is the winding voltage over the node voltage, 1 where either is 0.
  std::pair<double, double> getVirtualTapsFor(double vf, double vt) const override;

  // V_high := the higher, V_low := the lower nominal voltage of the end nodes at step 0.
  void setVHighFromNodes();
  void setVLowFromNodes();

  // r, x, g and b from test-sheet data on the system base: copper and iron losses in kW, no-load
  // current and short-circuit voltage in percent, Sbase in MVA, GR_hv1 the share of the
  // impedance on the high-voltage winding. The rated power is the rate at step 0.
  void fillDesignProperties(double Pcu, double Pfe, double I0, double Vsc, double Sbase,
                            double GR_hv1 = 0.5);

  double getVHigh() const { return V_high; }
  void setVHigh(double value) { V_high = value; }
  double getVLow() const { return V_low; }
  void setVLow(double value) { V_low = value; }

  // A magnetising admittance wholly at the from node, outside the ratio (PSS/E puts it at the
  // winding-1 bus), p.u. on the system base, in the positive and negative sequences. Part of the
  // branch, so it is in and out of service with it. The shunt g, b is split over both ends.
  double getMagnetizingG() const { return magnetizing_g; }
  void setMagnetizingG(double value) { magnetizing_g = value; }
  double getMagnetizingB() const { return magnetizing_b; }
  void setMagnetizingB(double value) { magnetizing_b = value; }

 protected:
  // Property rows of the limits of the controllable transformers.
  static void appendPhaseLimitRows(std::vector<PropertyDescriptor>& list, double* min, double* max);
  static void appendTapModuleLimitRows(std::vector<PropertyDescriptor>& list, double* min,
                                       double* max);

  double V_high;  // kV
  double V_low;   // kV
  double magnetizing_g = 0.0;  // p.u.
  double magnetizing_b = 0.0;  // p.u.
};

}  // namespace tarvik
