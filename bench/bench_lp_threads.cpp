// Throughput of many small MIPs solved through solveLpModel, each built and solved by the thread
// that owns it (the optimal power flows' pattern), on 1 and on 8 threads. Not a test:
//
//     cmake --build build/cmake --target bench_lp_threads && build/cmake/bench_lp_threads
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "lp_interface/lp_solve.h"

namespace {

double solveOne(int k) {
  using namespace tarvik;
  LpModel m("mip" + std::to_string(k), LpSense::Maximize);
  const auto v = m.addVars("v", 8, 0, 3 + k % 5, LpVarType::Integer);
  m.addConstraint(sum(v) <= 9.5 + k % 3);
  m.addConstraint(dot(arma::linspace(1.0, 4.0, 8), v) <= 17.0 + k % 7);
  m.maximize(dot(arma::linspace(3.0, 6.0, 8), v));
  return solveLpModel(m, LpSolvers::Highs, false, 0, 1e-8, false, std::nullopt)
      .solution.getObjective();
}

double run(int threads, int solves) {
  std::atomic<int> next{0};
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t)
    workers.emplace_back([&] {
      for (int k = next++; k < solves; k = next++) solveOne(k);
    });
  for (auto& w : workers) w.join();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  const int solves = argc > 1 ? std::stoi(argv[1]) : 800;
  const double one = run(1, solves);
  const double eight = run(8, solves);
  std::printf("%d small MIPs: 1 thread %.2f s (%.0f/s), 8 threads %.2f s (%.0f/s), speed-up %.2f\n",
              solves, one, solves / one, eight, solves / eight, one / eight);
  return 0;
}
