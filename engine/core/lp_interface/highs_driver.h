#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "lp_interface/lp_solution.h"

namespace tarvik {

// An LpModel in the row-wise arrays HiGHS takes (HighsInt is 32-bit in the library we link).
struct HighsModelArrays {
  std::int32_t num_col = 0;
  std::int32_t num_row = 0;
  std::vector<double> col_cost, col_lower, col_upper;
  std::vector<std::int32_t> integrality;  // HiGHS's kinds: 1 integer, 0 continuous
  std::vector<double> row_lower, row_upper;
  std::vector<std::int32_t> a_start, a_index;  // a_start has num_row + 1 entries
  std::vector<double> a_value;
  double offset = 0.0;
  bool has_integers = false;
};

// Solves one LpModel with one HiGHS instance, created with the driver and destroyed with it. A
// serial driver (parallel off) runs HiGHS on the calling thread alone; a parallel one on n_threads
// (0: HiGHS's default share of the cores).
class HighsDriver {
 public:
  HighsDriver(bool parallel, std::size_t n_threads, bool verbose, double ipm_tolerance);
  ~HighsDriver();
  HighsDriver(const HighsDriver&) = delete;
  HighsDriver& operator=(const HighsDriver&) = delete;

  // Coefficients and row bounds of magnitude <= tolerance are dropped or sent as 0.
  static HighsModelArrays buildModel(const LpModel& model, double tolerance);

  // Fills `solution` (sized for the model) from one HiGHS run.
  void solve(LpSolution& solution, const LpModel& model,
             const std::optional<LpSolution>& warm_start);

 private:
  void* highs_;
  bool parallel_;
  std::size_t n_threads_;
  bool verbose_;
};

}  // namespace tarvik
