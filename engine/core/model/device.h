#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "model/enums.h"
#include "model/property_descriptor.h"

namespace tarvik {

struct GridChange;

// The base of every object of the grid model: its identity and the number of time steps that all
// of its profiles have.
class Device {
 public:
  // A uuid that is not exactly 32 characters long (the empty text included) is replaced by a
  // newly generated one.
  Device(std::string uuid, std::string secondary_id, std::string name, uint64_t time_steps);
  Device(const Device&) = default;
  Device(Device&&) = default;
  Device& operator=(const Device&) = default;
  Device& operator=(Device&&) = default;
  virtual ~Device() = default;

  static DeviceType getDeviceType() { return DeviceType::DeviceTypeDevice; }

  // The scalar properties of the object, base classes first; the targets point into this object.
  virtual std::vector<PropertyDescriptor> getProperties();

  // Offers a change of one property; true when the object took it. A plain device takes none.
  virtual bool applyChange(const GridChange& change);

  const std::string& getUuid() const { return uuid; }
  // Stores the text as given (the model files and importers restore stored identifiers). A change
  // of the uuid of an object that a grid holds is counted, so that grids check uuids afresh.
  void setUuid(const std::string& value);
  // Marks the object as held by a grid's list.
  void setHeld() { held = true; }
  // The number of uuid changes of held objects so far, over all grids.
  static uint64_t heldUuidChanges();
  const std::string& getSecondaryId() const { return secondary_id; }
  void setSecondaryId(const std::string& value) { secondary_id = value; }
  const std::string& getName() const { return name; }
  void setName(const std::string& value) { name = value; }
  const uint64_t& getTimeSteps() const { return time_steps; }
  // Changes the number only; the profiles keep their sizes (resize changes both).
  void setTimeSteps(const uint64_t& value) { time_steps = value; }

  // Fails with "different time steps when adding component :/" unless n (the length of a profile
  // given to this object) equals time_steps; the text names the object and both counts.
  void checkTimeSteps(uint64_t n) const;
  // The same for a component added to this object (a device added to a circuit), named too.
  void checkTimeSteps(const Device& component) const;

 protected:
  std::string uuid;
  std::string secondary_id;
  std::string name;
  uint64_t time_steps = 0;

 private:
  bool held = false;
};

}  // namespace tarvik
