// Consecutive time steps compiled into one kept NumericCircuit: a step t gives exactly the blocks
// compileTimeStep(circuit, t) gives. The profiles that can differ between steps are found once;
// a step then copies their values at t into the kept columns (x_row = profile(t)) and sets the
// bus types again, and the rest of the blocks stays as compiled.
#include "numeric/step_compiler.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

#include "model/ac_dc_converter.h"
#include "model/ac_line.h"
#include "model/battery.h"
#include "model/calculation_node.h"
#include "model/capacitor.h"
#include "model/capacitor_bank.h"
#include "model/dc_line.h"
#include "model/external_grid.h"
#include "model/generator.h"
#include "model/hvdc_line.h"
#include "model/hybrid_circuit.h"
#include "model/load.h"
#include "model/power_electronics_injection.h"
#include "model/series_reactance.h"
#include "model/transformer_2w.h"
#include "model/transformer_2w_full.h"
#include "model/transformer_2w_phase_shifter.h"
#include "model/transformer_2w_voltage_regulator.h"
#include "model/upfc.h"
#include "numeric/sparse_assembly.h"

namespace tarvik {

namespace {

// Bit for bit: 0.0 and -0.0 are different values here, since either may reach a result.
template <typename T>
bool sameValue(const T& a, const T& b) {
  if constexpr (std::is_floating_point_v<T>) {
    return std::memcmp(&a, &b, sizeof(T)) == 0;
  } else {
    return a == b;
  }
}

template <typename T>
bool fixedOver(const Profile<T>& profile, const std::vector<uint64_t>& steps) {
  if (profile.isSparse()) {
    const SparseArray<T>& values = profile.getSparseArray();
    for (const auto& entry : values.getEntries())
      if (!sameValue(entry.second, values.getDefaultValue())) return false;
    return true;
  }
  const std::vector<T>& values = profile.getDenseArray();
  for (const uint64_t t : steps)
    if (t >= values.size() || !sameValue(values[t], values[steps.front()])) return false;
  return true;
}

// The profiles compileBranches reads of one device, whichever of them its class has.
template <typename Device>
bool branchFixedOver(const Device& d, const std::vector<uint64_t>& steps) {
  bool fixed = fixedOver(d.getCalcNodeFromProfile(), steps) && fixedOver(d.getCalcNodeToProfile(), steps) &&
               fixedOver(d.getActiveProfile(), steps) && fixedOver(d.getRatesProfile(), steps) &&
               fixedOver(d.getContingencyratesProfile(), steps) && fixedOver(d.getMonitorloadingProfile(), steps) &&
               fixedOver(d.getContingencyenabledProfile(), steps) && fixedOver(d.getOverloadCostProfile(), steps);
  const auto also = [&](const auto& profile) { fixed = fixed && fixedOver(profile, steps); };
  if constexpr (requires { d.getRProfile(); }) also(d.getRProfile());
  if constexpr (requires { d.getTapModuleProfile(); }) also(d.getTapModuleProfile());
  if constexpr (requires { d.getTapPhaseProfile(); }) also(d.getTapPhaseProfile());
  if constexpr (requires { d.getControlModeProfile(); }) also(d.getControlModeProfile());
  if constexpr (requires { d.getVmfsetProfile(); }) also(d.getVmfsetProfile());
  if constexpr (requires { d.getVfsetProfile(); }) also(d.getVfsetProfile());
  if constexpr (requires { d.getPfsetProfile(); }) also(d.getPfsetProfile());
  if constexpr (requires { d.getBeqProfile(); }) also(d.getBeqProfile());
  if constexpr (requires { d.getPdcSetProfile(); }) also(d.getPdcSetProfile());
  if constexpr (requires { d.getQacSetProfile(); }) also(d.getQacSetProfile());
  if constexpr (requires { d.getVdcSetProfile(); }) also(d.getVdcSetProfile());
  if constexpr (requires { d.getVacSetProfile(); }) also(d.getVacSetProfile());
  if constexpr (requires { d.getPtsetProfile(); }) also(d.getPtsetProfile());
  if constexpr (requires { d.getQtsetProfile(); }) also(d.getQtsetProfile());
  return fixed;
}

template <typename List>
bool familyFixedOver(const List& devices, const std::vector<uint64_t>& steps) {
  for (const auto& device : devices)
    if (!device || !branchFixedOver(*device, steps)) return false;
  return true;
}

// The fewest time steps of the circuit and of any device the compilation reads: every step below
// it passes the compilation's check of the time axis.
uint64_t shortestTimeAxis(const HybridCircuit& circuit) {
  uint64_t shortest = circuit.getTimeSteps();
  const auto family = [&](const auto& list) {
    for (const auto& device : list)
      if (device) shortest = std::min(shortest, device->getTimeSteps());
  };
  family(circuit.getCalculationNodes());
  family(circuit.getAcLines());
  family(circuit.getDcLines());
  family(circuit.getTransformers2w());
  family(circuit.getTransformersVoltageRegulators());
  family(circuit.getTransformersPhaseShifters());
  family(circuit.getTransformers2wFull());
  family(circuit.getTransformer3WWindings());
  family(circuit.getSeriesReactances());
  family(circuit.getAcDcConverters());
  family(circuit.getUpfc());
  family(circuit.getHvdcLines());
  family(circuit.getLoads());
  family(circuit.getExternalGrids());
  family(circuit.getPowerElectronicsInjections());
  family(circuit.getGenerators());
  family(circuit.getBatteries());
  family(circuit.getCapacitors());
  family(circuit.getCapacitorBanks());
  return shortest;
}

// The rows of one column of a compiled block whose profile can change from step to step: a dense
// profile (read straight from its values) or a sparse one with entries. A sparse profile without
// entries reads its default at every step, so the value compiled once stands.
template <typename T>
class ChangingColumn {
 public:
  void add(arma::uword row, const Profile<T>& profile) {
    if (profile.isSparse()) {
      if (!profile.getSparseArray().getEntries().empty()) sparse_.emplace_back(row, &profile);
      return;
    }
    const std::vector<T>& values = profile.getDenseArray();
    dense_.emplace_back(row, values.data());
    length_ = std::min<uint64_t>(length_, values.size());
  }

  // Whether every dense profile of the column holds step t.
  bool covers(uint64_t t) const { return t < length_; }

  // target[row * stride] = the value at t of each changing row; false when one of them is not a
  // finite number.
  bool write(T* target, std::size_t stride, uint64_t t) const {
    bool finite = true;
    for (const auto& [row, values] : dense_) {
      target[row * stride] = values[t];
      if constexpr (std::is_floating_point_v<T>) finite = finite && std::isfinite(values[t]);
    }
    for (const auto& [row, profile] : sparse_) {
      const T value = profile->getAt(t);
      target[row * stride] = value;
      if constexpr (std::is_floating_point_v<T>) finite = finite && std::isfinite(value);
    }
    return finite;
  }

 private:
  std::vector<std::pair<arma::uword, const T*>> dense_;
  std::vector<std::pair<arma::uword, const Profile<T>*>> sparse_;
  uint64_t length_ = std::numeric_limits<uint64_t>::max();
};

double* realParts(arma::cx_vec& values) { return reinterpret_cast<double*>(values.memptr()); }
double* imagParts(arma::cx_vec& values) { return reinterpret_cast<double*>(values.memptr()) + 1; }

// The devices of one injection block whose calculation node can change, and the bus row of every
// device of the block.
class ChangingBuses {
 public:
  template <typename Device>
  void add(arma::uword row, const Device& device) {
    const auto& profile = device.getCalcNodeProfile();
    if (!profile.isSparse()) length_ = std::min<uint64_t>(length_, profile.getDenseArray().size());
    if (!profile.isSparse() || !profile.getSparseArray().getEntries().empty())
      changing_.push_back({row, &profile, nullptr});
  }

  // Whether every dense profile of the nodes holds step t.
  bool covers(uint64_t t) const { return t < length_; }

  // The rows of the block as a full compilation at step t left them.
  void take(const InjectionData& block, uint64_t t) {
    rows_ = block.get_calc_node_indices();
    for (Entry& entry : changing_) entry.node = entry.profile->getAt(t).get();
  }

  // The rows at step t, and the block's connection matrix again when one changed; false when a
  // device has no node at t or one not among the circuit's nodes (the full compilation reports it).
  bool update(const BusIndexMap& bus_index_map, uint64_t t, InjectionData& block) {
    bool changed = false;
    for (Entry& entry : changing_) {
      const CalculationNode* node = entry.profile->getAt(t).get();
      if (node == entry.node) continue;
      const uint64_t* found = node == nullptr ? nullptr : bus_index_map.by_node.find(node);
      if (!found) return false;
      entry.node = node;
      rows_[entry.row] = *found;
      changed = true;
    }
    if (changed) block.C = busByElement(rows_, block.busCount());
    return true;
  }

  const arma::uvec& rows() const { return rows_; }

 private:
  struct Entry {
    arma::uword row;
    const Profile<std::shared_ptr<CalculationNode>>* profile;
    const CalculationNode* node;  // at the step compiled last
  };
  std::vector<Entry> changing_;
  arma::uvec rows_;
  uint64_t length_ = std::numeric_limits<uint64_t>::max();
};

// The changing columns of a generator or battery block.
struct UnitColumns {
  ChangingColumn<arma::uword> active, controllable, dispatchable;
  ChangingColumn<double> availability, P, Q, vset, cost2, cost1, cost0;
  ChangingBuses buses;

  void add(arma::uword i, const Generator& g) {
    active.add(i, g.getActiveProfile());
    controllable.add(i, g.getControllableProfile());
    dispatchable.add(i, g.getDispatchableProfile());
    availability.add(i, g.getAvailabilityProfile());
    P.add(i, g.getPProfile());
    Q.add(i, g.getQProfile());
    vset.add(i, g.getVsetProfile());
    cost2.add(i, g.getCost2Profile());
    cost1.add(i, g.getCost1Profile());
    cost0.add(i, g.getCost0Profile());
    buses.add(i, g);
  }

  bool covers(uint64_t t) const {
    return active.covers(t) && controllable.covers(t) && dispatchable.covers(t) && availability.covers(t) &&
           P.covers(t) && Q.covers(t) && vset.covers(t) && cost2.covers(t) && cost1.covers(t) && cost0.covers(t) &&
           buses.covers(t);
  }

  bool write(GeneratorData& units, uint64_t t) const {
    active.write(units.active.memptr(), 1, t);
    controllable.write(units.controllable.memptr(), 1, t);
    dispatchable.write(units.dispatchable.memptr(), 1, t);
    availability.write(units.availability.memptr(), 1, t);
    cost2.write(units.cost_a.memptr(), 1, t);
    cost1.write(units.cost_b.memptr(), 1, t);
    cost0.write(units.cost_c.memptr(), 1, t);
    const bool p = P.write(units.P.memptr(), 1, t);
    const bool q = Q.write(units.Q.memptr(), 1, t);
    const bool v = vset.write(units.vset.memptr(), 1, t);
    return p && q && v;
  }
};

// A capacitor bank whose susceptance can change: its row in the shunt block.
struct ChangingBank {
  arma::uword row;
  const CapacitorBank* bank;
};

}  // namespace

// Everything of the circuit that a step can change in the blocks StepCompiler refreshes.
struct StepCompiler::ChangingValues {
  uint64_t shortest_axis = 0;
  std::vector<BusType> bus_types;  // slack or PQ, before any device sets a type
  ChangingColumn<arma::uword> bus_active;
  ChangingColumn<arma::uword> load_active;
  ChangingColumn<double> load_P, load_Q, load_IP, load_IQ, load_YP, load_YQ, load_cost;
  ChangingBuses load_buses;
  UnitColumns generators, batteries;
  ChangingColumn<arma::uword> shunt_active;
  ChangingColumn<double> shunt_G, shunt_B;
  std::vector<ChangingBank> banks;
  uint64_t bank_length = std::numeric_limits<uint64_t>::max();  // of the dense increments
  ChangingBuses shunt_buses;

  explicit ChangingValues(const HybridCircuit& circuit) : shortest_axis(shortestTimeAxis(circuit)) {
    arma::uword k = 0;
    for (const auto& node : circuit.getCalculationNodes()) {
      bus_types.push_back(node->getSlack() ? BusType::VD : BusType::PQ);
      bus_active.add(k++, node->getActiveProfile());
    }
    arma::uword j = 0;
    const auto load = [&](const Load& d, LoadData::Cost cost) {
      load_active.add(j, d.getActiveProfile());
      load_P.add(j, d.getPProfile());
      load_Q.add(j, d.getQProfile());
      load_IP.add(j, d.getIPProfile());
      load_IQ.add(j, d.getIQProfile());
      load_YP.add(j, d.getYPProfile());
      load_YQ.add(j, d.getYQProfile());
      if (cost == LoadData::Cost::FromDevice) load_cost.add(j, d.getCost1Profile());
      load_buses.add(j, d);
      ++j;
    };
    for (const auto& d : circuit.getLoads()) load(*d, LoadData::Cost::FromDevice);
    for (const auto& d : circuit.getExternalGrids()) load(*d, LoadData::Cost::None);
    for (const auto& d : circuit.getPowerElectronicsInjections()) load(*d, LoadData::Cost::None);
    arma::uword i = 0;
    for (const auto& g : circuit.getGenerators()) generators.add(i++, *g);
    i = 0;
    for (const auto& b : circuit.getBatteries()) batteries.add(i++, *b);
    j = 0;
    for (const auto& c : circuit.getCapacitors()) {
      shunt_active.add(j, c->getActiveProfile());
      shunt_G.add(j, c->getGProfile());
      shunt_B.add(j, c->getBProfile());
      shunt_buses.add(j++, *c);
    }
    for (const auto& b : circuit.getCapacitorBanks()) {
      shunt_active.add(j, b->getActiveProfile());
      const auto& increments = b->getAdmittanceIncrementsProfile();
      if (!increments.isSparse()) bank_length = std::min<uint64_t>(bank_length, increments.getDenseArray().size());
      if (!increments.isSparse() || !increments.getSparseArray().getEntries().empty()) banks.push_back({j, b.get()});
      shunt_buses.add(j++, *b);
    }
  }

  // Whether step t is within every device's time steps and every dense profile.
  bool covers(uint64_t t) const {
    return t < shortest_axis && bus_active.covers(t) && load_active.covers(t) && load_P.covers(t) &&
           load_Q.covers(t) && load_IP.covers(t) && load_IQ.covers(t) && load_YP.covers(t) && load_YQ.covers(t) &&
           load_cost.covers(t) && generators.covers(t) && batteries.covers(t) && shunt_active.covers(t) &&
           shunt_G.covers(t) && shunt_B.covers(t) && t < bank_length && load_buses.covers(t) &&
           shunt_buses.covers(t);
  }

  // The rows of the blocks as the full compilation at step t left them.
  void take(const NumericCircuit& nc, uint64_t t) {
    load_buses.take(nc.load_data, t);
    generators.buses.take(nc.generator_data, t);
    batteries.buses.take(nc.battery_data, t);
    shunt_buses.take(nc.shunt_data, t);
  }

  // The changing values at step t into the blocks; false when one that must be finite is not, or
  // a device has no node among the circuit's.
  bool write(const BusIndexMap& bus_index_map, NumericCircuit& nc, uint64_t t) {
    bus_active.write(nc.bus_data.active.memptr(), 1, t);
    LoadData& loads = nc.load_data;
    load_active.write(loads.active.memptr(), 1, t);
    load_cost.write(loads.cost.memptr(), 1, t);
    bool finite = load_P.write(realParts(loads.S), 2, t);
    finite = load_Q.write(imagParts(loads.S), 2, t) && finite;
    finite = load_IP.write(realParts(loads.I), 2, t) && finite;
    finite = load_IQ.write(imagParts(loads.I), 2, t) && finite;
    finite = load_YP.write(realParts(loads.Y), 2, t) && finite;
    finite = load_YQ.write(imagParts(loads.Y), 2, t) && finite;
    finite = generators.write(nc.generator_data, t) && finite;
    finite = batteries.write(nc.battery_data, t) && finite;
    ShuntData& shunts = nc.shunt_data;
    shunt_active.write(shunts.active.memptr(), 1, t);
    finite = shunt_G.write(realParts(shunts.S), 2, t) && finite;
    finite = shunt_B.write(imagParts(shunts.S), 2, t) && finite;
    for (const ChangingBank& changing : banks) {
      const double B = changing.bank->getBAt(t);
      imagParts(shunts.S)[2 * changing.row] = B;
      finite = finite && std::isfinite(B);
    }
    return finite && load_buses.update(bus_index_map, t, loads) &&
           generators.buses.update(bus_index_map, t, nc.generator_data) &&
           batteries.buses.update(bus_index_map, t, nc.battery_data) &&
           shunt_buses.update(bus_index_map, t, shunts);
  }
};

bool branchProfilesFixedOver(const HybridCircuit& circuit, const std::vector<uint64_t>& steps) {
  if (steps.empty()) return true;
  return familyFixedOver(circuit.getAcLines(), steps) && familyFixedOver(circuit.getDcLines(), steps) &&
         familyFixedOver(circuit.getTransformers2w(), steps) &&
         familyFixedOver(circuit.getTransformersVoltageRegulators(), steps) &&
         familyFixedOver(circuit.getTransformersPhaseShifters(), steps) &&
         familyFixedOver(circuit.getTransformers2wFull(), steps) &&
         familyFixedOver(circuit.getTransformer3WWindings(), steps) &&
         familyFixedOver(circuit.getSeriesReactances(), steps) &&
         familyFixedOver(circuit.getAcDcConverters(), steps) && familyFixedOver(circuit.getUpfc(), steps);
}

StepCompiler::StepCompiler(const HybridCircuit& circuit, const BusIndexMap& buses, const UuidIndexMap& areas,
                           const UuidIndexMap& zones, bool fixed_branches)
    : circuit_(circuit),
      buses_(buses),
      areas_(areas),
      zones_(zones),
      fixed_branches_(fixed_branches),
      nc_(0, 0, 0, 0, 0, 0, 0, circuit.getSbase()) {}

StepCompiler::StepCompiler(const StepCompiler& other)
    : circuit_(other.circuit_),
      buses_(other.buses_),
      areas_(other.areas_),
      zones_(other.zones_),
      fixed_branches_(other.fixed_branches_),
      branch_generation_(other.branch_generation_),
      next_generation_(other.next_generation_),
      changing_(other.changing_ ? std::make_unique<ChangingValues>(*other.changing_) : nullptr),
      refreshable_(other.refreshable_),
      compiled_step_(other.compiled_step_),
      nc_(other.nc_) {}

StepCompiler::~StepCompiler() = default;

void StepCompiler::prepareRefresh() {
  if (!refreshable_ || changing_) return;
  changing_ = std::make_unique<ChangingValues>(circuit_);
  changing_->take(nc_, compiled_step_);
}

NumericCircuit& StepCompiler::compile(uint64_t t, StepThreads threads) {
  if (refreshable_) {
    prepareRefresh();  // at the first refresh: a run of one step never needs it
    refreshable_ = false;  // until the step is complete
    if (refresh(t)) {
      refreshable_ = true;
      return nc_;
    }
  }
  const bool keep = fixed_branches_ && branch_generation_ != 0;
  if (!keep) branch_generation_ = 0;  // no branch block until this one is complete
  recompileTimeStep(circuit_, t, buses_, areas_, zones_, nc_, keep, threads);
  if (!keep) branch_generation_ = next_generation_++;
  if (changing_) changing_->take(nc_, t);
  compiled_step_ = t;
  refreshable_ = true;
  return nc_;
}

bool StepCompiler::refresh(uint64_t t) {
  ChangingValues& changing = *changing_;
  if (!changing.covers(t) || !changing.write(buses_, nc_, t)) return false;
  requirePositiveSbase(circuit_.getSbase());
  nc_.Sbase = circuit_.getSbase();
  nc_.logger.lines.clear();
  // The bus block as compileBuses leaves it (its active column is written already), before the
  // HVDC links and the units set types and voltages again.
  BusData& buses = nc_.bus_data;
  const uint64_t nbus = buses.nelm;
  for (uint64_t k = 0; k < nbus; ++k) {
    buses.v0[k] = {1.0, 0.0};
    buses.types[k] = changing.bus_types[k];
    buses.installed_power[k] = 0.0;
  }
  if (!fixed_branches_) {
    branch_generation_ = 0;
    nc_.branch_data = BranchData(nc_.branch_data.nelm, nbus);
    compileBranches(circuit_, buses_, nc_, t);
    branch_generation_ = next_generation_++;
  }
  if (nc_.hvdc_data.nelm != 0) {
    nc_.hvdc_data = HvdcData(nc_.hvdc_data.nelm, nbus);
    compileHvdcLines(circuit_, buses_, nc_, t);
  }
  for (arma::uword i = 0; i < nc_.generator_data.nelm; ++i)
    addUnitAtBus(nc_.generator_data, i, changing.generators.buses.rows()[i], buses, nc_.logger);
  for (arma::uword i = 0; i < nc_.battery_data.nelm; ++i)
    addUnitAtBus(nc_.battery_data, i, changing.batteries.buses.rows()[i], buses, nc_.logger);
  holdSlackAngles(circuit_, buses);
  return true;
}

}  // namespace tarvik
