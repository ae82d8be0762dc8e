#pragma once

#include <complex>
#include <cstdint>
#include <ctime>

#include <armadillo>

namespace tarvik {

// e^{j angle}: the unit phasor of an angle in radians.
std::complex<double> unitPhasor(double angle);

double degToRad(double degrees);
double radToDeg(double radians);

// 0, 1, ..., n-1 as an index column.
arma::uvec makeIndexColumn(std::uint64_t n);

// 0.0, 1.0, ..., n-1 as a real column.
arma::vec makeRangeColumn(std::uint64_t n);

// Per row of a selection-like matrix, the column of its stored entry (the last one when a row has
// several, 0 when it has none).
arma::uvec rowToColumnIndex(const arma::sp_mat& matrix);

// Rewrites a compressed-row matrix in compressed-column form (counting sort). The outputs must
// hold columns + 1 pointers and row_pointers[rows] entries; row indices come out ascending within
// every column.
void transposeCompressed(std::int32_t rows, std::int32_t columns, const std::int32_t* row_pointers,
                         const std::int32_t* column_indices, const double* values,
                         std::int32_t* column_pointers, std::int32_t* row_indices,
                         double* transposed_values);

// Whole seconds since 1970-01-01 00:00:00 UTC.
std::int64_t epochSeconds();

// Week of the year with Monday as its first day; days before the first Monday are week 0.
int weekOfYear(const std::tm& date);

// The worker-thread count used when a caller asks for 0 threads: the hardware thread count, or 8
// when the system cannot tell.
int defaultThreadCount();

}  // namespace tarvik
