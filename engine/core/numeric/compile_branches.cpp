// Branch rows of a compiled step: every line, transformer, winding, series reactance, converter
// and UPFC, in the fixed family order of the branch block. Impedances and admittances are taken
// per unit as stored; set points of power are divided by Sbase (Pfset = P / Sbase), voltage set
// points are per unit already. A transformer's virtual taps are vf = V_winding_f / Vnom_f and
// vt = V_winding_t / Vnom_t (1 where either is 0); the tap module and phase shift (rad) act at the
// from end. Rates stay in MVA.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "model/ac_dc_converter.h"
#include "model/ac_line.h"
#include "model/calculation_node.h"
#include "model/dc_line.h"
#include "model/hybrid_circuit.h"
#include "model/series_reactance.h"
#include "model/transformer_2w.h"
#include "model/transformer_2w_full.h"
#include "model/transformer_2w_phase_shifter.h"
#include "model/transformer_2w_voltage_regulator.h"
#include "model/upfc.h"
#include "numeric/circuit_compiler.h"
#include "numeric/sparse_assembly.h"

namespace tarvik {

namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();
constexpr const char* kRatingRange = "a finite rating in MVA of at least 0";

// The tap-module range of a standard tap changer, p.u.: a phase shifter's module is fixed, and its
// limits are these.
constexpr double kStandardTapModuleMin = 0.9;
constexpr double kStandardTapModuleMax = 1.1;

// The positive, zero and negative sequence impedances and admittances of a branch, p.u.; what a
// device does not have stays 0.
struct Impedances {
  double r = 0, x = 0, g = 0, b = 0;
  double r0 = 0, x0 = 0, g0 = 0, b0 = 0;
  double r2 = 0, x2 = 0, g2 = 0, b2 = 0;
};

template <typename Device>
Impedances impedancesOf(const Device& d, uint64_t t) {
  Impedances z;
  // Lines carry their resistance as a profile; the other branches as a scalar.
  if constexpr (requires { d.getRAt(t); })
    z.r = d.getRAt(t);
  else
    z.r = d.getR();
  if constexpr (requires { d.getX(); }) {
    z.x = d.getX();
    z.r0 = d.getR0();
    z.x0 = d.getX0();
    z.r2 = d.getR2();
    z.x2 = d.getX2();
  }
  if constexpr (requires { d.getB(); }) {
    z.b = d.getB();
    z.b0 = d.getB0();
    z.b2 = d.getB2();
  }
  if constexpr (requires { d.getG(); }) {
    z.g = d.getG();
    z.g0 = d.getG0();
    z.g2 = d.getG2();
  }
  return z;
}

// Writes the branch rows one after the other and builds the incidence matrices at the end, in
// compressed-column form.
class BranchWriter {
 public:
  // Writes from row `first` on.
  BranchWriter(const HybridCircuit& circuit, const BusIndexMap& bus_index_map, NumericCircuit& nc, uint64_t t,
               arma::uword first)
      : nodes_(circuit.getCalculationNodes()),
        bus_index_map_(bus_index_map),
        Vnom_(nc.bus_data.Vnom),
        br_(nc.branch_data),
        Sbase_(nc.Sbase),
        t_(t),
        next_(first) {}

  // The columns every branch has, for the next row; returns its position. The phase connections
  // are the device's unless the family fixes them.
  template <typename Device>
  arma::uword add(const Device& d, DeviceType type, const char* prefix) {
    const CalculationNode* from_node = d.getCalcNodeFromProfile().getAt(t_).get();
    const CalculationNode* to_node = d.getCalcNodeToProfile().getAt(t_).get();
    if (!from_node || !to_node)
      throw std::runtime_error(std::string(prefix) + d.getUuid() + " is not bus-branch ready :(");
    const uint64_t f = busIndexOfLink(bus_index_map_, *from_node, prefix, d.getName(), d.getUuid(), "calc_node_from");
    const uint64_t to = busIndexOfLink(bus_index_map_, *to_node, prefix, d.getName(), d.getUuid(), "calc_node_to");
    const arma::uword i = next_++;
    if (i >= br_.nelm) throw std::logic_error("More branches than the branch block was sized for");
    br_.original_indices[i] = i;
    br_.names[i] = d.getName();
    br_.uuids[i] = d.getUuid();
    br_.device_types[i] = type;
    br_.active[i] = d.getActiveAt(t_);
    br_.monitored[i] = d.getMonitorloadingAt(t_);
    br_.contingency_enabled[i] = d.getContingencyenabledAt(t_);
    br_.rates[i] = d.getRatesAt(t_);
    br_.contingency_rates[i] = d.getContingencyratesAt(t_);
    // A loading is the flow over the rating: a negative rating turns an overload into a negative
    // loading, a non-finite one hides it. 0 stands for no rating given.
    if (!(br_.rates[i] >= 0.0 && br_.rates[i] < kInfinity))
      throwBadInput(br_.rates[i], prefix, d.getName(), d.getUuid(), "rates", kRatingRange);
    if (!(br_.contingency_rates[i] >= 0.0 && br_.contingency_rates[i] < kInfinity))
      throwBadInput(br_.contingency_rates[i], prefix, d.getName(), d.getUuid(), "contingency_rates", kRatingRange);
    br_.overload_cost[i] = d.getOverloadCostAt(t_);
    const auto [vtap_f, vtap_t] = d.getVirtualTapsFor(nominalVoltage(from_node, f), nominalVoltage(to_node, to));
    // The taps scale the branch admittance; one of another sign would reverse the branch quietly.
    if (!(vtap_f > 0.0 && vtap_f < kInfinity) || !(vtap_t > 0.0 && vtap_t < kInfinity))
      throwBadInput(vtap_f > 0.0 && vtap_f < kInfinity ? vtap_t : vtap_f, prefix, d.getName(), d.getUuid(),
                    "virtual tap (winding voltage over bus nominal voltage)", "a finite ratio above 0");
    br_.vtap_f[i] = vtap_f;
    br_.vtap_t[i] = vtap_t;
    br_.connection_from[i] = d.getPhaseConnectionFrom();
    br_.connection_to[i] = d.getPhaseConnectionTo();
    const Impedances z = impedancesOf(d, t_);
    if (!std::isfinite(z.r) || !std::isfinite(z.x) || !std::isfinite(z.g) || !std::isfinite(z.b)) {
      for (const auto& [value, property] : {std::pair{z.r, "r"}, {z.x, "x"}, {z.g, "g"}, {z.b, "b"}})
        requireFiniteInput(value, prefix, d.getName(), d.getUuid(), property);
    }
    br_.r[i] = z.r, br_.x[i] = z.x, br_.g[i] = z.g, br_.b[i] = z.b;
    br_.r0[i] = z.r0, br_.x0[i] = z.x0, br_.g0[i] = z.g0, br_.b0[i] = z.b0;
    br_.r2[i] = z.r2, br_.x2[i] = z.x2, br_.g2[i] = z.g2, br_.b2[i] = z.b2;
    if constexpr (requires { d.getMagnetizingG(); }) {
      br_.gm[i] = d.getMagnetizingG();
      br_.bm[i] = d.getMagnetizingB();
      requireFiniteInput(br_.gm[i], prefix, d.getName(), d.getUuid(), "magnetizing_g");
      requireFiniteInput(br_.bm[i], prefix, d.getName(), d.getUuid(), "magnetizing_b");
    }
    br_.getF()[i] = f;
    br_.getT()[i] = to;
    return i;
  }

  double perUnit(double power) const { return power / Sbase_; }

  // The nominal voltage of a node at bus row `row`: the bus block's when the node is the one of
  // that row (the bus block is compiled first), the node's own otherwise.
  double nominalVoltage(const CalculationNode* node, uint64_t row) const {
    return nodes_[row].get() == node ? Vnom_[row] : node->getNominalVoltage();
  }

  // The row the next add() writes.
  arma::uword next() const { return next_; }

  BranchData& block() { return br_; }
  uint64_t step() const { return t_; }

 private:
  const AssetList<CalculationNode>& nodes_;
  const BusIndexMap& bus_index_map_;
  const arma::vec& Vnom_;
  BranchData& br_;
  double Sbase_;
  uint64_t t_;
  arma::uword next_;
};

// Calls write(device) (a shared pointer) for the devices of a family whose rows lie in
// [begin, end), in order; the family's rows start at `first`, which then moves past them.
template <typename List, typename Write>
void forRowsIn(const List& list, arma::uword& first, arma::uword begin, arma::uword end, Write write) {
  const arma::uword family_first = first;
  first += list.size();
  const arma::uword lo = std::max(family_first, begin);
  const arma::uword hi = std::min(first, end);
  if (lo >= hi) return;
  auto device = list.begin() + static_cast<std::ptrdiff_t>(lo - family_first);
  for (arma::uword row = lo; row < hi; ++row, ++device) write(*device);
}

// Tap module with its limits.
template <typename Device>
void writeTapModule(BranchData& br, arma::uword i, const Device& d, uint64_t t) {
  br.tap_module[i] = d.getTapModuleAt(t);
  br.tap_module_min[i] = d.getTapModuleMin();
  br.tap_module_max[i] = d.getTapModuleMax();
}

// Phase shift with its limits.
template <typename Device>
void writeTapAngle(BranchData& br, arma::uword i, const Device& d, uint64_t t) {
  br.tap_angle[i] = d.getTapPhaseAt(t);
  br.tap_angle_min[i] = d.getTapPhaseMin();
  br.tap_angle_max[i] = d.getTapPhaseMax();
}

// A transformer has one voltage set point, kept as given; it is also the to-side set point when
// the mode regulates the to-side voltage.
void writeVoltageSetPoint(BranchData& br, arma::uword i, double set_point) {
  br.Vmfset[i] = set_point;
  if (br.control_modes[i] == BranchControlModes::BranchVt) br.Vmtset[i] = set_point;
}

}  // namespace

void compileBranchRows(const HybridCircuit& circuit, const BusIndexMap& bus_index_map, NumericCircuit& nc,
                       uint64_t t, arma::uword begin, arma::uword end) {
  BranchWriter w(circuit, bus_index_map, nc, t, begin);
  BranchData& br = w.block();
  arma::uword first = 0;  // the first row of the family at hand

  forRowsIn(circuit.getAcLines(), first, begin, end,
            [&](const auto& line) { w.add(*line, DeviceType::DeviceTypeAcLine, "AC Line "); });
  forRowsIn(circuit.getDcLines(), first, begin, end, [&](const auto& line) {
    const arma::uword i = w.add(*line, DeviceType::DeviceTypeDcLine, "DC line ");
    br.connection_from[i] = PhasesConnection::MonoPhase;
    br.connection_to[i] = PhasesConnection::MonoPhase;
  });
  forRowsIn(circuit.getTransformers2w(), first, begin, end,
            [&](const auto& tr) { w.add(*tr, DeviceType::DeviceTypeTransformer2W, "Transformer "); });
  forRowsIn(circuit.getTransformersVoltageRegulators(), first, begin, end, [&](const auto& tr) {
    const arma::uword i = w.add(*tr, DeviceType::DeviceTypeTransformer2WVoltageRegulator, "Voltage regulator ");
    writeTapModule(br, i, *tr, t);
    br.control_modes[i] = tr->getControlModeAt(t);
    writeVoltageSetPoint(br, i, tr->getVmfsetAt(t));
  });
  forRowsIn(circuit.getTransformersPhaseShifters(), first, begin, end, [&](const auto& tr) {
    const arma::uword i = w.add(*tr, DeviceType::DeviceTypeTransformer2WPhaseShifter, "Phase shifter ");
    br.tap_module_min[i] = kStandardTapModuleMin;
    br.tap_module_max[i] = kStandardTapModuleMax;
    writeTapAngle(br, i, *tr, t);
    br.control_modes[i] = tr->getControlModeAt(t);
    br.Pfset[i] = w.perUnit(tr->getPfsetAt(t));
  });
  forRowsIn(circuit.getTransformers2wFull(), first, begin, end, [&](const auto& tr) {
    const arma::uword i = w.add(*tr, DeviceType::DeviceTypeTransformer2WFull, "Transformer 2W full ");
    writeTapModule(br, i, *tr, t);
    writeTapAngle(br, i, *tr, t);
    br.control_modes[i] = tr->getControlModeAt(t);
    br.Pfset[i] = w.perUnit(tr->getPfsetAt(t));
    writeVoltageSetPoint(br, i, tr->getVfsetAt(t));
  });
  // Windings keep the block's limits and no control: the three-winding transformer is not
  // regulated as a whole.
  forRowsIn(circuit.getTransformer3WWindings(), first, begin, end, [&](const auto& winding) {
    const arma::uword i = w.add(*winding, DeviceType::DeviceTypeTransformer2WFull, "Winding ");
    br.tap_module[i] = winding->getTapModuleAt(t);
    br.tap_angle[i] = winding->getTapPhaseAt(t);
  });
  forRowsIn(circuit.getSeriesReactances(), first, begin, end,
            [&](const auto& reactance) { w.add(*reactance, DeviceType::DeviceTypeSeriesReactance, "Series reactance "); });
  forRowsIn(circuit.getAcDcConverters(), first, begin, end, [&](const auto& converter) {
    const arma::uword i = w.add(*converter, DeviceType::DeviceTypeAcDcConverter, "AC/DC converter");
    br.connection_from[i] = PhasesConnection::MonoPhase;  // the DC side
    writeTapModule(br, i, *converter, t);
    writeTapAngle(br, i, *converter, t);
    br.k[i] = converter->getK();
    br.beq[i] = converter->getBeqAt(t);
    br.G0sw[i] = converter->getG0sw();
    br.alpha1[i] = converter->getAlpha1();
    br.alpha2[i] = converter->getAlpha2();
    br.alpha3[i] = converter->getAlpha3();
    br.k_droop[i] = converter->getKDroop();
    br.control_modes[i] = converter->getControlModeAt(t);
    br.Pfset[i] = w.perUnit(converter->getPdcSetAt(t));
    br.Qtset[i] = w.perUnit(converter->getQacSetAt(t));
    br.Vmfset[i] = converter->getVdcSetAt(t);
    br.Vmtset[i] = converter->getVacSetAt(t);
  });
  forRowsIn(circuit.getUpfc(), first, begin, end, [&](const auto& upfc) {
    const arma::uword i = w.add(*upfc, DeviceType::DeviceTypeUpfc, "UPFC ");
    writeTapModule(br, i, *upfc, t);
    writeTapAngle(br, i, *upfc, t);
    br.beq[i] = upfc->getBeqAt(t);
    br.control_modes[i] = upfc->getControlModeAt(t);
    br.Pfset[i] = w.perUnit(upfc->getPtsetAt(t));
    br.Qtset[i] = w.perUnit(upfc->getQtsetAt(t));
    br.Vmfset[i] = upfc->getVfsetAt(t);
  });
  // Rows beyond the block would be left out of every range; rows missing would stay empty.
  if (first > br.nelm) throw std::logic_error("More branches than the branch block was sized for");
  if (w.next() != end) throw std::logic_error("Fewer branches than the branch block was sized for");
}

void finishBranchBlock(BranchData& br) {
  br.getCf() = elementByBus(br.getF(), br.busCount());
  br.getCt() = elementByBus(br.getT(), br.busCount());
}

void compileBranches(const HybridCircuit& circuit, const BusIndexMap& bus_index_map, NumericCircuit& nc,
                     uint64_t t) {
  compileBranchRows(circuit, bus_index_map, nc, t, 0, nc.branch_data.nelm);
  finishBranchBlock(nc.branch_data);
}

}  // namespace tarvik
