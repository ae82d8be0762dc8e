// The information services of a numeric circuit: its console tables, the matrix bundle of the AC
// solvers, the per-bus generation sums and the elements that join two sets of buses.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <string>

#include "common/table.h"
#include "common/console.h"
#include "numeric/column_helpers.h"
#include "numeric/numeric_circuit.h"
#include "numeric/numeric_circuit_matrices.h"

namespace tarvik {

namespace {

// Six decimals whatever the magnitude, so 0.25 reads "0.250000" and 0.0000004 reads "0.000000".
// snprintf keeps within the buffer by cutting the text at 63 characters.
std::string fixed(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%f", value);
  return text;
}

// Every data row after the first without the rule above it: only the header is underlined.
void hideDataRules(Table& table) {
  // Row 0 is the header and the rule above row 1 is the header's underline, so hiding starts at
  // row 2. A table with no data row or just one is left as it is.
  for (std::size_t row = 2; row < table.rowCount(); ++row) table.hideTopBorder(row);
}

// Works on a copy because binary_search needs ascending order while the caller's list must keep
// its own. Duplicates do no harm to a membership test.
std::vector<uint64_t> sortedCopy(const std::vector<uint64_t>& values) {
  std::vector<uint64_t> out(values);
  std::sort(out.begin(), out.end());
  return out;
}

// `sorted` must be ascending, or the search can miss values that are there. An empty set contains
// nothing.
bool isIn(const std::vector<uint64_t>& sorted, uint64_t value) {
  return std::binary_search(sorted.begin(), sorted.end(), value);
}

// (sense, k) of every element k whose ends (label of F, label of T) run from set a to set b (+1)
// or from b to a (-1).
template <typename Label>
CrossingElements crossings(const arma::uvec& F, const arma::uvec& T, const std::vector<uint64_t>& a,
                           const std::vector<uint64_t>& b, Label label) {
  // With a = {1, 2}, b = {5}, F = [1, 5, 1] and T = [5, 2, 2], the result is (+1, 0), (-1, 1):
  // element 2 stays inside a and is left out.
  const std::vector<uint64_t> set_a = sortedCopy(a);
  const std::vector<uint64_t> set_b = sortedCopy(b);
  CrossingElements out;
  for (arma::uword k = 0; k < F.n_elem; ++k) {
    const uint64_t f = label(F[k]);
    const uint64_t t = label(T[k]);
    // The a-to-b test goes first, so when the sets overlap and both directions match, the element
    // is listed once, with +1. Active flags play no part: elements out of service are listed too.
    if (isIn(set_a, f) && isIn(set_b, t))
      out.emplace_back(1.0, k);
    else if (isIn(set_b, f) && isIn(set_a, t))
      out.emplace_back(-1.0, k);
  }
  return out;
}

}  // namespace

Table NumericCircuit::getBranchInfoTable() const {
  const BranchData& br = branch_data;
  Table table;
  table.addRow({"i", "original idx", "Name", "Type", "Active", "F", "T", "Rate", "Contingency Rate", "R", "X", "G", "B",
                "Vtap F", "Vtap T", "Tap module", "Tap angle"});
  // The cells follow the header by position alone, so a new column must go in at the same place in
  // both lists. F and T are bus rows, not names.
  for (arma::uword i = 0; i < br.nelm; ++i) {
    table.addRow({std::to_string(i), std::to_string(br.original_indices[i]), br.names[i],
                  deviceTypeName(br.device_types[i]), std::to_string(br.active[i]), std::to_string(br.getF()[i]),
                  std::to_string(br.getT()[i]), fixed(br.rates[i]), fixed(br.contingency_rates[i]), fixed(br.r[i]),
                  fixed(br.x[i]), fixed(br.g[i]), fixed(br.b[i]), fixed(br.vtap_f[i]), fixed(br.vtap_t[i]),
                  fixed(br.tap_module[i]), fixed(br.tap_angle[i])});
  }
  hideDataRules(table);
  return table;
}

Table NumericCircuit::getBusInfoTable() const {
  // Summed once for the whole circuit before the loop; row i of S0, I0 and Y0 belongs to bus i.
  const Injections injections = getInjections();
  const BusData& bus = bus_data;
  Table table;
  table.addRow({"i", "Name", "Type", "Active", "P", "Q", "IP", "IQ", "YP", "YQ", "Vm", "Va"});
  for (arma::uword i = 0; i < bus.nelm; ++i) {
    // Vm and Va are the polar form of this one complex value, the angle in radians: 0 + 1j shows
    // as 1.000000 and 1.570796.
    const std::complex<double> v = bus.v0[i];
    table.addRow({std::to_string(i), bus.names[i], busTypeToString(bus.types[i]), std::to_string(bus.active[i]),
                  fixed(injections.S0[i].real()), fixed(injections.S0[i].imag()), fixed(injections.I0[i].real()),
                  fixed(injections.I0[i].imag()), fixed(injections.Y0[i].real()), fixed(injections.Y0[i].imag()),
                  fixed(std::abs(v)), fixed(std::atan2(v.imag(), v.real()))});
  }
  hideDataRules(table);
  return table;
}

void NumericCircuit::print() const {
  // Both tables are built before any output, so an exception from either leaves nothing half
  // printed.
  const Table buses = getBusInfoTable();
  const Table branches = getBranchInfoTable();
  ConsoleText() << "Bus data\n" << buses << "\n" << "Branch data\n" << branches << "\n";
}

NumericCircuitMatrices NumericCircuit::getMatrices(bool verbose, bool pv2pq) {
  NumericCircuitMatrices out(bus_data.nelm, branch_data.nelm);
  // The order matters: the indices are derived from the S0 of these injections, and the
  // admittances from the connectivity.
  out.injections = getInjections();
  out.indices = getSimulationIndices(out.injections.S0, verbose, pv2pq);
  out.connectivity = getConnectivity();
  out.admittances = getAdmittances(out.connectivity);
  out.bus_original_indices = bus_data.original_indices;
  out.branch_original_indices = branch_data.original_indices;
  return out;
}

// Adds generators and batteries bus by bus, in service or not: units of 100 and 50 and a battery
// of 20 on one bus give 170.
arma::vec NumericCircuit::getInstalledPowerPerBus() const {
  return multiply(generator_data.C, generator_data.installed_power) +
         multiply(battery_data.C, battery_data.installed_power);
}

double NumericCircuit::getTotalGeneration() const { return arma::accu(generator_data.P); }

// Each bus's share of `total`, batteries left out. With getTotalGeneration() as the total,
// generators of 30 and 70 give shares 0.3 and 0.7. The total must not be 0, since the division
// would yield infinities or NaN.
arma::vec NumericCircuit::getGenerationPerBus(double total) const {
  // The quotient is a lazy Armadillo expression; the explicit vec evaluates it into a column for
  // multiply.
  return multiply(generator_data.C, arma::vec(generator_data.P / total));
}

CrossingElements NumericCircuit::getInterAreaBranches(const std::vector<uint64_t>& buses_a,
                                                      const std::vector<uint64_t>& buses_b) const {
  // The sets hold bus rows here, so a bus is its own label.
  return crossings(branch_data.getF(), branch_data.getT(), buses_a, buses_b, [](uint64_t bus) { return bus; });
}

CrossingElements NumericCircuit::getInterAreaHvdcLines(const std::vector<uint64_t>& buses_a,
                                                       const std::vector<uint64_t>& buses_b) const {
  // The positions returned count HVDC links, not branches; the same k in the two lists means
  // different elements.
  return crossings(hvdc_data.F, hvdc_data.T, buses_a, buses_b, [](uint64_t bus) { return bus; });
}

CrossingElements NumericCircuit::getExchangeBranches(const std::vector<uint64_t>& areas_from,
                                                     const std::vector<uint64_t>& areas_to) const {
  // Each end is labelled with the area of its bus: with areas [0, 0, 1], a branch from bus 1 to
  // bus 2 counts +1 from area 0 to area 1. A bus row beyond this column throws std::out_of_range.
  const arma::uvec& areas = bus_data.area_indices;
  return crossings(branch_data.getF(), branch_data.getT(), areas_from, areas_to,
                   [&areas](uint64_t bus) { return elementAt(areas, bus); });
}

CrossingElements NumericCircuit::getExchangeHvdcLines(const std::vector<uint64_t>& areas_from,
                                                      const std::vector<uint64_t>& areas_to) const {
  // The label reads this column by reference, which is enough because crossings() finishes with it
  // before returning.
  const arma::uvec& areas = bus_data.area_indices;
  return crossings(hvdc_data.F, hvdc_data.T, areas_from, areas_to,
                   [&areas](uint64_t bus) { return elementAt(areas, bus); });
}

}  // namespace tarvik
