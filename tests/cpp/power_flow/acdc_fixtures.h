#pragma once

#include <armadillo>
#include <cmath>
#include <vector>

#include "grid_fixtures.h"
#include "numeric/numeric_circuit.h"
#include "power_flow/power_flow_equations.h"

namespace tarvik::testing {

// A branch of a hand-built numeric circuit; the converter fields apply when converter is set.
struct AcDcBranch {
  arma::uword from;
  arma::uword to;
  double r;
  double x;
  double b = 0.0;
  DeviceType type = DeviceType::DeviceTypeAcLine;
  BranchControlModes mode = BranchControlModes::Fixed;
  double k = 1.0;
};

// A numeric circuit of the given buses (types) and branches, 100 MVA base, no injection blocks:
// the tests pass their injections to the solvers directly.
inline NumericCircuit acdcCircuit(const std::vector<BusType>& types, const std::vector<AcDcBranch>& branches) {
  NumericCircuit nc(types.size(), branches.size(), 0, 0, 0, 0, 0, 100.0);
  nc.bus_data.types = types;
  BranchData& br = nc.branch_data;
  for (arma::uword n = 0; n < branches.size(); ++n) {
    const AcDcBranch& a = branches[n];
    br.setCfValue(n, a.from, 1);
    br.setCtValue(n, a.to, 1);
    br.r[n] = a.r;
    br.x[n] = a.x;
    br.b[n] = a.b;
    br.k[n] = a.k;
    br.device_types[n] = a.type;
    br.control_modes[n] = a.mode;
    br.names[n] = "branch " + std::to_string(n);
  }
  return nc;
}

// Six buses: AC slack 0, AC buses 1-3, DC buses 4 and 5. Branches: lines 0-1 and 1-2, a
// transformer 0-2 (branch 2), a transformer 1-3 (branch 3), a line 2-3, a converter from DC bus
// 4 to AC bus 2 (branch 5), a DC line 4-5 and a converter from DC bus 5 to AC bus 3 (branch 7).
// Every branch is uncontrolled; tests set the modes.
inline NumericCircuit hybridGrid() {
  NumericCircuit nc = acdcCircuit({BusType::VD, BusType::PQ, BusType::PQ, BusType::PQ, BusType::PQ, BusType::PQ},
                                  {{0, 1, 0.01, 0.10, 0.02},
                                   {1, 2, 0.02, 0.08, 0.02},
                                   {0, 2, 0.005, 0.10, 0.0, DeviceType::DeviceTypeTransformer2WFull},
                                   {1, 3, 0.005, 0.12, 0.0, DeviceType::DeviceTypeTransformer2WFull},
                                   {2, 3, 0.01, 0.10, 0.01},
                                   {4, 2, 0.002, 0.05, 0.0, DeviceType::DeviceTypeAcDcConverter, BranchControlModes::Fixed, 0.866},
                                   {4, 5, 0.02, 0.0, 0.0, DeviceType::DeviceTypeDcLine},
                                   {5, 3, 0.002, 0.05, 0.0, DeviceType::DeviceTypeAcDcConverter, BranchControlModes::Fixed, 0.866}});
  BranchData& br = nc.branch_data;
  // Converters: the compiled loss model enters as a conductance, and the droop as a slope.
  for (const arma::uword c : {5u, 7u}) {
    br.G0sw[c] = 1e-5;
    br.alpha3[c] = 1e-3;
    br.k_droop[c] = 2.0;
    br.tap_module[c] = 1.02;
    br.beq[c] = 0.01;
  }
  br.tap_module[3] = 0.98;
  br.tap_angle[2] = 0.02;
  br.vtap_f[3] = 1.01;
  br.vtap_t[3] = 0.99;
  br.g[1] = 0.001;
  return nc;
}

// Injections of hybridGrid, per unit: loads at the AC buses 1-3, DC loads at buses 4 and 5.
inline arma::cx_vec hybridGridInjections() {
  return arma::cx_vec{{0.0, 0.0}, {-0.4, -0.1}, {-0.3, -0.15}, {-0.2, -0.05}, {-0.1, 0.0}, {-0.15, 0.0}};
}

// IEEE 14 as a numeric circuit: its branches, taps and shunt, bus types and start voltages.
inline NumericCircuit ieee14Circuit() {
  const TestGrid grid = ieee14();
  NumericCircuit nc(grid.nbus(), grid.nbr(), 0, 0, 0, 0, 1, 100.0);
  for (arma::uword k = 0; k < grid.nbr(); ++k) {
    const TestBranch& br = grid.branches[k];
    nc.branch_data.setCfValue(k, br.from, 1);
    nc.branch_data.setCtValue(k, br.to, 1);
    nc.branch_data.r[k] = br.r;
    nc.branch_data.x[k] = br.x;
    nc.branch_data.b[k] = br.b;
    nc.branch_data.tap_module[k] = br.ratio == 0.0 ? 1.0 : br.ratio;
    nc.branch_data.tap_angle[k] = br.shift_deg * M_PI / 180.0;
  }
  nc.shunt_data.setConnectivityValue(8, 0, 1);
  nc.shunt_data.setYshAt(0, grid.bus_shunts[8] * 100.0);
  for (const arma::uword b : grid.pv) nc.bus_data.types[b] = BusType::PV;
  for (const arma::uword b : grid.vd) nc.bus_data.types[b] = BusType::VD;
  nc.bus_data.v0 = grid.V0;
  return nc;
}

// Power entering each branch at one end.
inline arma::cx_vec endPowers(const arma::sp_cx_mat& Y, const arma::cx_vec& V, const arma::uvec& ends) {
  const arma::cx_vec I = Y * V;
  arma::cx_vec S(I.n_elem);
  for (arma::uword k = 0; k < I.n_elem; ++k) S[k] = V[ends[k]] * std::conj(I[k]);
  return S;
}

// The AC/DC mismatch of a circuit at V with its own branch parameters, its admittances built
// afresh by the circuit: what any correct solver must drive to zero.
inline arma::vec acdcMismatch(const NumericCircuit& nc, const SimulationIndices& indices,
                              const arma::cx_vec& V, const arma::cx_vec& Sbus) {
  const ConnectivityMatrices conn = nc.getConnectivity();
  const AdmittanceMatrices adm = nc.getAdmittances(conn);
  const BranchData& br = nc.branch_data;
  return calcFxAcDc(arma::abs(V), Sbus, calcPower(adm.Ybus, V), endPowers(adm.Yf, V, conn.F),
                    endPowers(adm.Yt, V, conn.T), br, conn.F, indices);
}

}  // namespace tarvik::testing
