#pragma once

#include <memory>
#include <string>
#include <vector>

#include "model/device.h"
#include "model/profile_accessors.h"

namespace tarvik {

class Area;
class Zone;

// The bus of the bus-branch view: injection devices and both ends of branch devices connect to it
// per time step, and a compiled numeric circuit turns it into one bus.
class CalculationNode : public Device {
 public:
  CalculationNode(std::string uuid, std::string secondary_id, std::string name, uint64_t time_steps,
                  arma::uword active_default, double nominal_voltage, bool dc, bool slack,
                  double vm_min, double vm_max, double va_min, double va_max, double latitude,
                  double longitude, std::shared_ptr<Area> area, std::shared_ptr<Zone> zone,
                  double va_set = 0.0);
  explicit CalculationNode(uint64_t time_steps);
  ~CalculationNode() override = default;

  static DeviceType getDeviceType() { return DeviceType::DeviceTypeCalculationNode; }
  std::vector<PropertyDescriptor> getProperties() override;

  TARVIK_SERIES_MEMBER(arma::uword, active, getActiveProfile, setActive, getActiveAt, setActiveAt,
                       setAllActive, getActive, setActiveValues)

  double getNominalVoltage() const { return nominal_voltage; }
  void setNominalVoltage(double value) { nominal_voltage = value; }
  bool getDc() const { return dc; }
  void setDc(bool value) { dc = value; }
  bool getSlack() const { return slack; }
  void setSlack(bool value) { slack = value; }
  double getVmMin() const { return vm_min; }
  void setVmMin(double value) { vm_min = value; }
  double getVmMax() const { return vm_max; }
  void setVmMax(double value) { vm_max = value; }
  double getVaMin() const { return va_min; }
  void setVaMin(double value) { va_min = value; }
  double getVaMax() const { return va_max; }
  void setVaMax(double value) { va_max = value; }
  double getVaSet() const { return va_set; }
  void setVaSet(double value) { va_set = value; }
  double getLatitude() const { return latitude; }
  void setLatitude(double value) { latitude = value; }
  double getLongitude() const { return longitude; }
  void setLongitude(double value) { longitude = value; }
  const std::shared_ptr<Area>& getArea() const { return area; }
  void setArea(const std::shared_ptr<Area>& value) { area = value; }
  const std::shared_ptr<Zone>& getZone() const { return zone; }
  void setZone(const std::shared_ptr<Zone>& value) { zone = value; }

  // The time axis: the active profile is resampled or resized, then time_steps follows.
  void resample(const arma::uvec& indices);
  void resize(uint64_t n);

 private:
  Profile<arma::uword> active;  // 1 in service, 0 out
  double nominal_voltage = 10.0;  // kV
  bool dc = false;
  bool slack = false;
  double vm_min = 0.9;   // p.u.
  double vm_max = 1.1;   // p.u.
  double va_min = -6.28;  // rad
  double va_max = 6.28;   // rad
  double va_set = 0.0;    // rad: the voltage angle a slack node holds
  double latitude = 0.0;   // deg
  double longitude = 0.0;  // deg
  std::shared_ptr<Area> area;
  std::shared_ptr<Zone> zone;
};

}  // namespace tarvik
