#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "model/branch_device.h"
#include "model/transformer_2w_full.h"

namespace tarvik {

class CalculationNode;
class ConnectivityNode;
struct Transformer3WArgs;

// A three-winding transformer as a star of three two-winding transformers around an internal star
// point. Not a branch itself: winding k runs from the star point (its from side) to terminal k
// (its to side), and compilation sees the windings as branches and the star point as a bus. The
// user gives the delta data, measured between terminal pairs, from which the windings' star
// values are computed.
class Transformer3W : public Device {
 public:
  using NodePtr = BranchDevice::NodePtr;
  using NodeProfile = BranchDevice::NodeProfile;
  using CnPtr = std::shared_ptr<ConnectivityNode>;
  using WindingPtr = std::shared_ptr<Transformer2WFull>;

  // Nominal voltages, kV.
  struct Voltages {
    double V1 = 10.0;      // terminal 1
    double V2 = 10.0;      // terminal 2
    double V3 = 10.0;      // terminal 3
    double Vcenter = 1.0;  // star point
  };
  // One value per pair of terminals, measured between terminals 1-2, 2-3 and 3-1.
  struct PairValues {
    double v12;
    double v23;
    double v31;
  };
  // The delta data, per pair of terminals: series resistance and reactance (p.u.), normal and
  // contingency ratings (MW).
  struct DeltaValues {
    PairValues r{BranchDevice::kTinyImpedance, BranchDevice::kTinyImpedance,
                 BranchDevice::kTinyImpedance};
    PairValues x{BranchDevice::kTinyImpedance, BranchDevice::kTinyImpedance,
                 BranchDevice::kTinyImpedance};
    PairValues rate{BranchDevice::kDefaultRate, BranchDevice::kDefaultRate,
                    BranchDevice::kDefaultRate};
    PairValues contingency_rate{BranchDevice::kDefaultRate, BranchDevice::kDefaultRate,
                                BranchDevice::kDefaultRate};
  };

  // The terminal nodes may be empty. The monitoring flags go to the windings.
  Transformer3W(Transformer3WArgs args, const Voltages& voltages, const DeltaValues& delta);
  // Model readers: no terminal nodes, terminals of 10 kV, a star point of 1 kV, delta values
  // 1e-20, rates 9999.
  explicit Transformer3W(uint64_t time_steps);
  ~Transformer3W() override = default;

  static DeviceType getDeviceType() { return DeviceType::DeviceTypeTransformer3W; }
  std::vector<PropertyDescriptor> getProperties() override;

  // The star values (w1, w2, w3) of delta values measured between terminals 1-2, 2-3 and 3-1:
  // w1 = a12 a31 / s, w2 = a12 a23 / s, w3 = a23 a31 / s with s the sum; 1e-20 each when s is
  // not positive.
  static std::array<double, 3> toStar(double a12, double a23, double a31);
  static std::array<double, 3> toStar(const PairValues& delta) {
    return toStar(delta.v12, delta.v23, delta.v31);
  }

  // The windings' r and x from the current delta data, and their high-side voltages from V1, V2,
  // V3. Nothing else of the windings changes.
  void updateWindings();

  // This device's own in-service state; the windings keep theirs, which compilation reads.
  TARVIK_SERIES_MEMBER(arma::uword, active, getActiveProfile, setActive, getActiveAt, setActiveAt,
                       setAllActive, getActive, setActiveValues)

  const WindingPtr& getWinding1() const { return windings[0]; }
  const WindingPtr& getWinding2() const { return windings[1]; }
  const WindingPtr& getWinding3() const { return windings[2]; }
  std::vector<WindingPtr> getWindings() const { return {windings.begin(), windings.end()}; }
  void setWinding1(const WindingPtr& winding) { windings[0] = winding; }
  void setWinding2(const WindingPtr& winding) { windings[1] = winding; }
  void setWinding3(const WindingPtr& winding) { windings[2] = winding; }

  // Winding k (1, 2 or 3); an empty winding fails with std::runtime_error naming it.
  Transformer2WFull& requireWinding(int k) const;

  // The star point. Setting either node re-points the from side of every winding to it.
  const NodePtr& getCentralNode() const { return central_node; }
  void setCentralNode(const NodePtr& node);
  const CnPtr& getCentralNodeCn() const { return central_node_cn; }
  void setCentralNodeCn(const CnPtr& node);

  // The terminals: the to-side nodes of the windings.
  NodeProfile& getCalcNode1() const { return requireWinding(1).getCalcNodeToProfile(); }
  NodeProfile& getCalcNode2() const { return requireWinding(2).getCalcNodeToProfile(); }
  NodeProfile& getCalcNode3() const { return requireWinding(3).getCalcNodeToProfile(); }
  void setCalcNode1(const NodeProfile& nodes) { requireWinding(1).setCalcNodeTo(nodes); }
  void setCalcNode2(const NodeProfile& nodes) { requireWinding(2).setCalcNodeTo(nodes); }
  void setCalcNode3(const NodeProfile& nodes) { requireWinding(3).setCalcNodeTo(nodes); }
  const CnPtr& getCn1() const { return requireWinding(1).getCnTo(); }
  const CnPtr& getCn2() const { return requireWinding(2).getCnTo(); }
  const CnPtr& getCn3() const { return requireWinding(3).getCnTo(); }
  void setCn1(const CnPtr& node) { requireWinding(1).setCnTo(node); }
  void setCn2(const CnPtr& node) { requireWinding(2).setCnTo(node); }
  void setCn3(const CnPtr& node) { requireWinding(3).setCnTo(node); }

  // For the topology processor: the to-side calculation node of each winding at step t becomes
  // the node the map holds for the winding's to-side connectivity node. Every look-up is done
  // before anything is written; a missing entry fails with std::out_of_range
  // "invalid map<K, T> key". Windings that are empty or have no to-side connectivity node are
  // left as they are; the star point is not changed.
  void setCalcNodesAt(uint64_t t, const BranchDevice::NodeMap& nodes);

  // The time axis of `active` and of each winding, then time_steps. Empty windings are skipped.
  void resample(const arma::uvec& indices);
  void resize(uint64_t n);

  const Voltages& getVoltages() const { return voltages; }
  const DeltaValues& getDeltaValues() const { return delta; }
  double getV1() const { return voltages.V1; }
  void setV1(double value) { voltages.V1 = value; }
  double getV2() const { return voltages.V2; }
  void setV2(double value) { voltages.V2 = value; }
  double getV3() const { return voltages.V3; }
  void setV3(double value) { voltages.V3 = value; }
  double getVcenter() const { return voltages.Vcenter; }
  void setVcenter(double value) { voltages.Vcenter = value; }
  double getR12() const { return delta.r.v12; }
  void setR12(double value) { delta.r.v12 = value; }
  double getR23() const { return delta.r.v23; }
  void setR23(double value) { delta.r.v23 = value; }
  double getR31() const { return delta.r.v31; }
  void setR31(double value) { delta.r.v31 = value; }
  double getX12() const { return delta.x.v12; }
  void setX12(double value) { delta.x.v12 = value; }
  double getX23() const { return delta.x.v23; }
  void setX23(double value) { delta.x.v23 = value; }
  double getX31() const { return delta.x.v31; }
  void setX31(double value) { delta.x.v31 = value; }
  double getRate12() const { return delta.rate.v12; }
  void setRate12(double value) { delta.rate.v12 = value; }
  double getRate23() const { return delta.rate.v23; }
  void setRate23(double value) { delta.rate.v23 = value; }
  double getRate31() const { return delta.rate.v31; }
  void setRate31(double value) { delta.rate.v31 = value; }
  double getContingencyRate12() const { return delta.contingency_rate.v12; }
  void setContingencyRate12(double value) { delta.contingency_rate.v12 = value; }
  double getContingencyRate23() const { return delta.contingency_rate.v23; }
  void setContingencyRate23(double value) { delta.contingency_rate.v23 = value; }
  double getContingencyRate31() const { return delta.contingency_rate.v31; }
  void setContingencyRate31(double value) { delta.contingency_rate.v31 = value; }

 private:
  Profile<arma::uword> active;     // 1 in operation, 0 out
  std::array<WindingPtr, 3> windings;  // star point -> terminal 1, 2, 3
  Voltages voltages;
  DeltaValues delta;
  NodePtr central_node;
  CnPtr central_node_cn;
};

// The identity, terminals, time steps, in-service state and the windings' monitoring flags of a
// three-winding transformer; terminal k is calc_nodes[k - 1] and cns[k - 1].
struct Transformer3WArgs {
  std::string uuid{};
  std::string secondary_id{};
  std::string name{};
  std::array<BranchDevice::NodePtr, 3> calc_nodes{};
  std::array<std::shared_ptr<ConnectivityNode>, 3> cns{};
  uint64_t time_steps = 1;
  arma::uword active_default = 1;
  arma::uword monitor_loading_default = 1;
  arma::uword monitor_contingency_default = 1;
};

}  // namespace tarvik
