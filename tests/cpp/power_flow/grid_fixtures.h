/*
 * Builds per-unit test networks as sparse admittance matrices and keeps the reference solution of
 * one of them for comparison. buildAdmittances fills the matrices, branch ends, branch list and
 * shunts of a TestGrid; injections, start voltages and bus classes stay empty until the caller
 * sets them, as ieee14 does after the call. The reference tables are separate constants in per
 * unit, degrees, MW and MVAr, so powers computed from the grid must be multiplied by 100 before
 * they are compared. Their rows follow the bus and branch order of ieee14, so reordering its
 * branch list breaks the match.
 */
#pragma once

#include <armadillo>
#include <array>
#include <cmath>
#include <vector>

#include "numeric/admittance_matrices.h"

namespace tarvik::testing {

// A branch of the pi model: series r + jx, total charging b, off-nominal ratio (0 = none) and
// phase shift in degrees at the from end.
struct TestBranch {
  arma::uword from;
  arma::uword to;
  double r;
  double x;
  double b;
  double ratio;
  double shift_deg;
};

// A small solved-by-hand grid: admittances, branch ends, injections and bus classification.
struct TestGrid {
  AdmittanceMatrices admittances;
  arma::uvec F;
  arma::uvec T;
  arma::cx_vec Sbus;
  // I0 and Y0 are the parts of the injection that follow the voltage magnitude; ieee14 sets both
  // to zero, which leaves Sbus as its whole specified injection.
  arma::cx_vec I0;
  arma::cx_vec Y0;
  arma::cx_vec V0;
  // In ieee14 the three classes are disjoint and cover the grid: 4 PV, 9 PQ and 1 VD make its 14
  // buses.
  arma::uvec pv;
  arma::uvec pq;
  arma::uvec vd;
  std::vector<TestBranch> branches;  // as given to buildAdmittances
  arma::cx_vec bus_shunts;
  // Both sizes are read from what buildAdmittances filled in, so they are zero before it has run.
  arma::uword nbus() const { return admittances.Ybus.n_rows; }
  arma::uword nbr() const { return F.n_elem; }
};

// Branch and bus admittance matrices of the pi model (per unit), shunts per bus.
inline void buildAdmittances(TestGrid& grid, arma::uword nbus, const std::vector<TestBranch>& branches,
                             const arma::cx_vec& bus_shunts) {
  const arma::uword nbr = branches.size();
  const arma::cx_double j(0.0, 1.0);
  grid.branches = branches;
  grid.bus_shunts = bus_shunts;
  // Four entries per branch and one diagonal entry per bus: 20 branches and 14 buses give 4 * 20 +
  // 14 = 94 triplets.
  arma::umat yb_locations(2, 4 * nbr + nbus);
  arma::cx_vec yb_values(4 * nbr + nbus);
  arma::umat br_locations(2, 2 * nbr);
  arma::cx_vec yf_values(2 * nbr);
  arma::cx_vec yt_values(2 * nbr);
  grid.F.set_size(nbr);
  grid.T.set_size(nbr);
  for (arma::uword k = 0; k < nbr; ++k) {
    const TestBranch& br = branches[k];
    // r and x must not both be zero, or this divides by zero. A lossless branch is fine: r = 0 and
    // x = 0.1 give ys = -j10.
    const arma::cx_double ys = 1.0 / arma::cx_double(br.r, br.x);
    const double ratio = br.ratio == 0.0 ? 1.0 : br.ratio;
    const arma::cx_double tap = std::polar(ratio, br.shift_deg * M_PI / 180.0);
    const arma::cx_double ytt = ys + j * (br.b / 2.0);
    // The tap sits at the from end, so the charging there is scaled along with the series part.
    // Branch 3-6 with x = 0.20912 and ratio 0.978 has ytt = -j4.782 and yff = -j4.782 / 0.956484,
    // about -j5.000.
    const arma::cx_double yff = ytt / (ratio * ratio);
    // The conjugate belongs to the from row alone. With a phase shift yft and ytf differ and Ybus
    // is no longer symmetric; without one they are equal.
    const arma::cx_double yft = -ys / std::conj(tap);
    const arma::cx_double ytf = -ys / tap;
    grid.F[k] = br.from;
    grid.T[k] = br.to;
    // The order of the places must match the order of the values below.
    const arma::uword entries[4][2] = {{br.from, br.from}, {br.from, br.to}, {br.to, br.from}, {br.to, br.to}};
    const arma::cx_double values[4] = {yff, yft, ytf, ytt};
    for (int e = 0; e < 4; ++e) {
      yb_locations(0, 4 * k + e) = entries[e][0];
      yb_locations(1, 4 * k + e) = entries[e][1];
      yb_values[4 * k + e] = values[e];
    }
    // Yf and Yt share these locations: row k holds one entry in the from column and one in the to
    // column.
    br_locations(0, 2 * k) = k;
    br_locations(1, 2 * k) = br.from;
    br_locations(0, 2 * k + 1) = k;
    br_locations(1, 2 * k + 1) = br.to;
    yf_values[2 * k] = yff;
    yf_values[2 * k + 1] = yft;
    yt_values[2 * k] = ytf;
    yt_values[2 * k + 1] = ytt;
  }
  // The shunts go on the diagonal after the branch triplets, so bus_shunts needs a value for each
  // of the nbus buses.
  for (arma::uword b = 0; b < nbus; ++b) {
    yb_locations(0, 4 * nbr + b) = b;
    yb_locations(1, 4 * nbr + b) = b;
    yb_values[4 * nbr + b] = bus_shunts[b];
  }
  // The leading true adds up values at the same location. The diagonals rely on it, since each
  // branch at a bus and its shunt contribute there, and so do parallel branches.
  grid.admittances.Ybus = arma::sp_cx_mat(true, yb_locations, yb_values, nbus, nbus);
  grid.admittances.Yf = arma::sp_cx_mat(true, br_locations, yf_values, nbr, nbus);
  grid.admittances.Yt = arma::sp_cx_mat(true, br_locations, yt_values, nbr, nbus);
}

// IEEE 14-bus case (Sbase 100 MVA) as published with PYPOWER's case14, buses numbered from 0.
// Sbus holds generation minus load; a unit's reactive output is left out of Sbus, since at a
// voltage-controlled bus it is the unknown.
inline TestGrid ieee14() {
  const std::vector<TestBranch> branches = {
      {0, 1, 0.01938, 0.05917, 0.0528, 0, 0},  {0, 4, 0.05403, 0.22304, 0.0492, 0, 0},
      {1, 2, 0.04699, 0.19797, 0.0438, 0, 0},  {1, 3, 0.05811, 0.17632, 0.034, 0, 0},
      {1, 4, 0.05695, 0.17388, 0.0346, 0, 0},  {2, 3, 0.06701, 0.17103, 0.0128, 0, 0},
      {3, 4, 0.01335, 0.04211, 0, 0, 0},       {3, 6, 0, 0.20912, 0, 0.978, 0},
      {3, 8, 0, 0.55618, 0, 0.969, 0},         {4, 5, 0, 0.25202, 0, 0.932, 0},
      {5, 10, 0.09498, 0.1989, 0, 0, 0},       {5, 11, 0.12291, 0.25581, 0, 0, 0},
      {5, 12, 0.06615, 0.13027, 0, 0, 0},      {6, 7, 0, 0.17615, 0, 0, 0},
      {6, 8, 0, 0.11001, 0, 0, 0},             {8, 9, 0.03181, 0.0845, 0, 0, 0},
      {8, 13, 0.12711, 0.27038, 0, 0, 0},      {9, 10, 0.08205, 0.19207, 0, 0, 0},
      {11, 12, 0.22092, 0.19988, 0, 0, 0},     {12, 13, 0.17093, 0.34802, 0, 0, 0},
  };
  const arma::vec Pd = {0, 21.7, 94.2, 47.8, 7.6, 11.2, 0, 0, 29.5, 9, 3.5, 6.1, 13.5, 14.9};
  const arma::vec Qd = {0, 12.7, 19, -3.9, 1.6, 7.5, 0, 0, 16.6, 5.8, 1.8, 1.6, 5.8, 5};
  // Units at PV buses 2, 5 and 7 produce no active power; they just hold the voltage.
  const arma::vec Pg = {232.4, 40, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  // At VD and PV buses these are set points; the 1 at a PQ bus is merely its start value.
  const arma::vec Vset = {1.06, 1.045, 1.01, 1, 1, 1.07, 1, 1.09, 1, 1, 1, 1, 1, 1};
  const arma::uword nbus = 14;

  TestGrid grid;
  arma::cx_vec shunts(nbus, arma::fill::zeros);
  // A positive susceptance, so the shunt delivers 19 MVAr at 1 p.u. voltage.
  shunts[8] = arma::cx_double(0.0, 19.0 / 100.0);
  buildAdmittances(grid, nbus, branches, shunts);
  // Bus 1, for example, gets (40 - 21.7) / 100 = 0.183 and -12.7 / 100 = -0.127.
  grid.Sbus = arma::cx_vec((Pg - Pd) / 100.0, -Qd / 100.0);
  grid.I0.zeros(nbus);
  grid.Y0.zeros(nbus);
  grid.V0 = arma::cx_vec(Vset, arma::vec(nbus, arma::fill::zeros));
  grid.vd = {0};
  grid.pv = {1, 2, 5, 7};
  grid.pq = {3, 4, 6, 8, 9, 10, 11, 12, 13};
  return grid;
}

// IEEE 14 solution, magnitude (pu) and angle (degrees) per bus, from PYPOWER 5.1.21 runpf(case14())
// with PF_TOL = 1e-12.
inline const std::vector<std::pair<double, double>>& ieee14Solution() {
  // Built once, on the first call, so the returned reference stays valid for the rest of the run.
  static const std::vector<std::pair<double, double>> solution = {
      {1.060000000000, 0.000000000000},   {1.045000000000, -4.982589141975},
      {1.010000000000, -12.725099938268}, {1.017670853692, -10.312901092332},
      {1.019513859819, -8.773853898295},  {1.070000000000, -14.220946463702},
      {1.061519532491, -13.359627365346}, {1.090000000000, -13.359627365346},
      {1.055931720637, -14.938521295229}, {1.050984625000, -15.097288463071},
      {1.056906518540, -14.790622031322}, {1.055188563197, -15.075584520424},
      {1.050381713629, -15.156276336222}, {1.035529945854, -16.033644529206},
  };
  return solution;
}

// Reactive outputs (MVAr) of the units at buses 0, 1, 2, 5, 7 in that solution.
inline const std::vector<double>& ieee14GeneratorQ() {
  static const std::vector<double> q = {-16.5493005414, 43.5571001395, 25.0753484991,
                                        12.7309444073, 17.6234513681};
  return q;
}

// Branch flows in that solution, MW and MVAr: (Pf, Qf, Pt, Qt) per branch, same source.
inline const std::vector<std::array<double, 4>>& ieee14BranchFlows() {
  // Both ends count power entering the branch, so Pf + Pt is its loss: 156.88 - 152.59 = 4.30 MW
  // for branch 0. With r = 0, as for branch 7, the two cancel.
  static const std::vector<std::array<double, 4>> flows = {
      {156.8828905322, -20.4042916842, -152.5852901960, 27.6762497282},
      {75.5103818257, 3.8549911428, -72.7475092330, 2.2293587094},
      {73.2375792385, 3.5602029507, -70.9143099042, 1.6022328737},
      {56.1314959395, -1.5503503984, -54.4548381074, 3.0206874641},
      {41.5162150181, 1.1709978589, -40.6124616650, -2.0990339680},
      {-23.2856900958, 4.4731156254, 23.6591350524, -4.8356525002},
      {-61.1582304445, 15.8236419344, 61.6726500378, -14.2010045508},
      {28.0741759164, -9.6810657163, -28.0741759164, 11.3842799421},
      {16.0797575832, -0.4276111821, -16.0797575832, 1.7323220065},
      {44.0873208602, 12.4706798094, -44.0873208602, -8.0495181895},
      {7.3532769827, 3.5604729711, -7.2979036591, -3.4445143056},
      {7.7860670153, 2.5034142370, -7.7142577712, -2.3539591663},
      {17.7479768622, 7.2165753886, -17.5358914671, -6.7989130391},
      {-0.0000000000, -17.1629705111, 0.0000000000, 17.6234513681},
      {28.0741759164, 5.7786905690, -28.0741759164, -4.9766218684},
      {5.2275524695, 4.2191377979, -5.2146776187, -4.1849370781},
      {9.4263810300, 3.6100062383, -9.3102269387, -3.3629309238},
      {-3.7853223813, -1.6150629219, 3.7979036591, 1.6445143056},
      {1.6142577712, 0.7539591663, -1.6079595128, -0.7482607421},
      {5.6438509799, 1.7471737812, -5.5897730613, -1.6370690762},
  };
  return flows;
}

}  // namespace tarvik::testing
