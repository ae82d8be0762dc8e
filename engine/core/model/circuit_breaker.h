#pragma once

#include <memory>
#include <string>
#include <utility>

#include "model/branch_device.h"

namespace tarvik {

// A switch between two connectivity nodes; `active` says per time step whether it is closed.
class CircuitBreaker : public BranchDevice {
 public:
  CircuitBreaker(std::string uuid, std::string secondary_id, std::string name,
                 const NodePtr& calc_node_from, const NodePtr& calc_node_to,
                 std::shared_ptr<ConnectivityNode> cn_from, std::shared_ptr<ConnectivityNode> cn_to,
                 uint64_t time_steps, arma::uword active_default, double rate,
                 double contingency_rate, arma::uword monitor_loading_default,
                 arma::uword monitor_contingency_default)
      : BranchDevice(std::move(uuid), std::move(secondary_id), std::move(name), calc_node_from,
                     calc_node_to, std::move(cn_from), std::move(cn_to), time_steps,
                     active_default, rate, contingency_rate, monitor_loading_default,
                     monitor_contingency_default, GroundedStar, GroundedStar) {}
  // Model readers: closed at every step, no nodes, the branch defaults.
  explicit CircuitBreaker(uint64_t time_steps)
      : CircuitBreaker("", "", "", nullptr, nullptr, nullptr, nullptr, time_steps, 1, kDefaultRate,
                       kDefaultRate, 1, 1) {}
  ~CircuitBreaker() override = default;

  static DeviceType getDeviceType() { return DeviceTypeCircuitBreaker; }
};

}  // namespace tarvik
