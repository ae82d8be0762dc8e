#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "model/injection_device.h"

namespace tarvik {

// A switched shunt: an initial susceptance plus an increment per time step, the switchable
// capacitor blocks, a voltage band and whether it is voltage-controlled at each step.
class CapacitorBank : public InjectionDevice {
 public:
  // A number of parallel capacitors and the susceptance power of each at 1 p.u. voltage (MVAr).
  using AdmittanceBlock = std::pair<int32_t, double>;

  CapacitorBank(InjectionArgs args, double B_init);
  explicit CapacitorBank(uint64_t time_steps);
  ~CapacitorBank() override = default;

  static DeviceType getDeviceType() { return DeviceType::DeviceTypeCapacitorBank; }
  std::vector<PropertyDescriptor> getProperties() override;

  TARVIK_SERIES_MEMBER(double, admittance_increments, getAdmittanceIncrementsProfile,
                       setAdmittanceIncrements, getAdmittanceIncrementsAt,
                       setAdmittanceIncrementsAt, setAllAdmittanceIncrements,
                       getAdmittanceIncrements, setAdmittanceIncrementsValues)
  TARVIK_SERIES_MEMBER(arma::uword, controlled, getControlledProfile, setControlled,
                       getControlledAt, setControlledAt, setAllControlled, getControlled,
                       setControlledValues)

  double getBInit() const { return B_init; }
  void setBInit(double value) { B_init = value; }
  double getVLow() const { return v_low; }
  void setVLow(double value) { v_low = value; }
  double getVHigh() const { return v_high; }
  void setVHigh(double value) { v_high = value; }
  const std::vector<AdmittanceBlock>& getAdmittanceBlocks() const { return admittance_blocks; }
  void setAdmittanceBlocks(const std::vector<AdmittanceBlock>& blocks) {
    admittance_blocks = blocks;
  }
  void addAdmittanceBlock(int32_t count, double susceptance) {
    admittance_blocks.emplace_back(count, susceptance);
  }

  // The susceptance power at step t: B_init plus that step's increment (MVAr).
  double getBAt(uint64_t t) const { return B_init + admittance_increments.getAt(t); }

  TARVIK_TIME_AXIS(InjectionDevice, admittance_increments, controlled)

 private:
  double B_init;        // MVAr at 1 p.u.
  double v_low = 0.9;   // p.u.
  double v_high = 1.1;  // p.u.
  std::vector<AdmittanceBlock> admittance_blocks;
  Profile<double> admittance_increments;  // MVAr over B_init
  Profile<arma::uword> controlled;        // 1 when voltage-controlled
};

}  // namespace tarvik
