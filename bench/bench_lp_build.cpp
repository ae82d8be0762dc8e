// Building cost of the LP modelling layer: a model of about 10^6 row coefficients in 10^5 rows,
// stated through the operators (a sparse product of a matrix with variables, then of a matrix with
// expressions, element-wise differences and range rows). Prints microseconds and bytes per stored
// coefficient (heap figures under the C library's allocator; run it once more with mimalloc
// preloaded for the timing the module sees). Not a test: build the target bench_lp_build and run it by hand.
//
//     cmake --build build/cmake --target bench_lp_build && build/cmake/bench_lp_build
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <malloc.h>
#include <string>

#include "lp_interface/lp_model.h"

namespace {

// Bytes handed out by the C library's allocator (0 under an allocator that does not report).
std::size_t heapBytes() { return mallinfo2().uordblks; }

// Resident set size in bytes.
std::size_t residentBytes() {
  std::ifstream statm("/proc/self/statm");
  std::size_t pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * 4096;
}

}  // namespace

void buildOnce(const arma::sp_mat& A, const arma::sp_mat& B, arma::uword n_rows) {
  using namespace tarvik;
  const std::size_t bytes_before = heapBytes();
  const std::size_t rss_before = residentBytes();
  const auto start = std::chrono::steady_clock::now();
  LpModel model("bench", LpSense::Minimize);
  const LpVarVector x = model.addVars("x", n_rows, -10.0, 10.0, LpVarType::Continuous);
  const LpVarVector y = model.addVars("y", n_rows, 0.0, 10.0, LpVarType::Continuous);
  auto lap = [last = start](const char* what) mutable {
    const auto now = std::chrono::steady_clock::now();
    std::printf("  %-28s %.3f s\n", what, std::chrono::duration<double>(now - last).count());
    last = now;
  };
  lap("variables");
  {
    const LpSequenceVector flows = A * x;  // 9 terms per row
    lap("A * variables");
    const LpSequenceVector mixed = B * flows;
    lap("B * expressions");
    const LpSequenceVector balance = mixed - y;  // + 1 term per row
    lap("expressions - variables");
    model.addRangeConstraints(arma::vec(n_rows, arma::fill::value(-5.0)), balance,
                              arma::vec(n_rows, arma::fill::value(5.0)));
    model.minimize(sum(y));
    lap("rows and objective");
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  lap("dropping the temporaries");
  const std::size_t held = heapBytes() - bytes_before;
  const std::size_t rss = residentBytes() - rss_before;

  const double nnz = static_cast<double>(model.getNnz());
  std::printf("rows %llu, stored coefficients %.0f, variables %zu\n",
              static_cast<unsigned long long>(n_rows), nnz, model.getVars().size());
  std::printf("build time %.3f s: %.3f us per stored coefficient\n", seconds, 1e6 * seconds / nnz);
  if (held > 0)
    std::printf("heap held by the model: %.1f bytes per stored coefficient\n",
                static_cast<double>(held) / nnz);
  std::printf("resident set growth: %.1f bytes per stored coefficient\n",
              static_cast<double>(rss) / nnz);
}

int main(int argc, char** argv) {
  using namespace tarvik;
  const arma::uword n_rows = argc > 1 ? std::stoul(argv[1]) : 100000;
  const arma::uword per_row = 10;
  arma::arma_rng::set_seed(1);

  // A: n_rows x n_rows with per_row - 1 entries in each row, within a band of 64 columns around
  // the diagonal (a grid's incidence and sensitivity rows in a locality-preserving bus order);
  // B: the identity.
  arma::umat loc(2, n_rows * (per_row - 1));
  arma::vec val(n_rows * (per_row - 1));
  arma::uword k = 0;
  for (arma::uword r = 0; r < n_rows; ++r)
    for (arma::uword j = 0; j < per_row - 1; ++j, ++k) {
      loc(0, k) = r;
      loc(1, k) = (r + j * 7 + (r * 2654435761u) % 32) % n_rows;
      val[k] = 1.0 + static_cast<double>(j);
    }
  const arma::sp_mat A(true, loc, val, n_rows, n_rows, true, false);
  const arma::sp_mat B = arma::speye(n_rows, n_rows);

  // The first build pays for fresh pages; the second reuses the memory the first gave back, as
  // the optimal power flows do from their second group of time steps on.
  for (const char* run : {"first build", "second build"}) {
    std::printf("%s\n", run);
    buildOnce(A, B, n_rows);
  }
  return 0;
}
