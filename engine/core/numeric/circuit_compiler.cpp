// One time step of a HybridCircuit as a NumericCircuit: each device becomes a row of its block,
// in the fixed family order, its bus found through the calculation-node uuid. Units: powers stay
// in MW and MVAr in the blocks (divided by Sbase where the solvers read them), impedances and
// admittances are per unit on the system base as stored, voltages per unit of the bus nominal
// voltage (kV), angles in radians. A bus is PQ unless a slack node (VD) or an active voltage
// controller (PV) says otherwise.
#include "numeric/circuit_compiler.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <complex>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/missing_key.h"
#include "common/worker_pool.h"
#include "model/ac_dc_converter.h"
#include "model/ac_line.h"
#include "model/area.h"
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
#include "model/transformer_3w.h"
#include "model/upfc.h"
#include "model/zone.h"

namespace tarvik {

namespace {

constexpr double kInfiniteVoltage = std::numeric_limits<double>::infinity();

// All bits set: a bus without area or zone.
constexpr uint64_t kNoRecordIndex = ~uint64_t(0);

template <typename Record>
uint64_t indexOrNone(const std::shared_ptr<Record>& record, const UuidIndexMap& map) {
  if (!record) return kNoRecordIndex;
  const auto it = map.find(record->getUuid());
  return it == map.end() ? kNoRecordIndex : it->second;
}

// The end of the message for a step beyond the circuit's nt steps: the count and the valid steps.
std::string outOfRange(uint64_t nt) {
  const std::string valid = nt == 0 ? "it has none" : "valid steps are 0 to " + std::to_string(nt - 1);
  return " is out of range for a circuit of " + std::to_string(nt) + " time steps (" + valid + ")";
}

// Every device that compilation reads must hold a value for step t; its profiles were sized to
// its time steps when they were set, so a device of fewer steps would read past its series.
void checkTimeAxis(const HybridCircuit& circuit, uint64_t t) {
  const uint64_t nt = circuit.getTimeSteps();
  if (t >= nt) throw std::out_of_range("Time step " + std::to_string(t) + outOfRange(nt));
  const auto check = [t](const auto& list, const char* kind) {
    for (const auto& device : list)
      if (device && t >= device->getTimeSteps())
        throw std::out_of_range(std::string(kind) + device->getUuid() + " has " +
                                std::to_string(device->getTimeSteps()) + " time steps; step " + std::to_string(t) +
                                " cannot be compiled");
  };
  check(circuit.getCalculationNodes(), "Calculation node ");
  check(circuit.getAcLines(), "AC Line ");
  check(circuit.getDcLines(), "DC line ");
  check(circuit.getTransformers2w(), "Transformer ");
  check(circuit.getTransformersVoltageRegulators(), "Voltage regulator ");
  check(circuit.getTransformersPhaseShifters(), "Phase shifter ");
  check(circuit.getTransformers2wFull(), "Transformer 2W full ");
  check(circuit.getTransformer3WWindings(), "Winding ");
  check(circuit.getSeriesReactances(), "Series reactance ");
  check(circuit.getAcDcConverters(), "AC/DC converter");
  check(circuit.getUpfc(), "UPFC ");
  check(circuit.getHvdcLines(), "HVDC line ");
  check(circuit.getLoads(), "Load ");
  check(circuit.getExternalGrids(), "External grid ");
  check(circuit.getPowerElectronicsInjections(), "Power electronic injection ");
  check(circuit.getGenerators(), "Generator ");
  check(circuit.getBatteries(), "Battery ");
  check(circuit.getCapacitors(), "Capacitor ");
  check(circuit.getCapacitorBanks(), "Capacitor bank ");
}

}  // namespace

void throwNotFinite(double value, const char* prefix, const std::string& name, const std::string& uuid,
                    const char* property) {
  throw std::invalid_argument(prefix + name + " (" + uuid + "): " + property + " is not finite (" +
                              std::to_string(value) + ")");
}

void throwBadInput(double value, const char* prefix, const std::string& name, const std::string& uuid,
                   const char* property, const char* expected) {
  char text[32];
  const auto written = std::to_chars(text, text + sizeof(text), value);  // shortest form: "-10", "nan"
  throw std::invalid_argument(prefix + name + " (" + uuid + "): " + property + " must be " + expected + ", not " +
                              std::string(text, written.ptr));
}

uint64_t busIndexOf(const UuidIndexMap& bus_index_map, const std::string& uuid) {
  const auto it = bus_index_map.find(uuid);
  if (it == bus_index_map.end()) throw MissingKeyError("bus", uuid);
  return it->second;
}

uint64_t busIndexOf(const BusIndexMap& bus_index_map, const std::string& uuid) {
  const uint64_t* row = bus_index_map.by_uuid.find(uuid);
  if (!row) throw MissingKeyError("bus", uuid);
  return *row;
}

uint64_t busIndexOf(const BusIndexMap& bus_index_map, const CalculationNode& node) {
  if (const uint64_t* row = bus_index_map.by_node.find(&node)) return *row;
  return busIndexOf(bus_index_map, node.getUuid());
}

uint64_t busIndexOfLink(const BusIndexMap& bus_index_map, const CalculationNode& node, const char* prefix,
                        const std::string& name, const std::string& uuid, const char* link) {
  if (const uint64_t* row = bus_index_map.by_node.find(&node)) return *row;
  if (const uint64_t* row = bus_index_map.by_uuid.find(node.getUuid())) return *row;
  throw std::out_of_range(prefix + name + " (" + uuid + "): " + link + " " + node.getName() + " (" + node.getUuid() +
                          ") is not a calculation node of the grid; add it with addCalculationNode");
}

BusIndexMap buildBusIndexMap(const HybridCircuit& circuit) {
  BusIndexMap map;
  const auto& nodes = circuit.getCalculationNodes();
  map.by_uuid.reserve(nodes.size());
  map.by_node.reserve(nodes.size());
  uint64_t i = 0;
  for (const auto& node : nodes) {
    // A uuid met again keeps its first row, for the later node too.
    map.by_node.add(node.get(), map.by_uuid.add(node->getUuid(), i++));
  }
  // A star point must be one of the calculation nodes: the bus block has rows for those only, so
  // a transformer added without its star point cannot be compiled.
  for (const auto& transformer : circuit.getTransformers3w()) {
    const auto& star = transformer->getCentralNode();
    if (!star || (!map.by_node.find(star.get()) && !map.by_uuid.find(star->getUuid())))
      throw std::runtime_error("Three-winding transformer " + transformer->getUuid() +
                               " has no star point among the calculation nodes");
  }
  return map;
}

namespace {

// Below this many branch rows a part of the branch block is not worth a thread of its own.
constexpr arma::uword kBranchRowsPerTask = 1024;

// Whether a compilation writes the branch block or keeps the one the circuit holds.
enum class BranchBlock { Compile, Keep };

void compileFamilies(const HybridCircuit& circuit, uint64_t t, const BusIndexMap& bus_index_map,
                     const UuidIndexMap& area_index_map, const UuidIndexMap& zone_index_map, NumericCircuit& nc,
                     BranchBlock branches, StepThreads step_threads) {
  const bool with_branches = branches == BranchBlock::Compile;
  compileBuses(circuit, area_index_map, zone_index_map, nc, t);
  // The families after the branches, in their order; HVDC links and units both set the buses'
  // types.
  const auto links_and_loads = [&] {
    compileHvdcLines(circuit, bus_index_map, nc, t);
    compileLoads(circuit, bus_index_map, nc, t);
  };
  const auto units = [&] {
    compileGenerators(circuit, bus_index_map, nc, t);
    compileBatteries(circuit, bus_index_map, nc, t);
  };
  const auto shunts = [&] { compileShunts(circuit, bus_index_map, nc, t); };
  const arma::uword nbr = with_branches ? nc.branch_data.nelm : 0;
  const uint64_t threads = step_threads.count;
  if (threads < 2 || nbr < kBranchRowsPerTask) {
    if (with_branches) compileBranches(circuit, bus_index_map, nc, t);
    links_and_loads();
    units();
    shunts();
    return;
  }
  // Parts of the branch block side by side with the other families: every task writes blocks of
  // its own, so with links the links and the units share a task. The tasks go in the order above,
  // so a failure reports what it reports there.
  std::vector<std::function<void()>> others;
  if (nc.hvdc_data.nelm == 0) {
    others = {links_and_loads, units};
  } else {
    others = {[&] {
      links_and_loads();
      units();
    }};
  }
  others.emplace_back(shunts);
  // Two parts for each thread left to the branches once each other task has one (one part at
  // least): the other families, which cannot be split, start first, and the parts fill in around
  // them.
  const uint64_t spare = threads > others.size() ? threads - others.size() : 1;
  const auto parts =
      static_cast<int>(std::max<uint64_t>(std::min<uint64_t>(2 * spare, nbr / kBranchRowsPerTask), 1));
  const auto bound = [&](int k) { return nbr * static_cast<arma::uword>(k) / static_cast<arma::uword>(parts); };
  runStepTasks(
      parts + static_cast<int>(others.size()),
      [&](int k) {
        if (k < parts) {
          compileBranchRows(circuit, bus_index_map, nc, t, bound(k), bound(k + 1));
        } else {
          others[static_cast<std::size_t>(k - parts)]();
        }
      },
      parts, step_threads);
  finishBranchBlock(nc.branch_data);
}

}  // namespace

NumericCircuit compileTimeStep(const HybridCircuit& circuit, uint64_t t, const BusIndexMap& bus_index_map,
                               const UuidIndexMap& area_index_map, const UuidIndexMap& zone_index_map,
                               StepThreads threads) {
  checkTimeAxis(circuit, t);
  requirePositiveSbase(circuit.getSbase());
  NumericCircuit nc(circuit.getCalculationNodeNumber(), circuit.getCalculationBranchNumber(),
                    circuit.getHvdcLineNumber(),
                    circuit.getCalculationLoadNumber(), circuit.getGeneratorNumber(), circuit.getBatteryNumber(),
                    circuit.getCapacitorNumber() + circuit.getCapacitorBankNumber(), circuit.getSbase());
  compileFamilies(circuit, t, bus_index_map, area_index_map, zone_index_map, nc, BranchBlock::Compile, threads);
  holdSlackAngles(circuit, nc.bus_data);
  return nc;
}

void recompileTimeStep(const HybridCircuit& circuit, uint64_t t, const BusIndexMap& bus_index_map,
                       const UuidIndexMap& area_index_map, const UuidIndexMap& zone_index_map, NumericCircuit& nc,
                       bool keep_branches, StepThreads threads) {
  checkTimeAxis(circuit, t);
  requirePositiveSbase(circuit.getSbase());
  const uint64_t nbus = circuit.getCalculationNodeNumber();
  if (keep_branches && (nc.bus_data.nelm != nbus || nc.branch_data.nelm != circuit.getCalculationBranchNumber()))
    throw std::logic_error("The kept branch block is not of this circuit");
  nc.Sbase = circuit.getSbase();
  nc.bus_data = BusData(nbus);
  if (!keep_branches) nc.branch_data = BranchData(circuit.getCalculationBranchNumber(), nbus);
  nc.hvdc_data = HvdcData(circuit.getHvdcLineNumber(), nbus);
  nc.load_data = LoadData(circuit.getCalculationLoadNumber(), nbus);
  nc.generator_data = GeneratorData(circuit.getGeneratorNumber(), nbus);
  nc.battery_data = BatteryData(circuit.getBatteryNumber(), nbus);
  nc.shunt_data = ShuntData(circuit.getCapacitorNumber() + circuit.getCapacitorBankNumber(), nbus);
  nc.logger.lines.clear();
  compileFamilies(circuit, t, bus_index_map, area_index_map, zone_index_map, nc,
                  keep_branches ? BranchBlock::Keep : BranchBlock::Compile, threads);
  holdSlackAngles(circuit, nc.bus_data);
}

bool compilesOnThreads(const HybridCircuit& circuit) {
  return circuit.getCalculationBranchNumber() >= kBranchRowsPerTask;
}

NumericCircuit compileAt(const HybridCircuit& circuit, uint64_t t) {
  checkTimeAxis(circuit, t);
  return compileTimeStep(circuit, t, buildBusIndexMap(circuit), buildUuidIndexMap(circuit.getAreas()),
                         buildUuidIndexMap(circuit.getZones()));
}

std::vector<NumericCircuit> compile(const HybridCircuit& circuit, uint64_t t0, uint64_t t1) {
  const uint64_t nt = circuit.getTimeSteps();
  if (t1 == t0) t1 = nt;
  if (t1 < t0) throw std::runtime_error("The initial time step is greater than the final time step :(");
  if (t1 > nt)
    throw std::out_of_range("Time step " + std::to_string(t1 - 1) + " (t1 = " + std::to_string(t1) + ")" +
                            outOfRange(nt));
  if (t1 > t0) checkTimeAxis(circuit, t1 - 1);
  const BusIndexMap bus_index_map = buildBusIndexMap(circuit);
  const UuidIndexMap area_index_map = buildUuidIndexMap(circuit.getAreas());
  const UuidIndexMap zone_index_map = buildUuidIndexMap(circuit.getZones());
  std::vector<NumericCircuit> circuits;
  circuits.reserve(t1 - t0);
  for (uint64_t t = t0; t < t1; ++t)
    circuits.push_back(compileTimeStep(circuit, t, bus_index_map, area_index_map, zone_index_map));
  return circuits;
}

void compileBuses(const HybridCircuit& circuit, const UuidIndexMap& area_index_map,
                  const UuidIndexMap& zone_index_map, NumericCircuit& nc, uint64_t t) {
  BusData& buses = nc.bus_data;
  uint64_t k = 0;
  for (const auto& node : circuit.getCalculationNodes()) {
    buses.original_indices[k] = k;
    buses.names[k] = node->getName();
    buses.uuids[k] = node->getUuid();
    buses.active[k] = node->getActiveAt(t);
    buses.v0[k] = {1.0, 0.0};
    buses.vm_max[k] = node->getVmMax();
    buses.vm_min[k] = node->getVmMin();
    buses.va_max[k] = node->getVaMax();
    buses.va_min[k] = node->getVaMin();
    buses.Vnom[k] = node->getNominalVoltage();
    // 0 stands for a voltage not given (as in PSS/E files): the per-unit equations take no
    // voltage from such a bus, and a transformer's virtual tap against it is 1. A negative or
    // non-finite voltage would pass the same test and give a quiet wrong answer.
    if (!(buses.Vnom[k] >= 0.0 && buses.Vnom[k] < kInfiniteVoltage))
      throwBadInput(buses.Vnom[k], "Calculation node ", node->getName(), node->getUuid(), "nominal_voltage",
                    "a finite voltage in kV of at least 0");
    buses.types[k] = node->getSlack() ? BusType::VD : BusType::PQ;
    buses.installed_power[k] = 0.0;
    buses.area_indices[k] = indexOrNone(node->getArea(), area_index_map);
    buses.zone_indices[k] = indexOrNone(node->getZone(), zone_index_map);
    ++k;
  }
}

void holdSlackAngles(const HybridCircuit& circuit, BusData& buses) {
  uint64_t k = 0;
  for (const auto& node : circuit.getCalculationNodes()) {
    const double va = node->getVaSet();
    if (node->getSlack() && va != 0.0) {
      requireFiniteInput(va, "Calculation node ", node->getName(), node->getUuid(), "va_set");
      buses.v0[k] *= std::polar(1.0, va);
    }
    ++k;
  }
}

}  // namespace tarvik
