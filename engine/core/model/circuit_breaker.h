#pragma once

#include <utility>

#include "model/branch_device.h"

namespace tarvik {

// A switch between two connectivity nodes; `active` says per time step whether it is closed.
class CircuitBreaker : public BranchDevice {
 public:
  explicit CircuitBreaker(BranchArgs args) : BranchDevice(std::move(args)) {}
  // Model readers: closed at every step, no nodes, the branch defaults.
  explicit CircuitBreaker(uint64_t time_steps)
      : CircuitBreaker(BranchArgs{.time_steps = time_steps}) {}
  ~CircuitBreaker() override = default;

  static DeviceType getDeviceType() { return DeviceType::DeviceTypeCircuitBreaker; }
};

}  // namespace tarvik
