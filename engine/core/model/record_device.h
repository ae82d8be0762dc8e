#pragma once

#include <memory>
#include <string>
#include <utility>

#include "model/device.h"

namespace tarvik {

// The base of the model's plain records (the regional units, areas and zones, technology labels,
// substations): a device that is its identity and reports Kind as its type. The model readers
// build one from its time steps alone.
template <DeviceType Kind>
class RecordDevice : public Device {
 public:
  RecordDevice(std::string uuid, std::string secondary_id, std::string name, uint64_t time_steps)
      : Device(std::move(uuid), std::move(secondary_id), std::move(name), time_steps) {}
  explicit RecordDevice(uint64_t time_steps) : RecordDevice("", "", "", time_steps) {}

  static DeviceType getDeviceType() { return Kind; }
};

// A record that other records gather around (a set of contingencies, of investments), with a
// free-text category that no analysis reads.
template <DeviceType Kind>
class GroupDevice : public RecordDevice<Kind> {
 public:
  GroupDevice(std::string uuid, std::string secondary_id, std::string name, uint64_t time_steps,
              std::string category)
      : RecordDevice<Kind>(std::move(uuid), std::move(secondary_id), std::move(name),
                           time_steps),
        category(std::move(category)) {}
  explicit GroupDevice(uint64_t time_steps) : GroupDevice("", "", "", time_steps, "") {}

  const std::string& getCategory() const { return category; }
  void setCategory(const std::string& value) { category = value; }

 private:
  std::string category;
};

}  // namespace tarvik

// The two accessors of a record's link `member` to a record of class T (empty when there is
// none), under the names given: get() and set(record). Use it in the public section.
#define TARVIK_LINK_MEMBER(T, member, get, set)                \
  const std::shared_ptr<T>& get() const { return member; }     \
  void set(const std::shared_ptr<T>& value) { member = value; }
