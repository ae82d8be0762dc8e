#pragma once

#include <armadillo>
#include <complex>
#include <vector>

#include "model/enums.h"
#include "numeric/numeric_circuit.h"

namespace tarvik::testing {

struct IslandBus {
  BusType type;
  double vm;                  // set point of VD and PV buses (p.u.)
  double gen_p;               // MW of a generator at the bus (none when the bus is PQ and 0)
  double installed;           // MVA of that generator
  std::complex<double> load;  // MW + j MVAr
};

struct IslandBranch {
  arma::uword from, to;
  double r, x, b;
};

// A numeric circuit on 100 MVA from bus and branch lists: one generator per VD or PV bus (or per
// bus with gen_p), one load per bus with a non-zero load.
inline NumericCircuit makeIslandCircuit(const std::vector<IslandBus>& buses, const std::vector<IslandBranch>& branches) {
  std::vector<arma::uword> gen_bus, load_bus;
  for (arma::uword i = 0; i < buses.size(); ++i) {
    if (buses[i].type == BusType::VD || buses[i].type == BusType::PV || buses[i].gen_p != 0.0) gen_bus.push_back(i);
    if (buses[i].load != 0.0) load_bus.push_back(i);
  }
  NumericCircuit nc(buses.size(), branches.size(), 0, load_bus.size(), gen_bus.size(), 0, 0, 100.0);
  for (arma::uword i = 0; i < buses.size(); ++i) {
    nc.bus_data.types[i] = buses[i].type;
    nc.bus_data.v0[i] = buses[i].type == BusType::PQ ? 1.0 : buses[i].vm;
    nc.bus_data.names[i] = "bus " + std::to_string(i);
  }
  for (arma::uword k = 0; k < branches.size(); ++k) {
    nc.branch_data.setCfValue(k, branches[k].from, 1);
    nc.branch_data.setCtValue(k, branches[k].to, 1);
    nc.branch_data.setRAt(k, branches[k].r);
    nc.branch_data.setXAt(k, branches[k].x);
    nc.branch_data.setBAt(k, branches[k].b);
    nc.branch_data.rates[k] = 100.0;
    nc.branch_data.names[k] = "branch " + std::to_string(k);
  }
  for (arma::uword g = 0; g < gen_bus.size(); ++g) {
    const IslandBus& bus = buses[gen_bus[g]];
    nc.generator_data.setConnectivityValue(gen_bus[g], g, 1);
    nc.generator_data.setPAt(g, bus.gen_p);
    nc.generator_data.setVsetAt(g, bus.vm);
    nc.generator_data.installed_power[g] = bus.installed;
    nc.generator_data.setQminAt(g, -999.0);
    nc.generator_data.setQmaxAt(g, 999.0);
  }
  for (arma::uword l = 0; l < load_bus.size(); ++l) {
    nc.load_data.setConnectivityValue(load_bus[l], l, 1);
    nc.load_data.S[l] = buses[load_bus[l]].load;
  }
  return nc;
}

// Slack at bus 0 (1.02 p.u.), a 40 MW PV unit at bus 1 (1.01 p.u.), loads at buses 1 and 2.
inline NumericCircuit threeBusCircuit(double installed_slack = 0.0, double installed_pv = 0.0) {
  return makeIslandCircuit({{BusType::VD, 1.02, 0.0, installed_slack, {0.0, 0.0}},
                            {BusType::PV, 1.01, 40.0, installed_pv, {20.0, 5.0}},
                            {BusType::PQ, 1.0, 0.0, 0.0, {60.0, 25.0}}},
                           {{0, 1, 0.01, 0.05, 0.02}, {1, 2, 0.02, 0.08, 0.01}, {0, 2, 0.015, 0.06, 0.015}});
}

}  // namespace tarvik::testing
