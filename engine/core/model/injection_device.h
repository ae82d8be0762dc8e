#pragma once

#include <map>
#include <memory>
#include <string>

#include "model/installable_device.h"
#include "model/profile_accessors.h"

namespace tarvik {

class CalculationNode;
class ConnectivityNode;
class DeviceTechnology;
struct InjectionArgs;

// A device connected to one node: loads, generators, batteries, capacitors and the like. It holds
// both views of its connection, the connectivity node of the node-breaker view and a calculation
// node per time step for the bus-branch view, its in-service state and the three coefficients of
// its cost curve a*P^2 + b*P + c per time step.
class InjectionDevice : public InstallableDevice {
 public:
  using NodeMap = std::map<std::string, std::shared_ptr<CalculationNode>>;

  // The cost coefficients are given to every step.
  InjectionDevice(InjectionArgs args, double cost_2, double cost_1, double cost_0);

  static DeviceType getDeviceType() { return DeviceType::DeviceTypeInjectionDevice; }

  TARVIK_PROFILE_MEMBER(std::shared_ptr<CalculationNode>, calc_node, getCalcNodeProfile,
                        setCalcNode, getCalcNodeAt, setCalcNodeAt, setAllCalcNode)
  TARVIK_SERIES_MEMBER(arma::uword, active, getActiveProfile, setActive, getActiveAt, setActiveAt,
                       setAllActive, getActive, setActiveValues)
  TARVIK_SERIES_MEMBER(double, cost_2, getCost2Profile, setCost2, getCost2At, setCost2At,
                       setAllCost2, getCost2, setCost2Values)
  TARVIK_SERIES_MEMBER(double, cost_1, getCost1Profile, setCost1, getCost1At, setCost1At,
                       setAllCost1, getCost1, setCost1Values)
  TARVIK_SERIES_MEMBER(double, cost_0, getCost0Profile, setCost0, getCost0At, setCost0At,
                       setAllCost0, getCost0, setCost0Values)

  const std::shared_ptr<ConnectivityNode>& getCn() const { return cn; }
  void setCn(const std::shared_ptr<ConnectivityNode>& value) { cn = value; }
  const std::shared_ptr<DeviceTechnology>& getDeviceTechnology() const { return device_technology; }
  void setDeviceTechnology(const std::shared_ptr<DeviceTechnology>& value) {
    device_technology = value;
  }

  // Stores at step t the calculation node that the connectivity node maps to. A device outside
  // the node-breaker view (no connectivity node) is left as it is; a connectivity node missing
  // from the map fails with std::out_of_range "invalid map<K, T> key".
  void assignCalculationNodeAt(uint64_t t, const NodeMap& nodes);

  bool isBusBranchReadyAt(uint64_t t) const { return calc_node.getAt(t) != nullptr; }
  bool isNodeBreakerReady() const { return cn != nullptr; }

  // The time axis: every profile is resampled (resized), then time_steps follows. Derived
  // classes call these first and then treat their own profiles.
  virtual void resample(const arma::uvec& indices);
  virtual void resize(uint64_t n);

 private:
  std::shared_ptr<ConnectivityNode> cn;
  Profile<std::shared_ptr<CalculationNode>> calc_node;
  Profile<arma::uword> active;  // 1 in service, 0 out
  Profile<double> cost_2;       // EUR/MWh^2
  Profile<double> cost_1;       // EUR/MWh
  Profile<double> cost_0;       // EUR
  std::shared_ptr<DeviceTechnology> device_technology;
};

// What every injection constructor starts with: identity, the node in both views (either may be
// empty), the time steps and the in-service state given to every step. Every member has an
// initialiser, so a designated initialiser may name only the members it sets.
struct InjectionArgs {
  std::string uuid{};
  std::string secondary_id{};
  std::string name{};
  std::shared_ptr<CalculationNode> calc_node{};
  std::shared_ptr<ConnectivityNode> cn{};
  uint64_t time_steps = 1;
  arma::uword active_default = 1;
};

}  // namespace tarvik
