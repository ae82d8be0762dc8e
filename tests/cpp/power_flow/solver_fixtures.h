#pragma once

#include <armadillo>
#include <cmath>
#include <vector>

#include "grid_fixtures.h"
#include "numeric/branch_data.h"
#include "numeric/simulation_indices.h"
#include "power_flow/helm_solver.h"
#include "power_flow/solver_island.h"

namespace tarvik::testing {

// The branch block of a test grid: incidence, r, x, charging, tap module and angle (radians).
inline BranchData branchData(const TestGrid& grid) {
  BranchData data(grid.nbr(), grid.nbus());
  for (arma::uword k = 0; k < grid.nbr(); ++k) {
    const TestBranch& br = grid.branches[k];
    data.setCfValue(k, br.from, 1);
    data.setCtValue(k, br.to, 1);
    data.setRAt(k, br.r);
    data.setXAt(k, br.x);
    data.setBAt(k, br.b);
    data.setTapModuleAt(k, br.ratio == 0.0 ? 1.0 : br.ratio);
    data.setTapAngleAt(k, br.shift_deg * M_PI / 180.0);
  }
  return data;
}

// The series/shunt split of the admittances: Yseries from the series admittances and the taps,
// Yshunt the bus shunts plus half of every branch's charging at each end, without tap scaling.
struct SeriesAdmittances {
  arma::sp_cx_mat Yseries;
  arma::cx_vec Yshunt;
};

inline SeriesAdmittances seriesAdmittances(const TestGrid& grid) {
  const arma::uword nbr = grid.nbr();
  arma::umat locations(2, 4 * nbr);
  arma::cx_vec values(4 * nbr);
  SeriesAdmittances split{arma::sp_cx_mat(), grid.bus_shunts};
  for (arma::uword k = 0; k < nbr; ++k) {
    const TestBranch& br = grid.branches[k];
    const arma::cx_double ys = 1.0 / arma::cx_double(br.r, br.x);
    const arma::cx_double tap =
        std::polar(br.ratio == 0.0 ? 1.0 : br.ratio, br.shift_deg * M_PI / 180.0);
    const arma::uword places[4][2] = {{br.from, br.from}, {br.from, br.to}, {br.to, br.from}, {br.to, br.to}};
    const arma::cx_double entries[4] = {ys / std::norm(tap), -ys / std::conj(tap), -ys / tap, ys};
    for (int e = 0; e < 4; ++e) {
      locations(0, 4 * k + e) = places[e][0];
      locations(1, 4 * k + e) = places[e][1];
      values[4 * k + e] = entries[e];
    }
    split.Yshunt[br.from] += arma::cx_double(0.0, br.b / 2.0);
    split.Yshunt[br.to] += arma::cx_double(0.0, br.b / 2.0);
  }
  split.Yseries = arma::sp_cx_mat(true, locations, values, grid.nbus(), grid.nbus());
  return split;
}

// Every PV and PQ bus, ascending.
inline arma::uvec noSlack(const TestGrid& grid) { return arma::sort(arma::join_cols(grid.pv, grid.pq)); }

// The bus classes of a test grid as a classification holds them (vd, pq, pv and no_slack).
inline SimulationIndices busClasses(const TestGrid& grid) {
  SimulationIndices classes;
  classes.vd = grid.vd;
  classes.pq = grid.pq;
  classes.pv = grid.pv;
  classes.no_slack = noSlack(grid);
  return classes;
}

// A test grid as the linear DC, linear AC, fast-decoupled and HELM solvers read it. The island
// refers to the grid and to `classes`: pass it straight into the solver call.
inline SolverIsland solverIsland(const TestGrid& grid, const SimulationIndices& classes) {
  return {.nbus = grid.nbus(), .nbr = grid.nbr(), .Ybus = grid.admittances.Ybus, .V0 = grid.V0, .Sbus = grid.Sbus,
          .I0 = grid.I0, .Y0 = grid.Y0, .indices = classes};
}

inline HelmEmbedding helmEmbedding(const TestGrid& grid, const SeriesAdmittances& split,
                                   const SimulationIndices& classes) {
  return {.Yseries = split.Yseries, .Yshunt = split.Yshunt, .V0 = grid.V0, .Sbus = grid.Sbus, .indices = classes};
}

// Two buses: slack 1∠0 and a load of 0.5 + j0.2 pu behind a lossless line of x = 0.1.
inline TestGrid twoBus() {
  TestGrid grid;
  buildAdmittances(grid, 2, {{0, 1, 0.0, 0.1, 0.0, 0, 0}}, arma::cx_vec(2, arma::fill::zeros));
  grid.Sbus = {arma::cx_double(0.0, 0.0), arma::cx_double(-0.5, -0.2)};
  grid.I0.zeros(2);
  grid.Y0.zeros(2);
  grid.V0 = {arma::cx_double(1.0, 0.0), arma::cx_double(1.0, 0.0)};
  grid.vd = {0};
  grid.pq = {1};
  return grid;
}

// Largest difference in magnitude and in angle (radians) between two voltage columns.
inline double largestVoltageDifference(const arma::cx_vec& a, const arma::cx_vec& b) {
  double largest = 0.0;
  for (arma::uword i = 0; i < a.n_elem; ++i) {
    largest = std::max(largest, std::abs(std::abs(a[i]) - std::abs(b[i])));
    largest = std::max(largest, std::abs(std::arg(a[i]) - std::arg(b[i])));
  }
  return largest;
}

}  // namespace tarvik::testing
