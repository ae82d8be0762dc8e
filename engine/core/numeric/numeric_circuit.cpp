/*
 * Ties the data blocks of one circuit together: edits them by uuid, derives matrices, injections
 * and limits from them, and cuts them into islands. A change is looked up in uuid maps built on
 * first use, logged with its old value in the block's own record list and then written, so that
 * revertAllChanges can play the lists back. The matrix methods take a connectivity such as
 * getConnectivity returns, check its size and pass it on with the branch columns. Islands come
 * from the present active flags, so changes applied earlier shape them.
 */
#include "numeric/numeric_circuit.h"

#include <algorithm>
#include <cmath>
#include <sstream>
#include <stdexcept>

#include "numeric/column_helpers.h"
#include "numeric/islands.h"

namespace tarvik {

namespace {

// emplace leaves an existing key alone: of two equal uuids in a block the first position wins, and
// filling a map again does no harm.
template <typename Block>
void fillSearcher(std::map<std::string, uint64_t>& searcher, const Block& block) {
  for (uint64_t i = 0; i < block.uuids.size(); ++i) searcher.emplace(block.uuids[i], i);
}

// Null means the uuid is not in this map, which lets the callers chain the lookups block by block.
// The pointer refers into the map entry.
const uint64_t* findPosition(const std::map<std::string, uint64_t>& searcher, const std::string& uuid) {
  const auto it = searcher.find(uuid);
  return it == searcher.end() ? nullptr : &it->second;
}

// The range is checked before the cast because converting a NaN, a negative or a too large double
// to an unsigned integer is undefined or loses the value. Fractions are cut off: 1.9 becomes 1 and
// 0.7 becomes 0.
uint64_t activeState(double value) {
  // 2^64: the first value an unsigned 64-bit state cannot hold.
  constexpr double kStateLimit = 18446744073709551616.0;
  if (!std::isfinite(value) || value < 0.0 || value >= kStateLimit) {
    std::ostringstream text;
    text << "Invalid active state in applyChange: " << value;
    throw std::invalid_argument(text.str());
  }
  return static_cast<uint64_t>(value);
}

// The record is taken before the write, while the column still holds the old state. old_state
// keeps it as an exact integer for the revert; the double in old_value is exact only up to 2^53.
void recordState(std::deque<ChangeRecord>& changes, arma::uvec& active, uint64_t index, uint64_t state) {
  ChangeRecord record;
  record.property = "active";
  record.index = index;
  record.old_state = active[index];
  record.old_value = static_cast<double>(active[index]);
  record.new_value = static_cast<double>(state);
  changes.push_back(record);
  active[index] = state;
}

// Keeps the old value itself, since dividing by the factor later could not undo a factor of 0 and
// might round differently. A value of 80 with factor 0.5 becomes 40 and the record holds 80.
void scaleReal(std::deque<ChangeRecord>& changes, arma::vec& column, uint64_t index, double factor) {
  ChangeRecord record;
  record.property = "perc";
  record.index = index;
  record.new_value = factor;
  record.old_value = column[index];
  changes.push_back(record);
  column[index] *= factor;
}

// old_value holds only the real part; revertBlock restores the entry from old_complex, which has
// both parts.
void scaleComplex(std::deque<ChangeRecord>& changes, arma::cx_vec& column, uint64_t index, double factor) {
  ChangeRecord record;
  record.property = "perc";
  record.index = index;
  record.new_value = factor;
  record.old_value = column[index].real();
  record.old_complex = column[index];
  changes.push_back(record);
  column[index] *= factor;
}

// Undoes one block's records, newest first. `real` and `complex` are the members "perc" scaled in
// this block (null where the block takes no "perc" change).
void revertBlock(std::deque<ChangeRecord>& changes, arma::uvec& active, arma::vec* real, arma::cx_vec* complex) {
  // Backwards, because an entry may have been changed more than once. A value of 100 halved twice
  // leaves the old values 100 and 50; undoing writes 50, then 100, whereas the forward order would
  // end at 50.
  for (auto it = changes.rbegin(); it != changes.rend(); ++it) {
    if (it->property == "active") {
      active[it->index] = it->old_state;
    } else if (it->property == "perc" && real != nullptr) {
      (*real)[it->index] = it->old_value;
    } else if (it->property == "perc" && complex != nullptr) {
      (*complex)[it->index] = it->old_complex;
    } else {
      // Also reached by a "perc" record in a block given neither column. The list is then not
      // cleared, and the newer records are already undone.
      throw std::runtime_error("Unknown property in revertAllChanges");
    }
  }
  changes.clear();
}

}  // namespace

// All blocks get the same nbus, so one bus position means the same bus in each of them.
NumericCircuit::NumericCircuit(uint64_t nbus, uint64_t nbranch, uint64_t nhvdc, uint64_t nload, uint64_t ngen,
                               uint64_t nbatt, uint64_t nshunt, double Sbase_)
    : Sbase(Sbase_),
      bus_data(nbus),
      branch_data(nbranch, nbus),
      hvdc_data(nhvdc, nbus),
      load_data(nload, nbus),
      battery_data(nbatt, nbus),
      generator_data(ngen, nbus),
      shunt_data(nshunt, nbus) {}

double& NumericCircuit::getVmMaxAt(uint64_t i) { return elementAt(bus_data.vm_max, i); }
double& NumericCircuit::getVmMinAt(uint64_t i) { return elementAt(bus_data.vm_min, i); }

// The flag is set last, so a fill that throws is repeated on the next use. While it is set, the
// change methods do not see uuids that are edited or added afterwards.
void NumericCircuit::initializeSearchers() {
  fillSearcher(bus_searcher, bus_data);
  fillSearcher(branch_searcher, branch_data);
  fillSearcher(generator_searcher, generator_data);
  fillSearcher(battery_searcher, battery_data);
  fillSearcher(shunt_searcher, shunt_data);
  fillSearcher(load_searcher, load_data);
  fillSearcher(hvdc_searcher, hvdc_data);
  searchers_ready = true;
}

// For "perc" the value is the percentage to keep, not the amount to add: 80 gives the factor 0.8.
// It acts on the present value, so 50 applied twice leaves a quarter. An invalid property or state
// throws before the uuid is looked up.
void NumericCircuit::applyChange(const std::string& prop, const std::string& uuid, double value) {
  if (prop == "active") {
    applyStateChange(uuid, activeState(value));
  } else if (prop == "perc") {
    applyScaling(uuid, value / 100.0);
  } else {
    throw std::runtime_error("Unknown property in applyChange");
  }
}

// The first block that knows the uuid takes the change and the rest are not searched. A uuid found
// in no block changes nothing and leaves no record.
void NumericCircuit::applyStateChange(const std::string& uuid, uint64_t state) {
  if (!searchers_ready) initializeSearchers();
  if (const uint64_t* i = findPosition(branch_searcher, uuid))
    recordState(branch_changes, branch_data.active, *i, state);
  else if (const uint64_t* i = findPosition(hvdc_searcher, uuid))
    recordState(hvdc_changes, hvdc_data.active, *i, state);
  else if (const uint64_t* i = findPosition(bus_searcher, uuid))
    recordState(bus_changes, bus_data.active, *i, state);
  else if (const uint64_t* i = findPosition(generator_searcher, uuid))
    recordState(generator_changes, generator_data.active, *i, state);
  else if (const uint64_t* i = findPosition(battery_searcher, uuid))
    recordState(battery_changes, battery_data.active, *i, state);
  else if (const uint64_t* i = findPosition(shunt_searcher, uuid))
    recordState(shunt_changes, shunt_data.active, *i, state);
  else if (const uint64_t* i = findPosition(load_searcher, uuid))
    recordState(load_changes, load_data.active, *i, state);
}

void NumericCircuit::applyScaling(const std::string& uuid, double factor) {
  if (!searchers_ready) initializeSearchers();
  if (const uint64_t* i = findPosition(hvdc_searcher, uuid))
    scaleReal(hvdc_changes, hvdc_data.Pset, *i, factor);
  else if (const uint64_t* i = findPosition(generator_searcher, uuid))
    scaleReal(generator_changes, generator_data.P, *i, factor);
  else if (const uint64_t* i = findPosition(shunt_searcher, uuid))
    scaleComplex(shunt_changes, shunt_data.S, *i, factor);
  else if (const uint64_t* i = findPosition(load_searcher, uuid))
    scaleComplex(load_changes, load_data.S, *i, factor);
}

// Each block has its own list, so the order of the blocks is free; only the order within a list
// matters.
void NumericCircuit::revertAllChanges() {
  if (!searchers_ready) initializeSearchers();
  revertBlock(bus_changes, bus_data.active, nullptr, nullptr);
  revertBlock(branch_changes, branch_data.active, nullptr, nullptr);
  revertBlock(generator_changes, generator_data.active, &generator_data.P, nullptr);
  revertBlock(battery_changes, battery_data.active, nullptr, nullptr);
  revertBlock(shunt_changes, shunt_data.active, nullptr, &shunt_data.S);
  revertBlock(load_changes, load_data.active, nullptr, &load_data.S);
  revertBlock(hvdc_changes, hvdc_data.active, &hvdc_data.Pset, nullptr);
}

// The element positions are chosen first, all in terms of this circuit, and then each block is cut
// with the same bus list so that the blocks agree on the new bus positions. The change records
// stay behind: reverting the island does not undo changes made here before the cut.
NumericCircuit NumericCircuit::slice(const arma::uvec& buses) const {
  const arma::uvec branches = branch_data.getIslandIndices(buses);
  const arma::uvec links = hvdc_data.getIslandIndices(buses);
  const arma::uvec loads = load_data.getIslandIndices(buses);
  const arma::uvec generators = generator_data.getIslandIndices(buses);
  const arma::uvec batteries = battery_data.getIslandIndices(buses);
  const arma::uvec shunts = shunt_data.getIslandIndices(buses);

  NumericCircuit island(buses.n_elem, branches.n_elem, links.n_elem, loads.n_elem, generators.n_elem,
                        batteries.n_elem, shunts.n_elem, Sbase);
  island.bus_data = bus_data.slice(buses);
  island.branch_data = branch_data.slice(branches, buses);
  island.hvdc_data = hvdc_data.slice(links, buses);
  island.generator_data = generator_data.slice(generators, buses);
  island.battery_data = battery_data.slice(batteries, buses);
  island.load_data = load_data.slice(loads, buses);
  island.shunt_data = shunt_data.slice(shunts, buses);
  return island;
}

// The builders pair row k of the matrices with entry k of the branch columns, so a connectivity of
// another size would mix up branches or read past a column. Only sizes are compared: one from a
// different circuit of equal size passes.
void NumericCircuit::checkConnectivity(const ConnectivityMatrices& conn) const {
  if (conn.Cf.n_rows != branch_data.nelm || conn.Cf.n_cols != bus_data.nelm || conn.Ct.n_rows != branch_data.nelm ||
      conn.Ct.n_cols != bus_data.nelm)
    throw std::invalid_argument("The connectivity is not of this circuit: " + std::to_string(conn.Cf.n_rows) +
                                " branches x " + std::to_string(conn.Cf.n_cols) + " buses for " +
                                std::to_string(branch_data.nelm) + " x " + std::to_string(bus_data.nelm));
}

SimulationIndices NumericCircuit::getSimulationIndices(const arma::cx_vec& Sbus, bool verbose, bool pv2pq) {
  SimulationIndices indices;  // every bus set is written below
  if (pv2pq) {
    // The types are changed in a copy, so treating PV buses as PQ lasts for this classification
    // only and bus_data keeps its own types.
    std::vector<BusType> types = bus_data.types;
    for (BusType& type : types)
      if (type == BusType::PV) type = BusType::PQ;
    computeBusIndices(types, Sbus, logger, verbose, indices);
  } else {
    computeBusIndices(bus_data.types, Sbus, logger, verbose, indices);
  }
  indices.fillControlIndices(branch_data);
  indices.fillPvpq();
  return indices;
}

// Branches out of service keep their row, left empty, so the result still has the size
// checkConnectivity asks for.
ConnectivityMatrices NumericCircuit::getConnectivity() const { return branch_data.getActiveConnectivity(); }

namespace {

// The columns of one sequence network that differ from the branch block's positive ones.
struct SequenceColumns {
  // These are references, so the columns, including those computed by the caller, must outlive the
  // struct. The callers hold them in named locals until the builder has returned.
  const arma::vec& r;
  const arma::vec& x;
  const arma::vec& g;
  const arma::vec& b;
  const arma::vec& beq;
  const arma::vec& G0sw;
  const arma::cx_vec& ym;
};

// The branch model's columns: those of the sequence, the taps and the converter terms of the block.
BranchAdmittanceColumns branchColumns(const BranchData& br, const SequenceColumns& sequence, const arma::cx_vec& If) {
  // The designators have to follow the declaration order of BranchAdmittanceColumns, as C++20
  // demands.
  return {.r = sequence.r,
          .x = sequence.x,
          .g = sequence.g,
          .b = sequence.b,
          .k = br.k,
          .tap_module = br.tap_module,
          .vtap_f = br.vtap_f,
          .vtap_t = br.vtap_t,
          .tap_angle = br.tap_angle,
          .beq = sequence.beq,
          .If = If,
          .G0sw = sequence.G0sw,
          .alpha1 = br.alpha1,
          .alpha2 = br.alpha2,
          .alpha3 = br.alpha3,
          .ym = sequence.ym};
}

}  // namespace

// Only the shunts are divided by Sbase: with Sbase 100, a shunt value of 20 enters as 0.2. The
// branch columns go in as they are and so must be per unit already.
AdmittanceMatrices NumericCircuit::getAdmittances(const ConnectivityMatrices& conn) const {
  checkConnectivity(conn);
  const BranchData& br = branch_data;
  const arma::cx_vec If(br.nelm, arma::fill::zeros);
  const arma::cx_vec ym(br.gm, br.bm);
  return buildAdmittanceMatrices(branchColumns(br, {br.r, br.x, br.g, br.b, br.beq, br.G0sw, ym}, If),
                                 conn.Cf, conn.Ct, shunt_data.getYbus() / std::complex<double>(Sbase, 0.0));
}

// The shunts go over undivided together with Sbase, unlike in getAdmittances, which divides them
// before the call.
SeriesAdmittanceMatrices NumericCircuit::getSeriesAdmittances(const ConnectivityMatrices& conn) const {
  checkConnectivity(conn);
  return buildSeriesAdmittanceMatrices(conn, branch_data, shunt_data, Sbase);
}

LinearMatrices NumericCircuit::getLinearMatrices(const ConnectivityMatrices& conn) const {
  checkConnectivity(conn);
  return buildLinearMatrices(conn, branch_data);
}

// no_slack and pq are bus positions, valid only for the circuit they were classified on; the
// length of types is what is compared to detect a mismatch.
FastDecoupledMatrices NumericCircuit::getFastDecoupledAdmittances(const ConnectivityMatrices& conn,
                                                                  const SimulationIndices& types) const {
  checkConnectivity(conn);
  if (types.types.size() != bus_data.nelm)
    throw std::invalid_argument("The bus classification is not of this circuit: " +
                                std::to_string(types.types.size()) + " buses for " + std::to_string(bus_data.nelm));
  return buildFastDecoupledMatrices(conn, branch_data, types.no_slack, types.pq);
}

// Sequence 0 is zero, 1 positive and 2 negative. The range check must come first, as the choices
// below treat whatever is neither 0 nor 1 as negative. Sequence 1 uses the same branch columns as
// getAdmittances but adds the generator and battery admittances.
AdmittanceMatrices NumericCircuit::getSequenceAdmittances(const ConnectivityMatrices& conn, int sequence) const {
  if (sequence < 0 || sequence > 2) throw std::runtime_error("Sequence must be 0, 1, 2");
  checkConnectivity(conn);
  const BranchData& br = branch_data;
  const bool zero = sequence == 0;
  // Both arms of each choice are existing columns of one type, so the references bind to them
  // without a copy.
  const arma::vec& r = zero ? br.r0 : sequence == 1 ? br.r : br.r2;
  const arma::vec& x = zero ? br.x0 : sequence == 1 ? br.x : br.x2;
  const arma::vec& g = zero ? br.g0 : sequence == 1 ? br.g : br.g2;
  const arma::vec& b = zero ? br.b0 : sequence == 1 ? br.b : br.b2;
  // The converters' equivalent susceptance and switching conductance carry no zero-sequence current.
  const arma::vec no_converter(br.nelm, arma::fill::zeros);
  const arma::vec& beq = zero ? no_converter : br.beq;
  const arma::vec& G0sw = zero ? no_converter : br.G0sw;
  // Generator and battery admittances are added undivided, so they must already be per unit when
  // they join the scaled shunts.
  const arma::cx_vec Ysh = shunt_data.getYbus() / std::complex<double>(Sbase, 0.0) +
                           generator_data.getSequenceYbus(sequence) + battery_data.getSequenceYbus(sequence);
  const arma::cx_vec If(br.nelm, arma::fill::zeros);
  // The magnetising admittance is the same in the negative sequence; it carries no zero-sequence
  // current (a RAW case gives none).
  const arma::cx_vec ym = zero ? arma::cx_vec(br.nelm, arma::fill::zeros) : arma::cx_vec(br.gm, br.bm);
  return buildSequenceAdmittanceMatrices(branchColumns(br, {r, x, g, b, beq, G0sw, ym}, If),
                                         conn.Cf, conn.Ct, Ysh, br.connection_from, br.connection_to, sequence);
}

// HVDC links are not in this sum; their injections depend on the bus angles and come from
// HvdcData.
Injections NumericCircuit::getInjections() const {
  return computeInjections(load_data, generator_data, battery_data, Sbase);
}

QLimits NumericCircuit::getQLimits(bool verbose) {
  return compute_reactive_power_limits(generator_data, battery_data, hvdc_data, Sbase, logger, verbose);
}

// Only branches join buses: two grids linked by HVDC alone are separate islands. In a chain of
// buses 0, 1 and 2 with the second branch out of service, the result is {0, 1} and {2}.
std::vector<arma::uvec> NumericCircuit::getIslandBuses() const {
  return findIslands(branch_data.getCf(), branch_data.getCt(), branch_data.active, bus_data.active);
}

// An inactive bus belongs to no island and so appears in none of the circuits. They are ordered by
// their smallest bus.
std::vector<NumericCircuit> NumericCircuit::splitIntoIslands() const {
  std::vector<NumericCircuit> islands;
  for (const arma::uvec& buses : getIslandBuses()) islands.push_back(slice(buses));
  return islands;
}

namespace {

// An empty column counts as all set, so a circuit without links, say, is not rejected for it.
bool allSet(const arma::uvec& flags) {
  for (const arma::uword flag : flags)
    if (flag == 0) return false;
  return true;
}

// Every row of an element-by-bus incidence holds a non-zero entry.
bool everyRowAttached(const UwordSpMat& M) {
  // Armadillo may hold recent element writes in a cache; sync brings the compressed arrays up to
  // date before they are read directly.
  M.sync();
  std::vector<char> attached(M.n_rows, 0);
  // Storage is by column, so rows are ticked off in one pass over all entries. A stored zero
  // attaches nothing.
  for (arma::uword e = 0; e < M.n_nonzero; ++e)
    if (M.values[e] != 0) attached[M.row_indices[e]] = 1;
  return std::all_of(attached.begin(), attached.end(), [](char a) { return a != 0; });
}

// Every column of a bus-by-element connection matrix holds a non-zero entry.
bool everyColumnAttached(const UwordSpMat& C) {
  C.sync();
  // Here an element is a column, so its own entries suffice and the scan stops at the first
  // non-zero one. A column without entries fails.
  for (arma::uword k = 0; k < C.n_cols; ++k) {
    bool attached = false;
    for (arma::uword e = C.col_ptrs[k]; e < C.col_ptrs[k + 1] && !attached; ++e) attached = C.values[e] != 0;
    if (!attached) return false;
  }
  return true;
}

bool everyInjectionKept(const InjectionData& block) { return allSet(block.active) && everyColumnAttached(block.C); }

}  // namespace

// Tells, without building it, whether slice(buses) would leave every bus and element in place.
bool NumericCircuit::slicesToItself(const arma::uvec& buses) const {
  const auto identity = [](const arma::uvec& positions) {
    for (arma::uword k = 0; k < positions.n_elem; ++k)
      if (positions[k] != k) return false;
    return true;
  };
  // The count matters as well as the order: {0, 1} is in order but drops a bus of three, and {1,
  // 0, 2} has them all but reorders them.
  if (buses.n_elem != bus_data.nelm || !identity(buses)) return false;
  // A slice records positions in the circuit it was cut from as original indices. A circuit that
  // is itself a cut with the indices {4, 7} would get {0, 1} when sliced again, so it would not
  // come out the same.
  for (const arma::uvec* original :
       {&bus_data.original_indices, &branch_data.original_indices, &hvdc_data.original_indices,
        &load_data.original_indices, &generator_data.original_idx, &battery_data.original_idx,
        &shunt_data.original_indices})
    if (!identity(*original)) return false;
  // With every bus in the set, the slice keeps exactly the elements in service whose ends all
  // stand at a bus: every element must be one of them.
  return allSet(branch_data.active) && everyRowAttached(branch_data.getCf()) &&
         everyRowAttached(branch_data.getCt()) && allSet(hvdc_data.active) && everyRowAttached(hvdc_data.Cf) &&
         everyRowAttached(hvdc_data.Ct) && everyInjectionKept(load_data) && everyInjectionKept(generator_data) &&
         everyInjectionKept(battery_data) && everyInjectionKept(shunt_data);
}

// The optional keeps position 0, a valid bus, apart from no match.
std::optional<uint64_t> NumericCircuit::findBus(uint64_t original) const {
  const auto [found, position] = bus_data.findOriginalIndex(original);
  if (!found) return std::nullopt;
  return position;
}

}  // namespace tarvik
