#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "model/device.h"

namespace tarvik {

class Area;
class Zone;
class Country;
class Community;
class Region;
class Municipality;

// A substation, placed in the regional records. Its links are independent of each other: nothing
// checks that its zone lies in its area or its municipality in its region.
class Substation : public Device {
 public:
  Substation(std::string uuid, std::string secondary_id, std::string name, uint64_t time_steps)
      : Device(std::move(uuid), std::move(secondary_id), std::move(name), time_steps) {}
  explicit Substation(uint64_t time_steps) : Substation("", "", "", time_steps) {}
  ~Substation() override = default;

  static DeviceType getDeviceType() { return DeviceType::DeviceTypeSubstation; }
  std::vector<PropertyDescriptor> getProperties() override;

  const std::shared_ptr<Area>& getArea() const { return area; }
  void setArea(const std::shared_ptr<Area>& value) { area = value; }
  const std::shared_ptr<Zone>& getZone() const { return zone; }
  void setZone(const std::shared_ptr<Zone>& value) { zone = value; }
  const std::shared_ptr<Country>& getCountry() const { return country; }
  void setCountry(const std::shared_ptr<Country>& value) { country = value; }
  const std::shared_ptr<Community>& getCommunity() const { return community; }
  void setCommunity(const std::shared_ptr<Community>& value) { community = value; }
  const std::shared_ptr<Region>& getRegion() const { return region; }
  void setRegion(const std::shared_ptr<Region>& value) { region = value; }
  const std::shared_ptr<Municipality>& getMunicipality() const { return municipality; }
  void setMunicipality(const std::shared_ptr<Municipality>& value) { municipality = value; }
  const std::string& getAddress() const { return address; }
  void setAddress(const std::string& value) { address = value; }
  double getLatitude() const { return latitude; }
  void setLatitude(double value) { latitude = value; }
  double getLongitude() const { return longitude; }
  void setLongitude(double value) { longitude = value; }

 private:
  std::shared_ptr<Area> area;
  std::shared_ptr<Zone> zone;
  std::shared_ptr<Country> country;
  std::shared_ptr<Community> community;
  std::shared_ptr<Region> region;
  std::shared_ptr<Municipality> municipality;
  std::string address;
  double latitude = 0.0;   // deg
  double longitude = 0.0;  // deg
};

}  // namespace tarvik
