/*
 * Small independent helpers for the numerical code: angle conversion, index columns, sparse matrix
 * restructuring, clock and calendar values, and the default thread count. They share no state, and
 * only defaultThreadCount remembers a result between calls. The sparse helpers work directly on
 * compressed arrays, where the entries of column c lie between pointer c and pointer c + 1.
 */
#include "common/utils.h"

#include <chrono>
#include <string>
#include <thread>

#include "common/allocation.h"
#include "common/assert.h"

namespace tarvik {
namespace {

// 180 divided by pi.
constexpr double kDegreesPerRadian = 57.29577951308232;

}  // namespace

std::complex<double> unitPhasor(double angle) { return {std::cos(angle), std::sin(angle)}; }

double degToRad(double degrees) { return degrees / kDegreesPerRadian; }

double radToDeg(double radians) { return radians * kDegreesPerRadian; }

arma::uvec makeIndexColumn(std::uint64_t n) {
  // The size is checked before the column is created.
  requireAllocatable({n}, sizeof(arma::uword), "A column");
  arma::uvec column(n);
  for (arma::uword i = 0; i < n; ++i) column[i] = i;
  return column;
}

arma::vec makeRangeColumn(std::uint64_t n) {
  arma::vec column(n);
  for (arma::uword i = 0; i < n; ++i) column[i] = static_cast<double>(i);
  return column;
}

arma::uvec rowToColumnIndex(const arma::sp_mat& matrix) {
  // The zero fill is what a row without entries keeps, so the result alone does not tell it from a
  // row whose entry is in column 0.
  arma::uvec column_of_row(matrix.n_rows, arma::fill::zeros);
  matrix.sync();  // the compressed arrays are only current after pending element writes are folded in
  // Columns are visited in ascending order, so a later entry of the same row overwrites an earlier
  // one.
  for (arma::uword c = 0; c < matrix.n_cols; ++c)
    for (arma::uword k = matrix.col_ptrs[c]; k < matrix.col_ptrs[c + 1]; ++k)
      column_of_row[matrix.row_indices[k]] = c;
  return column_of_row;
}

// Counts the entries per column, turns the counts into start positions, then places each entry.
// With row pointers 0, 2, 3 and column indices 0, 2, 0 over 3 columns, the counts are 2, 0, 1 and
// the starts 0, 2, 2. row_pointers needs its first element even for zero rows.
void transposeCompressed(std::int32_t rows, std::int32_t columns, const std::int32_t* row_pointers,
                         const std::int32_t* column_indices, const double* values,
                         std::int32_t* column_pointers, std::int32_t* row_indices,
                         double* transposed_values) {
  if (rows < 0 || columns < 0)
    assertTrue(false, "transposeCompressed: negative dimension (" + std::to_string(rows) + " rows, " +
                          std::to_string(columns) + " columns)");
  const std::int32_t nnz = row_pointers[rows];
  for (std::int32_t c = 0; c < columns; ++c) column_pointers[c] = 0;
  for (std::int32_t k = 0; k < nnz; ++k) {
    const std::int32_t c = column_indices[k];
    if (c < 0 || c >= columns)  // the text is built only when the check fails: this runs per entry
      assertTrue(false, "transposeCompressed: column index " + std::to_string(c) + " out of range for " +
                            std::to_string(columns) + " columns");
    ++column_pointers[c];
  }
  // Running starts: pointer c holds the number of entries in the columns before c.
  std::int32_t start = 0;
  for (std::int32_t c = 0; c < columns; ++c) {
    const std::int32_t count = column_pointers[c];
    column_pointers[c] = start;
    start += count;
  }
  column_pointers[columns] = nnz;
  for (std::int32_t r = 0; r < rows; ++r) {
    for (std::int32_t k = row_pointers[r]; k < row_pointers[r + 1]; ++k) {
      // The pointer serves as the next free slot of its column and moves on after each entry. Rows
      // are visited in order, which makes the row indices ascend.
      const std::int32_t destination = column_pointers[column_indices[k]]++;
      row_indices[destination] = r;
      transposed_values[destination] = values[k];
    }
  }
  // Each pointer now holds the start of the next column: shift them back by one.
  std::int32_t previous = 0;
  // In the example the pointers read 2, 2, 3, 3 after placing and become 0, 2, 2, 3.
  for (std::int32_t c = 0; c <= columns; ++c) {
    const std::int32_t current = column_pointers[c];
    column_pointers[c] = previous;
    previous = current;
  }
}

// This follows the system's wall clock, which can be set back, so differences are not a reliable
// measure of elapsed time.
std::int64_t epochSeconds() {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  return std::chrono::duration_cast<std::chrono::seconds>(now).count();
}

int weekOfYear(const std::tm& date) {
  // tm_wday counts from Sunday as 0; here Monday becomes 0 and Sunday 6.
  const int days_since_monday = date.tm_wday == 0 ? 6 : date.tm_wday - 1;
  // Adding 7 keeps the dividend positive. If 1 January is a Wednesday, it gives (0 - 2 + 7) / 7 =
  // 0, and the first Monday, tm_yday 5, gives 12 / 7 = 1.
  return (date.tm_yday - days_since_monday + 7) / 7;
}

int defaultThreadCount() {
  // Asked once per process, so later calls return the same count.
  static const unsigned hardware = std::thread::hardware_concurrency();
  static const int count = hardware == 0 ? 8 : static_cast<int>(hardware);
  return count;
}

}  // namespace tarvik
