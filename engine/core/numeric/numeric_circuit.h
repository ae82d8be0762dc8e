#pragma once

#include <armadillo>
#include <complex>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/logger.h"
#include "common/solver_cache.h"
#include "numeric/admittance_matrices.h"
#include "numeric/branch_data.h"
#include "numeric/bus_data.h"
#include "numeric/fast_decoupled_matrices.h"
#include "numeric/generator_data.h"
#include "numeric/hvdc_data.h"
#include "numeric/injections.h"
#include "numeric/linear_matrices.h"
#include "numeric/load_data.h"
#include "numeric/q_limits.h"
#include "numeric/series_admittance_matrices.h"
#include "numeric/shunt_data.h"
#include "numeric/simulation_indices.h"

namespace tarvik {

class Table;
struct NumericCircuitMatrices;

// (sense, position) of an element that joins two sets of buses: +1 when it runs from the first
// set to the second, -1 the other way.
using CrossingElements = std::vector<std::pair<double, uint64_t>>;

// One change applied by NumericCircuit::applyChange, kept until revertAllChanges undoes it.
struct ChangeRecord {
  double new_value = 0.0;  // "active": the new state; "perc": the scaling factor
  double old_value = 0.0;  // "active": the previous state; "perc": the previous real value
  uint64_t index = 0;      // position of the element in its block
  std::string property;    // "active" or "perc"
  // The exact previous value, so a revert restores it bit for bit: the state of "active" (which a
  // double cannot hold above 2^53) and the complex value of a scaled load or shunt.
  uint64_t old_state = 0;
  std::complex<double> old_complex{};
};

// The compiled snapshot of a grid at one time step: seven data blocks, the base power, and what is
// needed to change the snapshot in place by device UUID and to undo those changes. A value: copies
// are deep, and a circuit belongs to one thread at a time.
class NumericCircuit {
 public:
  double Sbase = 100.0;
  BusData bus_data;
  BranchData branch_data;
  HvdcData hvdc_data;
  LoadData load_data;
  BatteryData battery_data;
  GeneratorData generator_data;
  ShuntData shunt_data;

  std::map<std::string, uint64_t> bus_searcher;
  std::map<std::string, uint64_t> branch_searcher;
  std::map<std::string, uint64_t> generator_searcher;
  std::map<std::string, uint64_t> battery_searcher;
  std::map<std::string, uint64_t> shunt_searcher;
  std::map<std::string, uint64_t> load_searcher;
  std::map<std::string, uint64_t> hvdc_searcher;

  std::deque<ChangeRecord> bus_changes;
  std::deque<ChangeRecord> branch_changes;
  std::deque<ChangeRecord> generator_changes;
  std::deque<ChangeRecord> battery_changes;
  std::deque<ChangeRecord> shunt_changes;
  std::deque<ChangeRecord> load_changes;
  std::deque<ChangeRecord> hvdc_changes;

  bool searchers_ready = false;
  Logger logger;

  NumericCircuit(uint64_t nbus, uint64_t nbranch, uint64_t nhvdc, uint64_t nload, uint64_t ngen, uint64_t nbatt,
                 uint64_t nshunt, double Sbase);

  BusData& getBusData() { return bus_data; }
  BranchData& getBranchData() { return branch_data; }
  HvdcData& getHvdcData() { return hvdc_data; }
  LoadData& getLoadData() { return load_data; }
  BatteryData& getBatteryData() { return battery_data; }
  GeneratorData& getGeneratorData() { return generator_data; }
  ShuntData& getShuntData() { return shunt_data; }
  const BusData& getBusData() const { return bus_data; }
  const BranchData& getBranchData() const { return branch_data; }
  const HvdcData& getHvdcData() const { return hvdc_data; }
  const LoadData& getLoadData() const { return load_data; }
  const BatteryData& getBatteryData() const { return battery_data; }
  const GeneratorData& getGeneratorData() const { return generator_data; }
  const ShuntData& getShuntData() const { return shunt_data; }

  uint64_t getBusCount() const { return bus_data.nelm; }
  uint64_t getBranchCount() const { return branch_data.nelm; }
  uint64_t getHvdcCount() const { return hvdc_data.nelm; }
  uint64_t getLoadCount() const { return load_data.nelm; }
  uint64_t getBatteryCount() const { return battery_data.nelm; }
  uint64_t getGeneratorCount() const { return generator_data.nelm; }
  uint64_t getShuntCount() const { return shunt_data.nelm; }

  std::vector<std::string>& getBranchNames() { return branch_data.names; }
  std::vector<std::string>& getHvdcNames() { return hvdc_data.names; }
  std::vector<std::string>& getLoadNames() { return load_data.names; }
  std::vector<std::string>& getBatteryNames() { return battery_data.names; }
  std::vector<std::string>& getGeneratorNames() { return generator_data.names; }
  arma::uvec& getBusOriginalIndices() { return bus_data.original_indices; }
  arma::uvec& getBranchOriginalIndices() { return branch_data.original_indices; }
  arma::vec getBranchRates() const { return branch_data.rates; }
  arma::vec getBranchContingencyRates() const { return branch_data.contingency_rates; }
  arma::vec getBranchTapAngles() const { return branch_data.tap_angle; }
  arma::vec getBranchX() const { return branch_data.x; }
  double& getVmMaxAt(uint64_t i);
  double& getVmMinAt(uint64_t i);
  std::pair<bool, uint64_t> findBusOriginalIndex(uint64_t value) const {
    return bus_data.findOriginalIndex(value);
  }
  // The bus voltages: the bus block's v0.
  arma::cx_vec& Vbus() { return bus_data.v0; }

  // Builds the UUID look-up maps of the seven blocks (the first position of a repeated UUID wins).
  void initializeSearchers();

  // "active": sets the active state of the element with that UUID to `value` truncated to an
  // unsigned integer (a negative, non-finite or too large value throws std::invalid_argument).
  // "perc": scales the element's power (HVDC Pset, generator P, shunt admittance, load power) by
  // value / 100. Any other property throws std::runtime_error; an unknown UUID changes nothing.
  void applyChange(const std::string& prop, const std::string& uuid, double value);

  // Restores every value changed since the last revert, exactly, and clears the change lists.
  void revertAllChanges();

  // The circuit cut to the given ascending bus positions: the active elements inside them.
  NumericCircuit slice(const arma::uvec& buses) const;

  NumericCircuit copy() const { return *this; }

  // Bus classification for the injections Sbus (one per bus, per unit). With pv2pq every PV bus
  // is classified as PQ; the bus block is not changed either way.
  SimulationIndices getSimulationIndices(const arma::cx_vec& Sbus, bool verbose = false, bool pv2pq = false);

  // Incidence of the active branches (rows of inactive branches empty); F and T of every branch.
  ConnectivityMatrices getConnectivity() const;

  // Matrices of this circuit for the connectivity `conn` of this circuit (std::invalid_argument
  // when its sizes are another circuit's).
  AdmittanceMatrices getAdmittances(const ConnectivityMatrices& conn) const;
  SeriesAdmittanceMatrices getSeriesAdmittances(const ConnectivityMatrices& conn) const;
  LinearMatrices getLinearMatrices(const ConnectivityMatrices& conn) const;
  // B1 over types.no_slack and B2 over types.pq; types is the classification of this circuit
  // (std::invalid_argument when it classifies another number of buses).
  FastDecoupledMatrices getFastDecoupledAdmittances(const ConnectivityMatrices& conn,
                                                    const SimulationIndices& types) const;
  // Sequence 0, 1 or 2; the generators and batteries enter as shunts of their sequence admittance.
  AdmittanceMatrices getSequenceAdmittances(const ConnectivityMatrices& conn, int sequence) const;

  Injections getInjections() const;
  QLimits getQLimits(bool verbose = false);

  // One circuit per electrical island, ordered by the island's smallest bus; each keeps in its bus
  // and branch blocks' original_indices the positions of its buses and branches in this circuit.
  std::vector<NumericCircuit> splitIntoIslands() const;

  // The buses of each island, as splitIntoIslands cuts them.
  std::vector<arma::uvec> getIslandBuses() const;

  // True when slicing the circuit to `buses` would give it back as it is: all of its buses, every
  // element in service and attached, and original indices that are the positions themselves. Such
  // an island is solved on the circuit, without a copy.
  bool slicesToItself(const arma::uvec& buses) const;

  // Console tables of the buses (with their injections) and of the branches; print writes both.
  Table getBusInfoTable() const;
  Table getBranchInfoTable() const;
  void print() const;

  // Injections, classification, connectivity and admittances in one bundle.
  NumericCircuitMatrices getMatrices(bool verbose = false, bool pv2pq = false);

  // Per bus: the nominal power of the generators and batteries at it, active or not.
  arma::vec getInstalledPowerPerBus() const;
  // The sum of the generators' P, active or not (MW).
  double getTotalGeneration() const;
  // Per bus: its generators' P divided by total.
  arma::vec getGenerationPerBus(double total) const;

  // Branches (HVDC links) with one end in buses_a and the other in buses_b, in element order.
  CrossingElements getInterAreaBranches(const std::vector<uint64_t>& buses_a,
                                        const std::vector<uint64_t>& buses_b) const;
  CrossingElements getInterAreaHvdcLines(const std::vector<uint64_t>& buses_a,
                                         const std::vector<uint64_t>& buses_b) const;
  // The same by area: the bus areas (area_indices) of the two ends among areas_from and areas_to.
  CrossingElements getExchangeBranches(const std::vector<uint64_t>& areas_from,
                                       const std::vector<uint64_t>& areas_to) const;
  CrossingElements getExchangeHvdcLines(const std::vector<uint64_t>& areas_from,
                                        const std::vector<uint64_t>& areas_to) const;

  // Position of the first bus whose original index is `original`.
  std::optional<uint64_t> findBus(uint64_t original) const;

  // What the solvers keep of this circuit for its next power flows (SolverCache): only a cache,
  // which never changes a result. A copy or a slice starts with an empty one.
  SolverCache& solverCache() const { return solver_cache_; }

 private:
  void checkConnectivity(const ConnectivityMatrices& conn) const;

  void applyStateChange(const std::string& uuid, uint64_t state);
  void applyScaling(const std::string& uuid, double factor);

  mutable SolverCache solver_cache_;
};

}  // namespace tarvik
