/*
 * Holds one column per branch attribute, together with the incidence matrices and bus positions
 * that tie branches to buses. Construction sizes the numeric columns through three tables of
 * member pointers, and slicing walks the same tables, so both cover the same set. The setters then
 * write single entries, and the getters derive admittances, complex taps, index lists or active
 * connectivity from the current columns. Cf and Ct sit beside F and T as a second record of the
 * same ends, and some writers change only one of the two records.
 */
#include "numeric/branch_data.h"

#include <array>
#include <cmath>

#include "common/assert.h"
#include "common/utils.h"
#include "numeric/column_helpers.h"
#include "numeric/element_selection.h"

namespace tarvik {

namespace {

// Every per-branch column of the block, for the construction defaults and for slicing.
constexpr std::array<arma::uvec BranchData::*, 3> kFlagColumns{
    &BranchData::active, &BranchData::monitored, &BranchData::contingency_enabled};

// Columns that start at 1, the neutral value for a multiplier; a tap module limited to 1 on both
// sides has no range until its limits are written. A numeric column missing from these tables
// would stay empty after construction and be skipped by slice.
constexpr std::array<arma::vec BranchData::*, 6> kUnitColumns{
    &BranchData::vtap_f,         &BranchData::vtap_t,         &BranchData::tap_module,
    &BranchData::tap_module_min, &BranchData::tap_module_max, &BranchData::k};

// Columns that start at 0. The explicit array size has to grow with the list, since extra
// initialisers do not compile.
constexpr std::array<arma::vec BranchData::*, 33> kZeroColumns{
    &BranchData::rates,         &BranchData::contingency_rates, &BranchData::r,
    &BranchData::r0,            &BranchData::r2,                &BranchData::x,
    &BranchData::x0,            &BranchData::x2,                &BranchData::g,
    &BranchData::g0,            &BranchData::g2,                &BranchData::b,
    &BranchData::b0,            &BranchData::b2,                &BranchData::tap_angle,
    &BranchData::tap_angle_min, &BranchData::tap_angle_max,     &BranchData::beq,
    &BranchData::beq_min,       &BranchData::beq_max,           &BranchData::G0sw,
    &BranchData::alpha1,        &BranchData::alpha2,            &BranchData::alpha3,
    &BranchData::k_droop,       &BranchData::Pfset,             &BranchData::Qfset,
    &BranchData::Qtset,         &BranchData::Vmfset,            &BranchData::Vmtset,
    &BranchData::overload_cost, &BranchData::gm,                &BranchData::bm};

// Multiplies each row of M by its factor in two passes: the first counts the surviving entries so
// that storage is allocated once, the second fills it. Entries whose product is 0 are dropped
// instead of stored as explicit zeros. With factors {1, 0}, row 0 is copied and row 1 ends up
// empty, while the shape stays the same.
UwordSpMat scaleRows(const UwordSpMat& M, const arma::uvec& factors) {
  if (factors.n_elem != M.n_rows) throw std::runtime_error("Active flags and incidence matrix sizes do not match");
  // Armadillo may hold element writes in a cache; the raw arrays read below are current only after
  // this sync.
  M.sync();
  arma::uword kept = 0;
  // The comparison binds looser than the product, so each entry adds 1 or 0. The test must match
  // the one in the fill loop, or the allocated size and the number of entries written would
  // differ.
  for (arma::uword k = 0; k < M.n_nonzero; ++k) kept += M.values[k] * factors[M.row_indices[k]] != 0;
  // Built in place: the row indices and values of the kept entries, column by column.
  UwordSpMat out(arma::arma_reserve_indicator(), M.n_rows, M.n_cols, kept);
  // Armadillo exposes these arrays as pointers to const, so filling them directly needs the casts.
  auto* rows = const_cast<arma::uword*>(out.row_indices);
  auto* values = const_cast<arma::uword*>(out.values);
  auto* col_ptrs = const_cast<arma::uword*>(out.col_ptrs);
  arma::uword next = 0;
  col_ptrs[0] = 0;
  for (arma::uword j = 0; j < M.n_cols; ++j) {
    for (arma::uword k = M.col_ptrs[j]; k < M.col_ptrs[j + 1]; ++k) {
      const arma::uword value = M.values[k] * factors[M.row_indices[k]];
      if (value != 0) {
        rows[next] = M.row_indices[k];
        values[next] = value;
        ++next;
      }
    }
    // Column j occupies col_ptrs[j] up to col_ptrs[j + 1]; a column that loses all its entries
    // repeats the previous offset. Copying in source order keeps the row indices sorted within a
    // column.
    col_ptrs[j + 1] = next;
  }
  return out;
}

}  // namespace

// The arguments come as buses then branches, but the matrices are branches by buses.
ConnectivityMatrices::ConnectivityMatrices(uint64_t nbus, uint64_t nbr)
    : Cf(nbr, nbus), Ct(nbr, nbus), F(nbr, arma::fill::zeros), T(nbr, arma::fill::zeros) {}

ConnectivityMatrices ConnectivityMatrices::getActiveCopy(const arma::uvec& active) const {
  ConnectivityMatrices out(0, 0);
  out.Cf = scaleRows(Cf, active);  // the product sparseDiagonal(active) * Cf, in one pass
  out.Ct = scaleRows(Ct, active);
  // F and T still name the buses of inactive branches, so an empty row in Cf or Ct is what marks a
  // branch as out.
  out.F = F;
  out.T = T;
  return out;
}

ConnectivityMatrices ConnectivityMatrices::slice(const arma::uvec& branch_positions,
                                                 const arma::uvec& bus_positions) const {
  ConnectivityMatrices out(bus_positions.n_elem, branch_positions.n_elem);
  out.Cf = subMatrix(Cf, branch_positions, bus_positions);
  out.Ct = subMatrix(Ct, branch_positions, bus_positions);
  // F and T are read back from the reduced matrices rather than picked from the old ones, because
  // bus numbering changes: with bus_positions {4, 7}, a branch starting at bus 7 gets F = 1.
  out.F = rowColumnPositions(out.Cf);
  out.T = rowColumnPositions(out.Ct);
  return out;
}

BranchData::BranchData(uint64_t nbr, uint64_t nbus) : BranchData(nbr, nbus, makeIndexColumn(nbr)) {}

// Numeric columns cannot be sized in the initialiser list through the pointer tables, so the body
// does it once the indices have been checked against nbr.
BranchData::BranchData(uint64_t nbr, uint64_t nbus, const arma::uvec& original_indices_)
    : nelm(nbr),
      original_indices(original_indices_),
      names(nbr),
      uuids(nbr),
      connectivity(nbus, nbr),
      device_types(nbr, static_cast<DeviceType>(0)),
      control_modes(nbr, BranchControlModes::Fixed),
      connection_from(nbr, static_cast<PhasesConnection>(0)),
      connection_to(nbr, static_cast<PhasesConnection>(0)) {
  checkOriginalIndices("BranchData", original_indices, nbr);
  for (auto column : kFlagColumns) (this->*column).ones(nbr);
  for (auto column : kUnitColumns) (this->*column).ones(nbr);
  for (auto column : kZeroColumns) (this->*column).zeros(nbr);
}

void BranchData::setNameAt(uint64_t index, const std::string& branch_name) { elementAt(names, index) = branch_name; }
void BranchData::setActiveAt(uint64_t index, uint64_t branch_active) { elementAt(active, index) = branch_active; }
void BranchData::setRAt(uint64_t index, double val) { elementAt(r, index) = val; }
void BranchData::setXAt(uint64_t index, double val) { elementAt(x, index) = val; }
void BranchData::setGAt(uint64_t index, double val) { elementAt(g, index) = val; }
void BranchData::setBAt(uint64_t index, double val) { elementAt(b, index) = val; }
void BranchData::setVirtualTapFAt(uint64_t index, double val) { elementAt(vtap_f, index) = val; }
void BranchData::setVirtualTapTAt(uint64_t index, double val) { elementAt(vtap_t, index) = val; }
void BranchData::setTapModuleAt(uint64_t index, double val) { elementAt(tap_module, index) = val; }
void BranchData::setTapAngleAt(uint64_t index, double val) { elementAt(tap_angle, index) = val; }
void BranchData::setRateAt(uint64_t index, double val) { elementAt(rates, index) = val; }
void BranchData::setContingencyRateAt(uint64_t index, double val) { elementAt(contingency_rates, index) = val; }

// F and T are bus positions that later operations index by, so they are kept below the bus count.
void BranchData::setFAt(uint64_t index, uint64_t val) {
  // With 5 buses, 4 is the last position accepted. The bus is tested before the branch index, and
  // nothing is written if either fails.
  if (val >= busCount()) throw std::out_of_range("bus position " + std::to_string(val) + " out of range");
  elementAt(connectivity.F, index) = val;
}

void BranchData::setTAt(uint64_t index, uint64_t val) {
  if (val >= busCount()) throw std::out_of_range("bus position " + std::to_string(val) + " out of range");
  elementAt(connectivity.T, index) = val;
}

void BranchData::setCfValue(uint64_t row, uint64_t col, int32_t branch_bus_f) {
  // Converted before any write, so a rejected negative value leaves both the matrix and F as they
  // were.
  const arma::uword value = connectionValue(branch_bus_f);
  setSparseValue(connectivity.Cf, row, col, value);
  // F takes col whatever the value is, also when a 0 has just removed the entry.
  connectivity.F[row] = col;
}

void BranchData::setCtValue(uint64_t row, uint64_t col, int32_t branch_bus_t) {
  const arma::uword value = connectionValue(branch_bus_t);
  setSparseValue(connectivity.Ct, row, col, value);
  connectivity.T[row] = col;
}

uint64_t BranchData::getFAt(uint64_t index) const { return elementAt(connectivity.F, index); }
uint64_t BranchData::getTAt(uint64_t index) const { return elementAt(connectivity.T, index); }

// Only the flags change here; Cf and Ct keep their rows, and getActiveConnectivity applies the
// flags on request.
void BranchData::setActive(const arma::uvec& value) { replaceColumn(active, value, nelm); }

// For flags {0, 1, 1} the result is positions {1, 2} and places {0, 0, 1}. Place 0 is shared by
// the first listed branch and by those not listed, so check contingency_enabled before using it.
std::pair<std::vector<uint64_t>, std::vector<uint64_t>> BranchData::getContingencyIndices() const {
  std::vector<uint64_t> positions;
  std::vector<uint64_t> place(contingency_enabled.n_elem, 0);
  for (arma::uword i = 0; i < contingency_enabled.n_elem; ++i) {
    if (contingency_enabled[i] == 0) continue;
    place[i] = positions.size();
    positions.push_back(i);
  }
  return {positions, place};
}

arma::uvec BranchData::getMonitoredIndices() const { return arma::find(monitored != 0); }

// For r = 3 and x = 4 this gives 0.12 - 0.16j. Both columns start at 0, so they must be filled
// first for a finite result.
arma::cx_vec BranchData::getSeriesAdmittance() const {
  arma::cx_vec out(nelm);
  for (arma::uword i = 0; i < nelm; ++i) out[i] = 1.0 / std::complex<double>(r[i], x[i]);
  return out;
}

// A branch with default columns gives 1 + 0j; a module of 0.95 at a quarter turn gives about
// 0.95j.
arma::cx_vec BranchData::getComplexTap() const {
  arma::cx_vec out(nelm);
  for (arma::uword i = 0; i < nelm; ++i) out[i] = tap_module[i] * std::complex<double>(std::cos(tap_angle[i]), std::sin(tap_angle[i]));
  return out;
}

ConnectivityMatrices BranchData::getActiveConnectivity() const { return connectivity.getActiveCopy(active); }

// Works from Cf and Ct, so a change made through setFAt or setTAt alone has no effect on the
// selection.
arma::uvec BranchData::getIslandIndices(const arma::uvec& bus_positions) const {
  return selectBranchIndices(connectivity.Cf, connectivity.Ct, bus_positions, active);
}

BranchData BranchData::slice(const arma::uvec& branch_positions, const arma::uvec& bus_positions) const {
  checkPositions(branch_positions, nelm);
  // The new original_indices are positions in this block, not its own original_indices. Slicing a
  // slice therefore gives indices relative to the intermediate block, which the caller has to
  // chain back.
  BranchData out(branch_positions.n_elem, bus_positions.n_elem, branch_positions);
  out.names = pick(names, branch_positions);
  for (auto column : kFlagColumns) out.*column = pick(this->*column, branch_positions);
  for (auto column : kUnitColumns) out.*column = pick(this->*column, branch_positions);
  for (auto column : kZeroColumns) out.*column = pick(this->*column, branch_positions);
  out.device_types = pick(device_types, branch_positions);
  out.control_modes = pick(control_modes, branch_positions);
  out.connection_from = pick(connection_from, branch_positions);
  out.connection_to = pick(connection_to, branch_positions);
  // Replaces the empty connectivity made by the constructor, bringing matrices and bus positions
  // over together in the reduced numbering.
  out.connectivity = connectivity.slice(branch_positions, bus_positions);
  return out;
}

}  // namespace tarvik
