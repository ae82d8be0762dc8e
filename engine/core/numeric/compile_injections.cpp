// Rows of the HVDC links and of the injection devices of a compiled step, and what they change at
// their buses: active HVDC terminals and controlling generators and batteries make them PV (a slack
// bus stays the slack). Powers stay in MW and MVAr (consumption positive for loads, generation
// positive for units); the ZIP parts of a load are its P + jQ, IP + jIQ and YP + jYQ at 1 p.u.
// voltage; a shunt's admittance is G + jB in MW and MVAr at 1 p.u. voltage.
#include <limits>
#include <stdexcept>
#include <string>
#include <utility>

#include "model/battery.h"
#include "model/calculation_node.h"
#include "model/capacitor.h"
#include "model/capacitor_bank.h"
#include "model/external_grid.h"
#include "model/generator.h"
#include "model/hvdc_line.h"
#include "model/hybrid_circuit.h"
#include "model/load.h"
#include "model/power_electronics_injection.h"
#include "numeric/circuit_compiler.h"
#include "numeric/sparse_assembly.h"
#include "numeric/step_compiler.h"

namespace tarvik {

namespace {

// The bus of an injection device at step t.
template <typename Device>
uint64_t busOf(const Device& d, const BusIndexMap& bus_index_map, uint64_t t, const char* prefix) {
  if (!d.isBusBranchReadyAt(t)) throw std::runtime_error(std::string(prefix) + d.getUuid() + " is not bus-branch ready :(");
  return busIndexOfLink(bus_index_map, *d.getCalcNodeAt(t), prefix, d.getName(), d.getUuid(), "calc_node");
}

// A device that holds the voltage of its bus makes it PV; the slack bus holds its voltage already
// and stays the angle reference.
void holdVoltage(BusData& buses, arma::uword bus) {
  if (buses.types[bus] != BusType::VD) buses.types[bus] = BusType::PV;
}

// An active link divides its power by its set voltages and its terminals' nominal voltages and
// bounds it, and measures its loading, by its rating: each must be finite and above 0.
void requireRunnableLink(const HvdcData& links, arma::uword i, const HvdcLine& link, const CalculationNode& from,
                         const CalculationNode& to) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  const auto positive = [](double v) { return v > 0.0 && v < inf; };
  if (!positive(links.rates[i]))
    throwBadInput(links.rates[i], "HVDC line ", link.getName(), link.getUuid(), "rates",
                  "a finite rating in MW above 0");
  if (!positive(links.vset_f[i]))
    throwBadInput(links.vset_f[i], "HVDC line ", link.getName(), link.getUuid(), "Vf",
                  "a finite voltage in p.u. above 0");
  if (!positive(links.vset_t[i]))
    throwBadInput(links.vset_t[i], "HVDC line ", link.getName(), link.getUuid(), "Vt",
                  "a finite voltage in p.u. above 0");
  for (const CalculationNode* node : {&from, &to}) {
    if (!positive(node->getNominalVoltage()))
      throwBadInput(node->getNominalVoltage(), "Calculation node ", node->getName(), node->getUuid(),
                    "nominal_voltage", ("a finite voltage in kV above 0 at a terminal of HVDC line " +
                                        link.getName()).c_str());
  }
}

void checkRowCount(arma::uword written, arma::uword nelm) {
  if (written != nelm) throw std::logic_error("The rows written do not match the size of their block");
}

// The generator part of a generator or battery row, and what the unit changes at its bus.
void writeUnit(const Generator& g, uint64_t bus, arma::uword i, GeneratorData& units, BusData& buses, uint64_t t,
               Logger& log) {
  units.original_idx[i] = i;
  units.names[i] = g.getName();
  units.uuids[i] = g.getUuid();
  units.active[i] = g.getActiveAt(t);
  units.controllable[i] = g.getControllableAt(t);
  units.dispatchable[i] = g.getDispatchableAt(t);
  units.availability[i] = g.getAvailabilityAt(t);
  units.P[i] = g.getPAt(t);
  units.Q[i] = g.getQAt(t);
  requireFiniteInput(units.P[i], "Generator ", g.getName(), g.getUuid(), "P");
  requireFiniteInput(units.Q[i], "Generator ", g.getName(), g.getUuid(), "Q");
  units.Pmax[i] = g.getPmax();
  units.Pmin[i] = g.getPmin();
  units.installed_power[i] = g.getNominalPower();
  units.vset[i] = g.getVsetAt(t);
  requireFiniteInput(units.vset[i], "Generator ", g.getName(), g.getUuid(), "Vset");
  units.Qmin[i] = g.getQmin();
  units.Qmax[i] = g.getQmax();
  units.r[i] = g.getR();
  units.r0[i] = g.getR0();
  units.r2[i] = g.getR2();
  units.x[i] = g.getX();
  units.x0[i] = g.getX0();
  units.x2[i] = g.getX2();
  units.cost_a[i] = g.getCost2At(t);
  units.cost_b[i] = g.getCost1At(t);
  units.cost_c[i] = g.getCost0At(t);
  units.startup_cost[i] = g.getStartupCost();
  units.shutdown_cost[i] = g.getShutdownCost();
  units.ramp_up[i] = g.getRampUp();
  units.ramp_down[i] = g.getRampDown();
  units.min_time_on[i] = g.getMinTimeOn();
  units.min_time_off[i] = g.getMinTimeOff();

  addUnitAtBus(units, i, bus, buses, log);
}

// One row of `units` per device, in order, on the device's bus; `extra(device, i)` writes what the
// kind adds to row i.
template <typename Devices, typename Extra>
void compileUnits(const Devices& devices, const char* prefix, const BusIndexMap& bus_index_map, GeneratorData& units,
                  NumericCircuit& nc, uint64_t t, const Extra& extra) {
  checkRowCount(devices.size(), units.nelm);
  arma::uvec bus(units.nelm);
  arma::uword i = 0;
  for (const auto& device : devices) {
    bus[i] = busOf(*device, bus_index_map, t, prefix);
    writeUnit(*device, bus[i], i, units, nc.bus_data, t, nc.logger);
    extra(*device, i);
    ++i;
  }
  units.C = busByElement(bus, units.busCount());
}

}  // namespace

void addUnitAtBus(const GeneratorData& units, arma::uword i, uint64_t bus, BusData& buses, Logger& log) {
  buses.installed_power[bus] += units.installed_power[i];
  if (units.active[i] == 0 || units.controllable[i] == 0) return;
  holdVoltage(buses, bus);
  // The first unit that sets a voltage at a bus wins; a set point of exactly 1 leaves the bus
  // open to the next unit.
  const double vset = units.vset[i];
  if (buses.v0[bus].real() == 1.0) {
    buses.v0[bus] = {vset, 0.0};
  } else if (buses.v0[bus].real() != vset) {
    LogLine(log, "There is a conflicting voltage set-point at the bus ")
        << buses.names[bus] << ": the set-point " << vset << " of " << units.names[i] << " is skipped";
  }
}

void compileHvdcLines(const HybridCircuit& circuit, const BusIndexMap& bus_index_map, NumericCircuit& nc,
                      uint64_t t) {
  HvdcData& links = nc.hvdc_data;
  checkRowCount(circuit.getHvdcLineNumber(), links.nelm);
  arma::uword i = 0;
  for (const auto& link : circuit.getHvdcLines()) {
    if (!link->isBusBranchReadyAt(t))
      throw std::runtime_error("HVDC line " + link->getUuid() + " is not bus-branch ready :(");
    const auto from = link->getCalcNodeFromAt(t);
    const auto to = link->getCalcNodeToAt(t);
    links.F[i] = busIndexOfLink(bus_index_map, *from, "HVDC line ", link->getName(), link->getUuid(), "calc_node_from");
    links.T[i] = busIndexOfLink(bus_index_map, *to, "HVDC line ", link->getName(), link->getUuid(), "calc_node_to");
    links.original_indices[i] = i;
    links.names[i] = link->getName();
    links.uuids[i] = link->getUuid();
    links.active[i] = link->getActiveAt(t);
    links.rates[i] = link->getRatesAt(t);
    links.contingency_rates[i] = link->getContingencyratesAt(t);
    links.r[i] = link->getRAt(t);
    links.angle_droop[i] = link->getAngleDroopAt(t);
    links.Pset[i] = link->getPsetAt(t);
    requireFiniteInput(links.r[i], "HVDC line ", link->getName(), link->getUuid(), "r");
    requireFiniteInput(links.Pset[i], "HVDC line ", link->getName(), link->getUuid(), "Pset");
    links.control_mode[i] = link->getControlModeAt(t);
    links.dispatchable[i] = link->getDispatchableAt(t);
    links.vset_f[i] = link->getVfAt(t);
    links.vset_t[i] = link->getVtAt(t);
    links.Vnf[i] = from->getNominalVoltage();
    links.Vnt[i] = to->getNominalVoltage();
    if (links.active[i] != 0) requireRunnableLink(links, i, *link, *from, *to);
    links.Qmin_f[i] = -1.0;
    links.Qmax_f[i] = 1.0;
    links.Qmin_t[i] = -1.0;
    links.Qmax_t[i] = 1.0;
    // The converter stations of an active link hold the voltage at both terminals.
    if (links.active[i] != 0) {
      holdVoltage(nc.bus_data, links.F[i]);
      holdVoltage(nc.bus_data, links.T[i]);
    }
    ++i;
  }
  links.Cf = elementByBus(links.F, links.nbus);
  links.Ct = elementByBus(links.T, links.nbus);
}

void compileLoads(const HybridCircuit& circuit, const BusIndexMap& bus_index_map, NumericCircuit& nc, uint64_t t) {
  LoadData& loads = nc.load_data;
  arma::uvec bus(loads.nelm);
  arma::uword j = 0;
  const auto write = [&](const Load& d, const char* prefix, LoadData::Cost cost) {
    if (j >= loads.nelm) throw std::logic_error("More loads than the load block was sized for");
    bus[j] = busOf(d, bus_index_map, t, prefix);
    loads.original_indices[j] = j;
    loads.names[j] = d.getName();
    loads.uuids[j] = d.getUuid();
    loads.active[j] = d.getActiveAt(t);
    loads.S[j] = {d.getPAt(t), d.getQAt(t)};
    loads.I[j] = {d.getIPAt(t), d.getIQAt(t)};
    loads.Y[j] = {d.getYPAt(t), d.getYQAt(t)};
    for (const auto& [value, property] : {std::pair{loads.S[j].real(), "P"}, {loads.S[j].imag(), "Q"},
                                          {loads.I[j].real(), "IP"}, {loads.I[j].imag(), "IQ"},
                                          {loads.Y[j].real(), "YP"}, {loads.Y[j].imag(), "YQ"}})
      requireFiniteInput(value, prefix, d.getName(), d.getUuid(), property);
    if (cost == LoadData::Cost::FromDevice) loads.cost[j] = d.getCost1At(t);
    ++j;
  };
  for (const auto& load : circuit.getLoads()) write(*load, "Load ", LoadData::Cost::FromDevice);
  for (const auto& grid : circuit.getExternalGrids()) write(*grid, "External grid ", LoadData::Cost::None);
  for (const auto& pei : circuit.getPowerElectronicsInjections())
    write(*pei, "Power electronic injection ", LoadData::Cost::None);
  checkRowCount(j, loads.nelm);
  loads.C = busByElement(bus, loads.busCount());
}

void compileGenerators(const HybridCircuit& circuit, const BusIndexMap& bus_index_map, NumericCircuit& nc,
                       uint64_t t) {
  compileUnits(circuit.getGenerators(), "Generator ", bus_index_map, nc.generator_data, nc, t,
               [](const Generator&, arma::uword) {});
}

void compileBatteries(const HybridCircuit& circuit, const BusIndexMap& bus_index_map, NumericCircuit& nc,
                      uint64_t t) {
  BatteryData& units = nc.battery_data;
  compileUnits(circuit.getBatteries(), "Battery ", bus_index_map, units, nc, t,
               [&units](const Battery& battery, arma::uword i) {
                 units.Emax[i] = battery.getSocMax() * battery.getNominalEnergy();
                 units.Emin[i] = battery.getSocMin() * battery.getNominalEnergy();
                 units.efficiency[i] = battery.getDischargeEfficiency();
                 units.charge_efficiency[i] = battery.getChargeEfficiency();
               });
}

void compileShunts(const HybridCircuit& circuit, const BusIndexMap& bus_index_map, NumericCircuit& nc, uint64_t t) {
  ShuntData& shunts = nc.shunt_data;
  checkRowCount(circuit.getCapacitorNumber() + circuit.getCapacitorBankNumber(), shunts.nelm);
  arma::uvec bus(shunts.nelm);
  arma::uword j = 0;
  const auto common = [&](const InjectionDevice& d, const char* prefix) {
    bus[j] = busOf(d, bus_index_map, t, prefix);
    shunts.original_indices[j] = j;
    shunts.names[j] = d.getName();
    shunts.uuids[j] = d.getUuid();
    shunts.active[j] = d.getActiveAt(t);
  };
  for (const auto& capacitor : circuit.getCapacitors()) {
    common(*capacitor, "Capacitor ");
    shunts.S[j] = {capacitor->getGAt(t), capacitor->getBAt(t)};
    requireFiniteInput(shunts.S[j].real(), "Capacitor ", capacitor->getName(), capacitor->getUuid(), "G");
    requireFiniteInput(shunts.S[j].imag(), "Capacitor ", capacitor->getName(), capacitor->getUuid(), "B");
    shunts.Bmin[j] = capacitor->getBmin();
    shunts.Bmax[j] = capacitor->getBmax();
    ++j;
  }
  for (const auto& bank : circuit.getCapacitorBanks()) {
    common(*bank, "Capacitor bank ");
    shunts.S[j] = {0.0, bank->getBAt(t)};
    requireFiniteInput(shunts.S[j].imag(), "Capacitor bank ", bank->getName(), bank->getUuid(), "B");
    ++j;
  }
  shunts.C = busByElement(bus, shunts.busCount());
}

}  // namespace tarvik
