#pragma once

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "model/installable_device.h"
#include "model/location.h"
#include "model/profile_accessors.h"

namespace tarvik {

class CalculationNode;
class ConnectivityNode;
struct BranchArgs;

// The base of every device connected between two nodes: both ends in the node-breaker view
// (connectivity nodes) and in the bus-branch view (a calculation node per end and time step), the
// in-service state, ratings, monitoring flags and overload cost per step, the phase connection of
// each end and the geographic trace. The only device that accepts grid changes.
class BranchDevice : public InstallableDevice {
 public:
  using NodePtr = std::shared_ptr<CalculationNode>;
  using NodeProfile = Profile<NodePtr>;
  // Calculation node of each connectivity node (by uuid), as the topology processor finds them.
  using NodeMap = std::map<std::string, NodePtr>;

  explicit BranchDevice(BranchArgs args);

  // Defaults shared by the constructors of every branch kind.
  static constexpr double kDefaultRate = 9999.0;  // MW, normal and contingency
  // Impedances and admittances are never exactly 0, which would divide by zero downstream.
  static constexpr double kTinyImpedance = 1e-20;  // p.u.
  static constexpr double kTapLimit = 6.28;  // limits of tap module (p.u.) and phase (rad)

  static DeviceType getDeviceType() { return DeviceType::DeviceTypeBranchDevice; }

  std::vector<PropertyDescriptor> getProperties() override;

  // Sets `active` over the change's span when the change names this device; false otherwise.
  // The value must be an unsigned integer and the span must lie within the profile; both are
  // checked before anything is written.
  bool applyChange(const GridChange& change) override;

  // (from-side tap, to-side tap) at step t: 1 and Vf/Vt when the nominal voltages of the two end
  // nodes differ and are both positive, else (1, 1). Both nodes must be set at t.
  std::pair<double, double> getVirtualTaps(uint64_t t) const;
  // The same from the nominal voltages vf and vt of the end nodes.
  virtual std::pair<double, double> getVirtualTapsFor(double vf, double vt) const;

  // The time axis: every profile is resampled or resized, then time_steps follows. Derived classes
  // call these first and then treat their own profiles.
  virtual void resample(const arma::uvec& indices);
  virtual void resize(uint64_t n);

  TARVIK_PROFILE_MEMBER(NodePtr, calc_node_from, getCalcNodeFromProfile, setCalcNodeFrom,
                        getCalcNodeFromAt, setCalcNodeFromAt, setAllCalcNodeFrom)
  TARVIK_PROFILE_MEMBER(NodePtr, calc_node_to, getCalcNodeToProfile, setCalcNodeTo, getCalcNodeToAt,
                        setCalcNodeToAt, setAllCalcNodeTo)
  TARVIK_SERIES_MEMBER(arma::uword, active, getActiveProfile, setActive, getActiveAt, setActiveAt,
                       setAllActive, getActive, setActiveValues)
  TARVIK_SERIES_MEMBER(double, rates, getRatesProfile, setRates, getRatesAt, setRatesAt,
                       setAllRates, getRates, setRatesValues)
  TARVIK_SERIES_MEMBER(double, contingency_rates, getContingencyratesProfile, setContingencyrates,
                       getContingencyratesAt, setContingencyratesAt, setAllContingencyrates,
                       getContingencyrates, setContingencyratesValues)
  TARVIK_SERIES_MEMBER(arma::uword, monitor_loading, getMonitorloadingProfile, setMonitorloading,
                       getMonitorloadingAt, setMonitorloadingAt, setAllMonitorloading,
                       getMonitorloading, setMonitorloadingValues)
  TARVIK_SERIES_MEMBER(arma::uword, contingency_enabled, getContingencyenabledProfile,
                       setContingencyenabled, getContingencyenabledAt, setContingencyenabledAt,
                       setAllContingencyenabled, getContingencyenabled, setContingencyenabledValues)
  TARVIK_SERIES_MEMBER(double, overload_cost, getOverloadCostProfile, setOverloadCost,
                       getOverloadCostAt, setOverloadCostAt, setAllOverloadCost, getOverloadCost,
                       setOverloadCostValues)

  // Writes the calculation node of both ends at step t from the nodes of cn_from and cn_to.
  // A branch without a connectivity node at either end is left unchanged. Both look-ups are done
  // before anything is written: a connectivity node missing from the map fails with
  // std::out_of_range "invalid map<K, T> key".
  void setCalcNodesAt(uint64_t t, const NodeMap& nodes);

  const std::shared_ptr<ConnectivityNode>& getCnFrom() const { return cn_from; }
  void setCnFrom(const std::shared_ptr<ConnectivityNode>& node) { cn_from = node; }
  const std::shared_ptr<ConnectivityNode>& getCnTo() const { return cn_to; }
  void setCnTo(const std::shared_ptr<ConnectivityNode>& node) { cn_to = node; }

  PhasesConnection getPhaseConnectionFrom() const { return phase_connection_from; }
  void setPhaseConnectionFrom(PhasesConnection value) { phase_connection_from = value; }
  PhasesConnection getPhaseConnectionTo() const { return phase_connection_to; }
  void setPhaseConnectionTo(PhasesConnection value) { phase_connection_to = value; }

  const LocationTrace::Points& getLocations() const { return locations.getPoints(); }
  void setLocations(const std::vector<Location>& points) { locations.assign(points); }
  void AddLocation(const Location& point) { locations.add(point); }

  bool isBusBranchReadyAt(uint64_t t) const;
  bool isNodeBreakerReady() const { return cn_from && cn_to; }

  // contingency_rates := factor x rates, step by step.
  void setContingencyRatesFromFactor(double factor);

  // The larger nominal voltage (kV) of the two end nodes at step 0.
  double getMaxNominalVoltage() const;

  // True when both end nodes are set at step 0 with positive nominal voltages and the lower is
  // less than (1 - tolerance) times the higher one.
  bool needsTransformer(double tolerance) const;

 protected:
  // The calculation nodes of both ends at step t; a missing one fails with std::invalid_argument
  // naming the device, so no caller ever reads through it.
  std::pair<const CalculationNode&, const CalculationNode&> requireNodesAt(uint64_t t) const;

  std::shared_ptr<ConnectivityNode> cn_from;
  std::shared_ptr<ConnectivityNode> cn_to;
  NodeProfile calc_node_from;
  NodeProfile calc_node_to;
  Profile<arma::uword> active;               // 1 in operation, 0 out
  Profile<double> rates;                     // MW, normal operation
  Profile<double> contingency_rates;         // MW, contingency operation
  Profile<arma::uword> monitor_loading;      // 1: loading monitored at the step
  Profile<arma::uword> contingency_enabled;  // 1: contingency loading monitored at the step
  LocationTrace locations;
  PhasesConnection phase_connection_from = PhasesConnection::GroundedStar;
  PhasesConnection phase_connection_to = PhasesConnection::GroundedStar;
  Profile<double> overload_cost;  // €/MWh
};

// What every branch constructor starts with: identity, both ends in both views (either pair may
// be empty), the time steps, the in-service state, ratings and monitoring flags given to every
// step, and the phase connection of each end. Every member has an initialiser, so a designated
// initialiser may name only the members it sets.
struct BranchArgs {
  std::string uuid{};
  std::string secondary_id{};
  std::string name{};
  BranchDevice::NodePtr calc_node_from{};
  BranchDevice::NodePtr calc_node_to{};
  std::shared_ptr<ConnectivityNode> cn_from{};
  std::shared_ptr<ConnectivityNode> cn_to{};
  uint64_t time_steps = 1;
  arma::uword active_default = 1;
  double rate = BranchDevice::kDefaultRate;              // MW
  double contingency_rate = BranchDevice::kDefaultRate;  // MW
  arma::uword monitor_loading_default = 1;
  arma::uword monitor_contingency_default = 1;
  PhasesConnection phase_connection_from = PhasesConnection::GroundedStar;
  PhasesConnection phase_connection_to = PhasesConnection::GroundedStar;
};

}  // namespace tarvik
