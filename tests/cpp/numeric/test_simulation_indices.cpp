/*
 * Checks how buses are sorted into index sets by type, how a slack is chosen when none is given,
 * and how the control modes of branches alter the result. getSimulationIndices works on its own
 * copy of the types, so the circuit keeps its own, and messages go to the circuit's logger.
 * Regulated PQ buses move to the PV set, and pvpq then has to be formed again as PV followed by
 * PQ. The expected lists are compared with their order, because the order is part of the result.
 */
#include <gtest/gtest.h>

#include <vector>

#include "numeric/numeric_circuit.h"

namespace tarvik {

namespace {

arma::cx_vec injections(std::vector<double> real) {
  // The real and imaginary parts must have the same length, so the zeros are sized from the input.
  return arma::cx_vec(arma::vec(real), arma::vec(real.size(), arma::fill::zeros));
}

NumericCircuit busesOfTypes(const std::vector<BusType>& types, uint64_t nbranch = 0) {
  NumericCircuit nc(types.size(), nbranch, 0, 0, 0, 0, 0, 100.0);
  // Replaces the whole vector, so its length has to stay equal to the bus count, which is taken
  // from the same list above.
  nc.bus_data.types = types;
  return nc;
}

// Turns an index vector into a standard one, for which == gives a single answer covering length
// and order and which the test output can print.
std::vector<arma::uword> asList(const arma::uvec& v) { return {v.begin(), v.end()}; }

}  // namespace

// One row of the classification table: the bus types and real powers going in, and the index sets
// expected from them.
struct ClassificationCase {
  std::vector<BusType> types;
  std::vector<double> p;
  std::vector<arma::uword> pq, pv, vd, no_slack, pvpq;
  BusType slack_type_at_2;  // types[2] after classification, when there are three buses
};

TEST(SimulationIndices, ClassifiesByTypeAndChoosesTheStrongestPvAsSlack) {
  // The cases in order: a given VD bus is used as it is; of PV buses with 2 and 7 the larger
  // becomes the slack; -1 beats -3, so the sign counts and not the size; at 3 against 3 the lower
  // index wins; Disabled and PQV buses join none of the sets; a P bus joins none either, and a PV
  // bus with 9 is not promoted while a VD bus exists.
  const std::vector<ClassificationCase> cases = {
      {{BusType::PQ, BusType::PV, BusType::VD}, {0, 0, 0}, {0}, {1}, {2}, {0, 1}, {1, 0}, BusType::VD},
      {{BusType::PQ, BusType::PV, BusType::PV}, {5, 2, 7}, {0}, {1}, {2}, {0, 1}, {1, 0}, BusType::VD},
      {{BusType::PV, BusType::PV, BusType::PQ}, {-1, -3, 0}, {2}, {1}, {0}, {1, 2}, {1, 2}, BusType::PQ},
      {{BusType::PV, BusType::PV, BusType::PQ}, {3, 3, 0}, {2}, {1}, {0}, {1, 2}, {1, 2}, BusType::PQ},
      {{BusType::Disabled, BusType::PQV, BusType::PQ}, {0, 0, 0}, {2}, {}, {}, {2}, {2}, BusType::PQ},
      {{BusType::P, BusType::PV, BusType::VD}, {0, 9, 0}, {}, {1}, {2}, {1}, {1}, BusType::VD},
  };
  for (const ClassificationCase& c : cases) {
    NumericCircuit nc = busesOfTypes(c.types);
    const SimulationIndices indices = nc.getSimulationIndices(injections(c.p));
    EXPECT_EQ(asList(indices.pq), c.pq);
    EXPECT_EQ(asList(indices.pv), c.pv);
    EXPECT_EQ(asList(indices.vd), c.vd);
    EXPECT_EQ(asList(indices.no_slack), c.no_slack);
    // The two lists hold the same buses in different orders: no_slack ascends, while pvpq puts PV
    // first, as in {0, 1} against {1, 0}.
    EXPECT_EQ(asList(indices.pvpq), c.pvpq);
    EXPECT_EQ(indices.types[2], c.slack_type_at_2);
    EXPECT_EQ(nc.bus_data.types, c.types);  // the circuit keeps its own types
  }
}

TEST(SimulationIndices, NoSlackAvailableIsLogged) {
  NumericCircuit nc = busesOfTypes({BusType::PQ, BusType::PQ});
  // PQ buses are not candidates for the slack, however large their injection. The indices are
  // still returned, with an empty vd, so a caller has to check for that.
  const SimulationIndices indices = nc.getSimulationIndices(injections({1, 2}));
  EXPECT_TRUE(indices.vd.is_empty());
  EXPECT_EQ(asList(indices.pvpq), (std::vector<arma::uword>{0, 1}));
  EXPECT_EQ(nc.logger.lines, std::vector<std::string>{"There are no slack nodes selected"});
}

TEST(SimulationIndices, Pv2PqClassifiesPvAsPqWithoutChangingTheCircuit) {
  NumericCircuit nc = busesOfTypes({BusType::PV, BusType::PQ});
  // With the last argument true, bus 0 counts as PQ before the slack is chosen. Its injection of 5
  // would otherwise have made it the slack.
  const SimulationIndices indices = nc.getSimulationIndices(injections({5, 0}), false, true);
  EXPECT_EQ(asList(indices.pq), (std::vector<arma::uword>{0, 1}));
  EXPECT_TRUE(indices.pv.is_empty());
  EXPECT_TRUE(indices.vd.is_empty());
  EXPECT_EQ(nc.bus_data.types[0], BusType::PV);
  EXPECT_EQ(nc.logger.lines.back(), "There are no slack nodes selected");
}

TEST(SimulationIndices, VerboseCountsLine) {
  NumericCircuit nc = busesOfTypes({BusType::PQ, BusType::VD, BusType::PQ});
  // The verbose flag adds the counts line; npqpv is the sum of the other two, 0 + 2 = 2.
  nc.getSimulationIndices(injections({0, 0, 0}), true);
  EXPECT_EQ(nc.logger.lines, std::vector<std::string>{"npv: 0, npq: 2, npqpv: 2, nslack: 1"});
}

TEST(SimulationIndices, InjectionsOfAnotherSizeAreRefused) {
  NumericCircuit nc = busesOfTypes({BusType::PQ, BusType::VD, BusType::PQ});
  EXPECT_THROW(nc.getSimulationIndices(injections({0, 0})), std::invalid_argument);
}

TEST(SimulationIndices, EmptyAndSizedConstruction) {
  const SimulationIndices empty;
  EXPECT_TRUE(empty.pq.is_empty() && empty.pvpq.is_empty() && empty.types.empty());
  // A sized object starts with every bus as PQ and room for them in pq and no_slack, while pvpq
  // stays empty until it is formed.
  const SimulationIndices three(3);
  EXPECT_EQ(three.pq.n_elem, 3u);
  EXPECT_EQ(three.no_slack.n_elem, 3u);
  EXPECT_TRUE(three.pvpq.is_empty());
  EXPECT_EQ(three.types, (std::vector<BusType>(3, BusType::PQ)));
  EXPECT_FALSE(three.any_control);
}

// Buses 0..7: 0 slack, 1 PV, the others PQ. One controlled branch per case.
struct ControlCase {
  BranchControlModes mode;
  DeviceType type;
  arma::uword from, to;
  // The circuit has a single branch, so the expected k_ sets and i_vsc are either empty or hold
  // its index 0, which is a branch here and not the slack bus.
  std::vector<arma::uword> k_vf_beq, k_vt_m, k_qt_m, k_pf_tau, k_zero_beq, i_vsc;
  std::vector<arma::uword> pv, pq;
  bool any_control;
};

TEST(SimulationIndices, ControlModesFillTheirSetsAndRegulatedPqBusesBecomePv) {
  const std::vector<arma::uword> all_pq = {2, 3, 4, 5, 6, 7};
  // Fixed on a converter fills two sets and counts as control, but on a plain transformer it fills
  // none, so mode and device type decide together. Mode 40 on a converter leaves even i_vsc empty.
  // BranchQt sets control without moving a bus to PV, since no voltage is regulated.
  const std::vector<ControlCase> cases = {
      {BranchControlModes::ConverterVdcQac, DeviceType::DeviceTypeAcDcConverter, 4, 7, {0}, {}, {0}, {}, {}, {0}, {1, 4}, {2, 3, 5, 6, 7}, true},
      {BranchControlModes::ConverterPdcVac, DeviceType::DeviceTypeAcDcConverter, 3, 6, {}, {0}, {}, {0}, {0}, {0}, {1, 6}, {2, 3, 4, 5, 7}, true},
      {BranchControlModes::Fixed, DeviceType::DeviceTypeAcDcConverter, 3, 6, {}, {}, {}, {}, {0}, {0}, {1}, all_pq, true},
      {BranchControlModes::Fixed, DeviceType::DeviceTypeTransformer2W, 3, 6, {}, {}, {}, {}, {}, {}, {1}, all_pq, false},
      // A regulated bus that is already PV gains no duplicate.
      {BranchControlModes::BranchVt, DeviceType::DeviceTypeTransformer2WVoltageRegulator, 3, 1, {}, {0}, {}, {}, {}, {}, {1}, all_pq, true},
      // The slack is regulated: it stays the slack only.
      {BranchControlModes::BranchVf, DeviceType::DeviceTypeTransformer2WFull, 0, 5, {0}, {}, {}, {}, {}, {}, {1}, all_pq, true},
      {BranchControlModes::BranchQt, DeviceType::DeviceTypeTransformer2WFull, 2, 5, {}, {}, {0}, {}, {}, {}, {1}, all_pq, true},
      {static_cast<BranchControlModes>(40), DeviceType::DeviceTypeAcDcConverter, 2, 5, {}, {}, {}, {}, {}, {}, {1}, all_pq, false},
  };
  for (const ControlCase& c : cases) {
    NumericCircuit nc = busesOfTypes({BusType::VD, BusType::PV, BusType::PQ, BusType::PQ, BusType::PQ, BusType::PQ, BusType::PQ, BusType::PQ}, 1);
    nc.branch_data.setCfValue(0, c.from, 1);
    nc.branch_data.setCtValue(0, c.to, 1);
    nc.branch_data.control_modes[0] = c.mode;
    nc.branch_data.device_types[0] = c.type;
    // Zero injections are enough because bus 0 is already VD and no slack has to be chosen.
    const SimulationIndices indices = nc.getSimulationIndices(arma::cx_vec(8, arma::fill::zeros));
    SCOPED_TRACE(static_cast<int>(c.mode));
    EXPECT_EQ(asList(indices.k_vf_beq), c.k_vf_beq);
    EXPECT_EQ(asList(indices.k_vt_m), c.k_vt_m);
    EXPECT_EQ(asList(indices.k_qt_m), c.k_qt_m);
    EXPECT_EQ(asList(indices.k_pf_tau), c.k_pf_tau);
    EXPECT_EQ(asList(indices.k_zero_beq), c.k_zero_beq);
    EXPECT_EQ(asList(indices.i_vsc), c.i_vsc);
    EXPECT_EQ(asList(indices.pv), c.pv);
    EXPECT_EQ(asList(indices.pq), c.pq);
    EXPECT_EQ(indices.any_control, c.any_control);
    // Every non-slack bus stays in no_slack, and pvpq is pv followed by pq.
    EXPECT_EQ(asList(indices.no_slack), (std::vector<arma::uword>{1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(asList(indices.pvpq), asList(arma::join_cols(indices.pv, indices.pq)));
    EXPECT_EQ(asList(indices.vd), (std::vector<arma::uword>{0}));
    if (!c.k_vf_beq.empty()) {
      // Besides the branch, the regulated bus is recorded: the from end for k_vf_beq here, and the
      // to end for k_vt_m below.
      EXPECT_EQ(asList(indices.i_vf_beq), std::vector<arma::uword>{c.from});
    }
    if (!c.k_vt_m.empty()) {
      EXPECT_EQ(asList(indices.i_vt_m), std::vector<arma::uword>{c.to});
    }
  }
}

TEST(SimulationIndices, FillControlIndicesKeepsAFormedPvpqCurrent) {
  NumericCircuit nc = busesOfTypes({BusType::VD, BusType::PQ, BusType::PQ}, 1);
  nc.branch_data.setCfValue(0, 1, 1);
  nc.branch_data.setCtValue(0, 2, 1);
  SimulationIndices indices = nc.getSimulationIndices(arma::cx_vec(3, arma::fill::zeros));
  EXPECT_EQ(asList(indices.pvpq), (std::vector<arma::uword>{1, 2}));
  // Changed after the indices were formed, so pvpq still reads {1, 2}. The next call makes bus 2
  // PV, and leaving the old list would put the PQ bus ahead of the PV bus; {2, 1} shows that it
  // was formed again.
  nc.branch_data.control_modes[0] = BranchControlModes::BranchVt;
  indices.fillControlIndices(nc.branch_data);
  EXPECT_EQ(asList(indices.pv), (std::vector<arma::uword>{2}));
  EXPECT_EQ(asList(indices.pq), (std::vector<arma::uword>{1}));
  EXPECT_EQ(asList(indices.pvpq), (std::vector<arma::uword>{2, 1}));
}

}  // namespace tarvik
