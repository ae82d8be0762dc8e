#pragma once

#include <memory>
#include <string>
#include <vector>

#include "model/record_device.h"

namespace tarvik {

class Area;
class Zone;
class Country;
class Community;
class Region;
class Municipality;

// A substation, placed in the regional records. Its links are independent of each other: nothing
// checks that its zone lies in its area or its municipality in its region.
class Substation : public RecordDevice<DeviceType::DeviceTypeSubstation> {
 public:
  using RecordDevice::RecordDevice;

  std::vector<PropertyDescriptor> getProperties() override;

  TARVIK_LINK_MEMBER(Area, area, getArea, setArea)
  TARVIK_LINK_MEMBER(Zone, zone, getZone, setZone)
  TARVIK_LINK_MEMBER(Country, country, getCountry, setCountry)
  TARVIK_LINK_MEMBER(Community, community, getCommunity, setCommunity)
  TARVIK_LINK_MEMBER(Region, region, getRegion, setRegion)
  TARVIK_LINK_MEMBER(Municipality, municipality, getMunicipality, setMunicipality)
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
