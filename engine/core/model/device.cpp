#include "model/device.h"

#include <atomic>
#include <stdexcept>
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
std::atomic<uint64_t> held_uuid_changes{0};
}

void Device::setUuid(const std::string& value) {
  if (held && value != uuid) held_uuid_changes.fetch_add(1, std::memory_order_relaxed);
  uuid = value;
}

uint64_t Device::heldUuidChanges() { return held_uuid_changes.load(std::memory_order_relaxed); }

void Device::checkTimeSteps(uint64_t n) const {
  if (n != time_steps) throw std::runtime_error("different time steps when adding component :/");
}

}  // namespace tarvik
