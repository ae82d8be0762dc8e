#pragma once

#include <memory>
#include <string>
#include <vector>

#include "model/generator.h"

namespace tarvik {

// A generator with an energy store: its capacity, state-of-charge range and efficiencies.
class Battery : public Generator {
 public:
  // The battery's own values stand between Qmax and controllable_default, and the efficiencies
  // between Q and the costs; the sequence impedances are 1e-20 and the unit is dispatchable.
  // The storage's own values; by default those of the model readers.
  struct Values {
    double nominal_energy = 9999.0;     // MWh
    double soc_min = 0.0;               // p.u. of nominal_energy
    double soc_max = 1.0;               // p.u. of nominal_energy
    double charge_efficiency = 1.0;     // p.u.
    double discharge_efficiency = 1.0;  // p.u.
  };

  // The unit's values as a generator's; its sequence impedances are 1e-20.
  Battery(InjectionArgs args, const Generator::Values& unit, const Values& storage);
  explicit Battery(uint64_t time_steps);
  ~Battery() override = default;

  static DeviceType getDeviceType() { return DeviceType::DeviceTypeBattery; }
  std::vector<PropertyDescriptor> getProperties() override;

  double getNominalEnergy() const { return nominal_energy; }
  void setNominalEnergy(double value) { nominal_energy = value; }
  double getSocMin() const { return soc_min; }
  void setSocMin(double value) { soc_min = value; }
  double getSocMax() const { return soc_max; }
  void setSocMax(double value) { soc_max = value; }
  double getChargeEfficiency() const { return charge_efficiency; }
  void setChargeEfficiency(double value) { charge_efficiency = value; }
  double getDischargeEfficiency() const { return discharge_efficiency; }
  void setDischargeEfficiency(double value) { discharge_efficiency = value; }

 private:
  double nominal_energy;        // MWh
  double soc_min;               // p.u. of nominal_energy
  double soc_max;               // p.u. of nominal_energy
  double charge_efficiency;     // p.u.
  double discharge_efficiency;  // p.u.
};

}  // namespace tarvik
