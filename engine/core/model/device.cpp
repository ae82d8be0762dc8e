#include "model/device.h"

#include <atomic>
#include <stdexcept>
#include <string>
#include <utility>

#include "common/uuid.h"

namespace tarvik {

Device::Device(std::string uuid, std::string secondary_id, std::string name, uint64_t time_steps)
    : uuid(uuid.size() == 32 ? std::move(uuid) : generateUuid()),
      secondary_id(std::move(secondary_id)),
      name(std::move(name)),
      time_steps(time_steps) {}

std::vector<PropertyDescriptor> Device::getProperties() {
  std::vector<PropertyDescriptor> list;
  list.emplace_back(&uuid, "uuid", "uuid", "", "unique identifier");
  list.emplace_back(&secondary_id, "secondary_id", "secondary_id", "",
                    "secondary identifier for external compatibility");
  list.emplace_back(&name, "name", "name", "", "device name");
  list.emplace_back(&time_steps, "time_steps", "time_steps", "", "number of time steps");
  return list;
}

bool Device::applyChange(const GridChange&) { return false; }

namespace {
// Process-wide on purpose: a held device does not know which containers hold it, so a uuid change
// of any held device makes every container look its indices over again. No result reads it.
std::atomic<uint64_t> held_uuid_changes{0};
}

void Device::setUuid(const std::string& value) {
  if (held && value != uuid) held_uuid_changes.fetch_add(1, std::memory_order_relaxed);
  uuid = value;
}

uint64_t Device::heldUuidChanges() { return held_uuid_changes.load(std::memory_order_relaxed); }

namespace {

constexpr const char* kDifferentTimeSteps = "different time steps when adding component :/";

// 'name', or the uuid of an object without a name.
std::string described(const Device& device) {
  return device.getName().empty() ? "uuid " + device.getUuid() : "'" + device.getName() + "'";
}

}  // namespace

void Device::checkTimeSteps(uint64_t n) const {
  if (n == time_steps) return;
  throw std::runtime_error(std::string(kDifferentTimeSteps) + " (" + std::to_string(n) + " values given to " +
                           described(*this) + ", which has " + std::to_string(time_steps) + " time steps)");
}

void Device::checkTimeSteps(const Device& component) const {
  if (component.time_steps == time_steps) return;
  throw std::runtime_error(std::string(kDifferentTimeSteps) + " (" + described(component) + " has " +
                           std::to_string(component.time_steps) + " time steps, " + described(*this) + " has " +
                           std::to_string(time_steps) + ")");
}

}  // namespace tarvik
