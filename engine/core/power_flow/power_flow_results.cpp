#include "power_flow/power_flow_results.h"

#include <sys/mman.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "common/assert.h"
#include "common/text.h"
#include "common/utils.h"
#include "power_flow/result_rows.h"
#include "run/parallel_for.h"

namespace tarvik {

namespace {

constexpr double kNoRunError = 1e20;
constexpr const char* kOwner = "Power-flow results";

std::string fixed(double value) { return doubleToString(value, 6); }

// Only the header is underlined.
void hideDataRules(Table& table) {
  for (std::size_t row = 2; row < table.rowCount(); ++row) table.hideTopBorder(row);
}

// An island counts as converged when one of its runs converged.
bool islandConverged(const SimulationStats& s) {
  return std::find(s.converged.begin(), s.converged.end(), true) != s.converged.end();
}

double islandError(const SimulationStats& s) {
  double error = kNoRunError;
  for (const double e : s.norm_f) error = std::min(error, e);
  return error;
}

// The memory of a result matrix, to be cleared.
struct MatrixMemory {
  char* begin;
  std::size_t bytes;
};

// The large result matrices are held on huge pages where the system gives them on request. A step
// writes one row, which in a column-major matrix touches every column: with 4 KiB pages nearly
// every value written lands on a page of its own, and the first touch of each page is a fault.
// Advised before the first touch, so the pages are huge from the start.
template <typename Matrix>
MatrixMemory onHugePages(Matrix& m) {
  MatrixMemory memory{reinterpret_cast<char*>(m.memptr()), m.n_elem * sizeof(typename Matrix::elem_type)};
#ifdef MADV_HUGEPAGE
  constexpr std::uintptr_t kHuge = std::uintptr_t{2} << 20;
  const auto begin = reinterpret_cast<std::uintptr_t>(memory.begin);
  const std::uintptr_t first = (begin + kHuge - 1) & ~(kHuge - 1);
  const std::uintptr_t last = (begin + memory.bytes) & ~(kHuge - 1);
  if (memory.bytes > 0 && last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#endif
  return memory;
}

// Zeroes the matrices' memory, in pieces shared by n threads when there is enough of it: the first
// touch of the pages, where most of the time goes, then happens on all of them.
void clearMemory(const std::vector<MatrixMemory>& matrices, uint64_t n_threads) {
  constexpr std::size_t kPiece = std::size_t{4} << 20;
  std::vector<MatrixMemory> pieces;
  std::size_t total = 0;
  for (const MatrixMemory& m : matrices) {
    total += m.bytes;
    for (std::size_t offset = 0; offset < m.bytes; offset += kPiece)
      pieces.push_back({m.begin + offset, std::min(kPiece, m.bytes - offset)});
  }
  const auto clear = [&](int i) {
    const MatrixMemory& piece = pieces[static_cast<std::size_t>(i)];
    std::memset(piece.begin, 0, piece.bytes);
  };
  if (n_threads == 1 || total < 8 * kPiece) {
    for (std::size_t i = 0; i < pieces.size(); ++i) clear(static_cast<int>(i));
  } else {
    parallelForEachIndex(0, static_cast<int>(pieces.size()), clear, n_threads);
  }
}

// Faults in the pages of matrices that are written row by row by workers side by side, on n
// threads, before the workers start. Each worker's rows cross every page, so left to their stores
// the faults would come in the middle of steps, with several workers faulting in the same page
// tables at once. Each thread takes the pages under one page table (a 2 MiB-aligned piece) at a
// time. Pages already in memory keep their contents; a system without the request leaves the
// faults to the stores, as small matrices are left.
void populateMemory(const std::vector<MatrixMemory>& matrices, uint64_t n_threads) {
#ifdef MADV_POPULATE_WRITE
  constexpr std::uintptr_t kPage = 4096;
  constexpr std::uintptr_t kTable = std::uintptr_t{2} << 20;
  constexpr std::size_t kSmall = std::size_t{16} << 20;
  std::size_t total = 0;
  for (const MatrixMemory& m : matrices) total += m.bytes;
  if (n_threads == 1 || total < kSmall) return;
  std::vector<MatrixMemory> pieces;
  for (const MatrixMemory& m : matrices) {
    if (m.bytes == 0) continue;
    const auto begin = reinterpret_cast<std::uintptr_t>(m.begin);
    const std::uintptr_t last = (begin + m.bytes + kPage - 1) & ~(kPage - 1);
    for (std::uintptr_t first = begin & ~(kPage - 1); first < last;) {
      const std::uintptr_t end = std::min(last, (first + kTable) & ~(kTable - 1));
      pieces.push_back({reinterpret_cast<char*>(first), end - first});
      first = end;
    }
  }
  parallelForEachIndex(
      0, static_cast<int>(pieces.size()),
      [&](int i) {
        const MatrixMemory& piece = pieces[static_cast<std::size_t>(i)];
        madvise(piece.begin, piece.bytes, MADV_POPULATE_WRITE);
      },
      n_threads);
#endif
}

}  // namespace

PowerFlowResults::PowerFlowResults(arma::uword nbus, arma::uword nbr, arma::uword nhvdc,
                                   const arma::uvec& times, uint64_t n_threads, Start start)
    : FlowResultColumns(nbus, nbr, nhvdc, times),
      Scalc(times.n_elem, nbus, arma::fill::none),
      voltage(times.n_elem, nbus, arma::fill::none),
      bus_types(times.n_elem),
      Sf(times.n_elem, nbr, arma::fill::none),
      St(times.n_elem, nbr, arma::fill::none),
      Losses(times.n_elem, nbr, arma::fill::none),
      Loading(times.n_elem, nbr, arma::fill::none),
      tap_module(times.n_elem, nbr, arma::fill::none),
      tap_angle(times.n_elem, nbr, arma::fill::none),
      Beq(times.n_elem, nbr, arma::fill::none),
      stats(times.n_elem) {
  std::vector<MatrixMemory> memory;
  for (arma::cx_mat* m : {&Scalc, &voltage, &Sf, &St, &Losses}) memory.push_back(onHugePages(*m));
  for (arma::mat* m : {&Loading, &tap_module, &tap_angle, &Beq}) memory.push_back(onHugePages(*m));
  if (start == Start::Zeroed) {
    clearMemory(memory, n_threads);
  } else {
    populateMemory(memory, n_threads);
  }
}

void PowerFlowResults::requireRow(arma::uword t) const {
  if (t >= rowCount()) throw std::out_of_range("invalid vector subscript");
}

void PowerFlowResults::initBusTypesAt(arma::uword t, arma::uword n) {
  requireRow(t);
  bus_types[t].assign(n, BusType::Disabled);
}

void PowerFlowResults::initStatsAt(arma::uword t, arma::uword n) {
  requireRow(t);
  stats[t].assign(n, SimulationStats());
}

void PowerFlowResults::setStatsAt(arma::uword t, arma::uword i, const SimulationStats& s) {
  requireRow(t);
  SimulationStats& entry = stats[t].at(i);
  entry = s;
  entry.island_idx = i;
}

void PowerFlowResults::checkIsland(const NumericPowerFlowResults& r, const arma::uvec& bus_idx,
                                   const arma::uvec& br_idx, arma::uword t) {
  requireRow(t);
  // Everything is checked before the first value is written, so a refused island leaves the row
  // as it was.
  if (r.V.n_elem != bus_idx.n_elem || r.Scalc.n_elem != bus_idx.n_elem ||
      r.bus_types.size() != bus_idx.n_elem || r.Sf.n_elem != br_idx.n_elem ||
      r.St.n_elem != br_idx.n_elem || r.Losses.n_elem != br_idx.n_elem ||
      r.Loading.n_elem != br_idx.n_elem || r.tap_module.n_elem != br_idx.n_elem ||
      r.tap_angle.n_elem != br_idx.n_elem || r.Beq.n_elem != br_idx.n_elem) {
    throw std::runtime_error("indices array size ir biggest than subarray size");
  }
  requireResultPositions(bus_idx, voltage.n_cols, kOwner, "bus");
  requireResultPositions(br_idx, Sf.n_cols, kOwner, "branch");
  if (bus_types[t].size() != voltage.n_cols) bus_types[t].assign(voltage.n_cols, BusType::Disabled);
  for (arma::uword k = 0; k < bus_idx.n_elem; ++k) bus_types[t][bus_idx[k]] = r.bus_types[k];
}

void PowerFlowResults::applyIslandResults(const NumericPowerFlowResults& r, const arma::uvec& bus_idx,
                                          const arma::uvec& br_idx, arma::uword t) {
  checkIsland(r, bus_idx, br_idx, t);
  writeResultRow(Scalc, t, bus_idx, r.Scalc);
  writeResultRow(voltage, t, bus_idx, r.V);
  writeResultRow(Sf, t, br_idx, r.Sf);
  writeResultRow(St, t, br_idx, r.St);
  writeResultRow(Losses, t, br_idx, r.Losses);
  writeResultRow(Loading, t, br_idx, r.Loading);
  writeResultRow(tap_module, t, br_idx, r.tap_module);
  writeResultRow(tap_angle, t, br_idx, r.tap_angle);
  writeResultRow(Beq, t, br_idx, r.Beq);
}

namespace {

// Rows gathered before they are stored: as many as fit in a few MiB, at most 8 (two cache lines
// of complex values per column).
arma::uword rowBlockCapacity(arma::uword nbus, arma::uword nbr) {
  constexpr arma::uword kBudget = arma::uword{4} << 20;
  const arma::uword row_bytes = nbus * 2 * sizeof(arma::cx_double) + nbr * (3 * sizeof(arma::cx_double) + 4 * sizeof(double));
  return std::clamp<arma::uword>(row_bytes == 0 ? 8 : kBudget / row_bytes, 1, 8);
}

bool isIdentity(const arma::uvec& positions, arma::uword n) {
  if (positions.n_elem != n) return false;
  for (arma::uword k = 0; k < n; ++k)
    if (positions[k] != k) return false;
  return true;
}

// Columns 0..count-1 of block (one gathered row each) into rows first.. of target.
template <typename Matrix>
void storeRows(const Matrix& block, arma::uword count, Matrix& target, arma::uword first) {
  using T = typename Matrix::elem_type;
  const arma::uword n = target.n_cols;
  const arma::uword stride = target.n_rows;
  T* out = target.memptr() + first;
  const T* in = block.memptr();
  const arma::uword in_stride = block.n_rows;
  for (arma::uword c = 0; c < n; ++c, out += stride)
    for (arma::uword k = 0; k < count; ++k) out[k] = in[k * in_stride + c];
}

// values[i] into column k of block at positions[i]; one block copy when the positions are 0, 1, 2, ...
template <typename Matrix, typename Column>
void writeGatheredRow(Matrix& block, arma::uword k, const arma::uvec& positions, bool identity,
                      const Column& values) {
  typename Matrix::elem_type* column = block.colptr(k);
  if (identity) {
    std::copy(values.memptr(), values.memptr() + positions.n_elem, column);
    return;
  }
  for (arma::uword i = 0; i < positions.n_elem; ++i) column[positions[i]] = values[i];
}

}  // namespace

PowerFlowResults::RowBlock::RowBlock(PowerFlowResults& results)
    : results_(results), capacity_(rowBlockCapacity(results.voltage.n_cols, results.Sf.n_cols)) {
  const arma::uword nbus = results.voltage.n_cols;
  const arma::uword nbr = results.Sf.n_cols;
  for (arma::cx_mat* m : {&Scalc_, &voltage_}) m->set_size(nbus, capacity_);
  for (arma::cx_mat* m : {&Sf_, &St_, &Losses_}) m->set_size(nbr, capacity_);
  for (arma::mat* m : {&Loading_, &tap_module_, &tap_angle_, &Beq_}) m->set_size(nbr, capacity_);
  cleared_.assign(capacity_, false);
}

void PowerFlowResults::RowBlock::begin(arma::uword t) {
  results_.requireRow(t);
  if (count_ == capacity_ || (count_ > 0 && t != first_ + count_)) flush();
  if (count_ == 0) first_ = t;
  cleared_[count_] = false;
  ++count_;
}

void PowerFlowResults::RowBlock::clearRow(arma::uword k) {
  for (arma::cx_mat* m : {&Scalc_, &voltage_, &Sf_, &St_, &Losses_}) m->col(k).zeros();
  for (arma::mat* m : {&Loading_, &tap_module_, &tap_angle_, &Beq_}) m->col(k).zeros();
  cleared_[k] = true;
}

void PowerFlowResults::RowBlock::applyIsland(const NumericPowerFlowResults& r, const arma::uvec& bus_idx,
                                             const arma::uvec& br_idx) {
  if (count_ == 0) throw std::logic_error("No row begun");
  const arma::uword k = count_ - 1;
  results_.checkIsland(r, bus_idx, br_idx, first_ + k);
  const bool all_buses = isIdentity(bus_idx, voltage_.n_rows);
  const bool all_branches = isIdentity(br_idx, Sf_.n_rows);
  // An island of every bus and branch writes every column; any other leaves the rest zero.
  if (!cleared_[k]) {
    if (all_buses && all_branches) {
      cleared_[k] = true;
    } else {
      clearRow(k);
    }
  }
  writeGatheredRow(Scalc_, k, bus_idx, all_buses, r.Scalc);
  writeGatheredRow(voltage_, k, bus_idx, all_buses, r.V);
  writeGatheredRow(Sf_, k, br_idx, all_branches, r.Sf);
  writeGatheredRow(St_, k, br_idx, all_branches, r.St);
  writeGatheredRow(Losses_, k, br_idx, all_branches, r.Losses);
  writeGatheredRow(Loading_, k, br_idx, all_branches, r.Loading);
  writeGatheredRow(tap_module_, k, br_idx, all_branches, r.tap_module);
  writeGatheredRow(tap_angle_, k, br_idx, all_branches, r.tap_angle);
  writeGatheredRow(Beq_, k, br_idx, all_branches, r.Beq);
}

arma::cx_vec PowerFlowResults::RowBlock::voltage() const {
  if (count_ == 0) throw std::logic_error("No row begun");
  if (!cleared_[count_ - 1]) return arma::cx_vec(voltage_.n_rows, arma::fill::zeros);
  return voltage_.col(count_ - 1);
}

void PowerFlowResults::RowBlock::flush() {
  for (arma::uword k = 0; k < count_; ++k)
    if (!cleared_[k]) clearRow(k);
  storeRows(Scalc_, count_, results_.Scalc, first_);
  storeRows(voltage_, count_, results_.voltage, first_);
  storeRows(Sf_, count_, results_.Sf, first_);
  storeRows(St_, count_, results_.St, first_);
  storeRows(Losses_, count_, results_.Losses, first_);
  storeRows(Loading_, count_, results_.Loading, first_);
  storeRows(tap_module_, count_, results_.tap_module, first_);
  storeRows(tap_angle_, count_, results_.tap_angle, first_);
  storeRows(Beq_, count_, results_.Beq, first_);
  count_ = 0;
}

void PowerFlowResults::setHvdcResultsAt(arma::uword t, const arma::vec& Pf, const arma::vec& Pt,
                                        const arma::vec& losses, const arma::vec& loading) {
  requireRow(t);
  assertTrue(hvdc_Pf.n_cols == Pf.n_elem, "hvdc_Pf.n_cols == Pf.n_elem");
  assertTrue(hvdc_Pt.n_cols == Pt.n_elem, "hvdc_Pt.n_cols == Pt.n_elem");
  assertTrue(hvdc_losses.n_cols == losses.n_elem, "hvdc_losses.n_cols == losses.n_elem");
  assertTrue(hvdc_loading.n_cols == loading.n_elem, "hvdc_loading.n_cols == loading.n_elem");
  writeHvdcResultRow(*this, t, Pf, Pt, losses, loading);
}

bool PowerFlowResults::convergedAt(arma::uword t) const {
  requireRow(t);
  return std::all_of(stats[t].begin(), stats[t].end(), islandConverged);
}

double PowerFlowResults::getMaxErrorAt(arma::uword t) const {
  requireRow(t);
  double error = 0.0;
  for (const SimulationStats& s : stats[t]) error = std::max(error, islandError(s));
  return error;
}

std::vector<bool> PowerFlowResults::getConverged() const {
  std::vector<bool> out(rowCount());
  for (arma::uword t = 0; t < rowCount(); ++t) out[t] = convergedAt(t);
  return out;
}

arma::vec PowerFlowResults::getError() const {
  arma::vec out(rowCount());
  for (arma::uword t = 0; t < rowCount(); ++t) out[t] = getMaxErrorAt(t);
  return out;
}

arma::cx_mat PowerFlowResults::getSbranchMax() const {
  arma::cx_mat out(Sf.n_rows, Sf.n_cols);
  for (arma::uword k = 0; k < Sf.n_elem; ++k) {
    out[k] = std::abs(Sf[k].real()) > std::abs(St[k].real()) ? Sf[k] : St[k];
  }
  return out;
}

arma::uvec PowerFlowResults::getPqPvBusesAt(arma::uword t) const {
  requireRow(t);
  std::vector<arma::uword> out;
  for (arma::uword j = 0; j < bus_types[t].size(); ++j) {
    if (bus_types[t][j] == BusType::PQ || bus_types[t][j] == BusType::PV) out.push_back(j);
  }
  return arma::uvec(out);
}

arma::uvec PowerFlowResults::getVdBusesAt(arma::uword t) const {
  requireRow(t);
  std::vector<arma::uword> out;
  for (arma::uword j = 0; j < bus_types[t].size(); ++j) {
    if (bus_types[t][j] == BusType::VD) out.push_back(j);
  }
  return arma::uvec(out);
}

arma::cx_vec PowerFlowResults::getVoltageAt(arma::uword t) const {
  requireRow(t);
  return voltage.row(t).st();
}

Table PowerFlowResults::getBusesTableAt(arma::uword t) const {
  Table table;
  table.addRow({"i", "Name", "Type", "Vm (p.u.)", "Va (rad)", "Va (deg)", "P (MW)", "Q (MVAr)"});
  // A run without steps has no row to show; any other row must exist.
  if (rowCount() == 0 && t == 0) return table;
  requireRow(t);
  for (arma::uword i = 0; i < voltage.n_cols; ++i) {
    const arma::cx_double v = voltage(t, i);
    const double angle = std::atan2(v.imag(), v.real());
    const BusType type = i < bus_types[t].size() ? bus_types[t][i] : BusType::Disabled;
    table.addRow({std::to_string(i), bus_names[i], busTypeToString(type), fixed(std::abs(v)),
                  fixed(angle), fixed(radToDeg(angle)), fixed(Scalc(t, i).real()),
                  fixed(Scalc(t, i).imag())});
  }
  hideDataRules(table);
  return table;
}

Table PowerFlowResults::getBranchesTableAt(arma::uword t) const {
  Table table;
  table.addRow({"i", "Name", "Pf (MW)", "Qf (MVar)", "Pt (MW)", "Qt (MVar)", "Loading (p.u.)",
                "Losses (MW)", "Tap module (p.u.)", "Tap angle (rad)",
                "Equivalent susceptance (p.u.)"});
  if (rowCount() == 0 && t == 0) return table;
  requireRow(t);
  for (arma::uword i = 0; i < Sf.n_cols; ++i) {
    table.addRow({std::to_string(i), branch_names[i], fixed(Sf(t, i).real()), fixed(Sf(t, i).imag()),
                  fixed(St(t, i).real()), fixed(St(t, i).imag()), fixed(std::abs(Loading(t, i))),
                  fixed(Losses(t, i).real()), fixed(tap_module(t, i)), fixed(tap_angle(t, i)),
                  fixed(Beq(t, i))});
  }
  hideDataRules(table);
  return table;
}

Table PowerFlowResults::getHvdcTable(arma::uword t) const {
  Table table;
  table.addRow({"i", "Name", "Pf (MW)", "Pt (MW)", "Loading (p.u.)", "Losses (MW)"});
  if (rowCount() == 0 && t == 0) return table;
  requireRow(t);
  for (arma::uword i = 0; i < hvdc_Pf.n_cols; ++i) {
    table.addRow({std::to_string(i), hvdc_names[i], fixed(hvdc_Pf(t, i)), fixed(hvdc_Pt(t, i)),
                  fixed(hvdc_loading(t, i)), fixed(hvdc_losses(t, i))});
  }
  hideDataRules(table);
  return table;
}

}  // namespace tarvik
