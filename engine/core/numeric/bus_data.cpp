/*
 * Keeps the per-bus columns of a circuit: voltage start values and limits, type, nominal voltage
 * and grouping indices. Construction gives each column nbus entries with a usable default, after
 * which single entries are read and written through a shared element accessor. A slice is a new
 * block built from chosen positions, and its original_indices lead back to the block it was cut
 * from.
 */
#include "numeric/bus_data.h"

#include <limits>

#include "common/assert.h"
#include "common/utils.h"
#include "numeric/column_helpers.h"
#include "numeric/sparse_helpers.h"

namespace tarvik {

namespace {
// Marks a bus without an area or zone; 0 cannot serve because it is a valid index.
constexpr arma::uword kNoIndex = std::numeric_limits<arma::uword>::max();
// The limits a bus starts with: voltage magnitude in p.u., angle in rad (about +-2 pi).
constexpr double kDefaultVmMax = 1.1;
constexpr double kDefaultVmMin = 0.9;
constexpr double kDefaultAngleLimit = 6.28;
}  // namespace

BusData::BusData(uint64_t nbus) : BusData(nbus, makeIndexColumn(nbus)) {}

// Without further writes a bus is active, of type PQ and at 1 + 0j p.u., with no area or zone.
BusData::BusData(uint64_t nbus, const arma::uvec& original_indices_)
    : nelm(nbus),
      original_indices(original_indices_),
      names(nbus),
      uuids(nbus),
      active(nbus, arma::fill::ones),
      v0(nbus, arma::fill::ones),
      vm_max(nbus, arma::fill::value(kDefaultVmMax)),
      vm_min(nbus, arma::fill::value(kDefaultVmMin)),
      va_max(nbus, arma::fill::value(kDefaultAngleLimit)),
      va_min(nbus, arma::fill::value(-kDefaultAngleLimit)),
      Vnom(nbus, arma::fill::zeros),
      types(nbus, BusType::PQ),
      installed_power(nbus, arma::fill::zeros),
      area_indices(nbus, arma::fill::value(kNoIndex)),
      zone_indices(nbus, arma::fill::value(kNoIndex)) {
  // Runs after the columns are built; a throw here abandons the whole object.
  checkOriginalIndices("BusData", original_indices, nbus);
}

uint64_t BusData::getOriginalIdxAt(uint64_t t) const { return elementAt(original_indices, t); }
void BusData::setOriginalIdxAt(uint64_t t, uint64_t val) { elementAt(original_indices, t) = val; }
std::string BusData::getNamesAt(uint64_t t) const { return elementAt(names, t); }
void BusData::setNamesAt(uint64_t t, const std::string& val) { elementAt(names, t) = val; }
uint64_t BusData::getActiveAt(uint64_t t) const { return elementAt(active, t); }
void BusData::setActiveAt(uint64_t t, uint64_t val) { elementAt(active, t) = val; }
std::complex<double> BusData::getV0At(uint64_t t) const { return elementAt(v0, t); }
void BusData::setV0At(uint64_t t, std::complex<double> val) { elementAt(v0, t) = val; }
BusType BusData::getTypesAt(uint64_t t) const { return elementAt(types, t); }
void BusData::setTypesAt(uint64_t t, BusType val) { elementAt(types, t) = val; }
double BusData::getInstalledPowerAt(uint64_t t) const { return elementAt(installed_power, t); }
void BusData::setInstalledPowerAt(uint64_t t, double val) { elementAt(installed_power, t) = val; }

void BusData::setActive(const arma::uvec& value) { replaceColumn(active, value, nelm); }

// Linear scan that returns the first match, so a duplicate later in the column is not reported.
// With original_indices {4, 7}, value 7 gives {true, 1}. Test the flag before the position, since
// 0 is also returned when nothing matches.
std::pair<bool, uint64_t> BusData::findOriginalIndex(uint64_t value) const {
  for (arma::uword i = 0; i < original_indices.n_elem; ++i)
    if (original_indices[i] == value) return {true, i};
  return {false, 0};
}

std::vector<std::string> BusData::getTypeNames() const {
  std::vector<std::string> out;
  out.reserve(types.size());
  for (BusType type : types) out.push_back(busTypeToString(type));
  return out;
}

// Bus k of the result is bus positions[k] of this block, so the order of the list sets the new
// numbering. Slice the branches with the same list in the same order, or their F and T will point
// at other buses.
BusData BusData::slice(const arma::uvec& positions) const {
  checkPositions(positions, nelm);
  // Passing positions as the original indices makes them refer to this block, even if it is itself
  // a slice.
  BusData out(positions.n_elem, positions);
  out.names = pick(names, positions);
  out.active = pick(active, positions);
  out.v0 = pick(v0, positions);
  out.vm_max = pick(vm_max, positions);
  out.vm_min = pick(vm_min, positions);
  out.va_max = pick(va_max, positions);
  out.va_min = pick(va_min, positions);
  out.Vnom = pick(Vnom, positions);
  out.types = pick(types, positions);
  out.installed_power = pick(installed_power, positions);
  out.area_indices = pick(area_indices, positions);
  out.zone_indices = pick(zone_indices, positions);
  return out;
}

}  // namespace tarvik
