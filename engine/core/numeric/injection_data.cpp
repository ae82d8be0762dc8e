/*
 * Fills, selects and cuts the columns that the element blocks share. Single writes go through the
 * checked helpers, and a slice takes the positions chosen by getIslandIndices and hands them to
 * sliceInto.
 */
#include "numeric/injection_data.h"

#include "numeric/column_helpers.h"
#include "numeric/element_selection.h"

namespace tarvik {

InjectionData::InjectionData(uint64_t n, uint64_t nbus)
    : nelm(n), names(n), uuids(n), active(n, arma::fill::ones), C(nbus, n) {}

void InjectionData::setNameAt(uint64_t index, const std::string& name) { elementAt(names, index) = name; }
void InjectionData::setActiveAt(uint64_t index, uint64_t value) { elementAt(active, index) = value; }
void InjectionData::setConnectivityValue(uint64_t row, uint64_t col, arma::uword value) {
  setSparseValue(C, row, col, value);
}

void InjectionData::setActive(const arma::uvec& value) { replaceColumn(active, value, nelm); }

arma::uvec InjectionData::get_calc_node_indices() const { return elementBusIndices(C); }

// C holds one row per bus, so it is transposed to give the selection one row per element.
arma::uvec InjectionData::getIslandIndices(const arma::uvec& bus_positions) const {
  return selectInjectionIndices(C.t(), bus_positions, active);
}

// nelm is not written here, so out must have been built for entry_positions.n_elem elements.
void InjectionData::sliceInto(InjectionData& out, const arma::uvec& entry_positions,
                              const arma::uvec& bus_positions) const {
  out.names = pick(names, entry_positions);
  out.active = pick(active, entry_positions);
  out.C = subMatrix(C, bus_positions, entry_positions);
}

}  // namespace tarvik
