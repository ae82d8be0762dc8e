/*
 * Checks the text tables a numeric circuit prints and the queries it answers about its own data.
 * The circuits are not compiled from a model: each test sizes the blocks through the constructor
 * and writes the fields and connectivity by hand, so the expected numbers can be followed. The
 * queries cover generation per bus, the elements crossing between bus or area sets, and the bundle
 * of matrices.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "common/table.h"
#include "numeric/numeric_circuit.h"
#include "numeric/numeric_circuit_matrices.h"

namespace tarvik {

TEST(CircuitTables, HeadersOnlyForAnEmptyCircuit) {
  // The counts start with buses, branches and HVDC links; the fifth is generators and the sixth
  // batteries. The last argument is the power base.
  const NumericCircuit nc(0, 0, 0, 0, 0, 0, 0, 100.0);
  // The header is itself row 0, so an empty circuit gives one row and the data rows start at 1.
  EXPECT_EQ(nc.getBranchInfoTable().rowCount(), 1u);
  EXPECT_EQ(nc.getBusInfoTable().rowCount(), 1u);
  EXPECT_EQ(nc.getBusInfoTable().row(0),
            (std::vector<std::string>{"i", "Name", "Type", "Active", "P", "Q", "IP", "IQ", "YP", "YQ", "Vm", "Va"}));
}

TEST(CircuitTables, RowsShowTheBlocks) {
  NumericCircuit nc(2, 1, 0, 0, 1, 0, 0, 100.0);
  nc.bus_data.names = {"a", "b"};
  nc.bus_data.types = {BusType::VD, BusType::PQ};
  // A voltage of 0 + 1j has magnitude 1 and angle pi / 2, printed below as 1.000000 and 1.570796,
  // in radians.
  nc.bus_data.v0[1] = {0.0, 1.0};
  nc.generator_data.setConnectivityValue(1, 0, 1);
  // The table shows power on the base: 50 / 100 = 0.5 in the P column of bus 1, which is table row
  // 2.
  nc.generator_data.setPAt(0, 50.0);
  nc.branch_data.names[0] = "line";
  nc.branch_data.device_types[0] = DeviceType::DeviceTypeAcLine;
  nc.branch_data.rates[0] = 100.0;
  // The branch runs from bus 1 to bus 0, so the from and to columns read 1 and 0 and a swap would
  // be noticed.
  nc.branch_data.setCfValue(0, 1, 1);
  nc.branch_data.setCtValue(0, 0, 1);

  const Table branches = nc.getBranchInfoTable();
  ASSERT_EQ(branches.rowCount(), 2u);
  const std::vector<std::string>& row = branches.row(1);
  EXPECT_EQ(row[2], "line");
  EXPECT_EQ(row[5], "1");
  EXPECT_EQ(row[6], "0");
  EXPECT_EQ(row[7], "100.000000");
  EXPECT_EQ(row[15], "1.000000");

  const Table buses = nc.getBusInfoTable();
  EXPECT_EQ(buses.row(1)[2], "VD");
  EXPECT_EQ(buses.row(2)[4], "0.500000");
  EXPECT_EQ(buses.row(2)[10], "1.000000");
  EXPECT_EQ(buses.row(2)[11], "1.570796");

  // A value outside the enumeration has no name to print, so building the table throws. The two
  // tables use different exception types: out_of_range for a device type, runtime_error for a bus
  // type.
  nc.branch_data.device_types[0] = static_cast<DeviceType>(42);
  EXPECT_THROW(nc.getBranchInfoTable(), std::out_of_range);
  nc.bus_data.types[0] = static_cast<BusType>(9);
  EXPECT_THROW(nc.getBusInfoTable(), std::runtime_error);
}

TEST(CircuitTables, OnlyTheHeaderIsUnderlined) {
  NumericCircuit nc(3, 0, 0, 0, 0, 0, 0, 100.0);
  const std::string text = nc.getBusInfoTable().str();
  std::istringstream lines(text);
  std::string line;
  int rules = 0;
  while (std::getline(lines, line))
    if (!line.empty() && line[0] == '+') ++rules;
  EXPECT_EQ(rules, 3);  // above the header, under it, and below the last row
}

TEST(CircuitQueries, GenerationAndInstalledPowerPerBus) {
  NumericCircuit nc(3, 0, 0, 0, 2, 1, 0, 100.0);
  nc.generator_data.setConnectivityValue(0, 0, 1);
  nc.generator_data.setPAt(0, 30.0);
  nc.generator_data.installed_power[0] = 40.0;
  nc.generator_data.setConnectivityValue(2, 1, 1);
  nc.generator_data.setPAt(1, 70.0);
  nc.generator_data.installed_power[1] = 80.0;
  nc.generator_data.active[1] = 0;  // counted all the same
  nc.battery_data.setConnectivityValue(2, 0, 1);
  nc.battery_data.installed_power[0] = 5.0;
  nc.battery_data.setPAt(0, 1000.0);  // not generation
  EXPECT_DOUBLE_EQ(nc.getTotalGeneration(), 100.0);
  // The argument is the divisor: 30 / 100 at bus 0 and 70 / 100 at bus 2. The inactive unit is
  // included.
  EXPECT_TRUE(arma::approx_equal(nc.getGenerationPerBus(100.0), arma::vec({0.3, 0.0, 0.7}), "absdiff", 1e-15));
  // Installed power stays in its own unit and does include the battery: 80 + 5 = 85 at bus 2.
  EXPECT_TRUE(arma::approx_equal(nc.getInstalledPowerPerBus(), arma::vec({40.0, 0.0, 85.0}), "absdiff", 1e-15));
}

TEST(CircuitQueries, ElementsBetweenTwoBusSetsOrTwoAreaSets) {
  // Branches 0: 1 -> 5, 1: 5 -> 2, 2: 1 -> 2; HVDC link 0: 2 -> 5.
  NumericCircuit nc(6, 3, 1, 0, 0, 0, 0, 100.0);
  const arma::uword ends[3][2] = {{1, 5}, {5, 2}, {1, 2}};
  for (arma::uword k = 0; k < 3; ++k) {
    nc.branch_data.setCfValue(k, ends[k][0], 1);
    nc.branch_data.setCtValue(k, ends[k][1], 1);
  }
  nc.branch_data.active[1] = 0;  // listed all the same
  nc.hvdc_data.F[0] = 2;
  nc.hvdc_data.T[0] = 5;
  // Each entry pairs a sign with a branch index: +1 if the branch runs from the first set to the
  // second, -1 if it runs the other way. Branch 2 has both ends in the first set and is left out.
  const CrossingElements expected = {{1.0, 0}, {-1.0, 1}};
  EXPECT_EQ(nc.getInterAreaBranches({2, 1}, {5}), expected);
  EXPECT_EQ(nc.getInterAreaHvdcLines({1, 2}, {5}), (CrossingElements{{1.0, 0}}));
  // Swapping the two sets flips the sign and leaves the index as it was.
  EXPECT_EQ(nc.getInterAreaHvdcLines({5}, {1, 2}), (CrossingElements{{-1.0, 0}}));

  // Area 7 holds buses 1 and 2 and area 3 holds bus 5, the same sets as above, so the area queries
  // must return the same elements.
  nc.bus_data.area_indices = {0, 7, 7, 0, 0, 3};
  EXPECT_EQ(nc.getExchangeBranches({7}, {3}), expected);
  EXPECT_EQ(nc.getExchangeHvdcLines({3}, {7}), (CrossingElements{{-1.0, 0}}));
  // Buses 0, 3 and 4 of area 0 have no branches, so nothing crosses.
  EXPECT_TRUE(nc.getExchangeBranches({0}, {3}).empty());
}

TEST(CircuitQueries, MatricesBundleChoosesASlackWithoutChangingTheCircuit) {
  NumericCircuit nc(2, 1, 0, 0, 1, 0, 0, 100.0);
  // No bus is marked as slack. The bundle must pick the PV bus, index 1, while the circuit keeps
  // its own types, as the check further down confirms.
  nc.bus_data.types = {BusType::PQ, BusType::PV};
  nc.generator_data.setConnectivityValue(1, 0, 1);
  nc.generator_data.setPAt(0, 40.0);
  nc.branch_data.setCfValue(0, 0, 1);
  nc.branch_data.setCtValue(0, 1, 1);
  nc.branch_data.x[0] = 0.5;
  const NumericCircuitMatrices m = nc.getMatrices();
  EXPECT_EQ(m.indices.vd.n_elem, 1u);
  EXPECT_EQ(m.indices.vd[0], 1u);
  EXPECT_EQ(nc.bus_data.types[1], BusType::PV);
  // The generator's 40 on the base of 100 gives 0.4.
  EXPECT_NEAR(m.injections.S0[1].real(), 0.4, 1e-15);
  // A reactance of 0.5 alone has the admittance 1 / 0.5j = -2j, which is the whole diagonal entry
  // of bus 0.
  EXPECT_NEAR(arma::cx_mat(m.admittances.Ybus)(0, 0).imag(), -2.0, 1e-12);
  EXPECT_EQ(m.connectivity.Cf.n_nonzero, 1u);
  EXPECT_EQ(m.bus_original_indices.n_elem, 2u);
  EXPECT_EQ(m.branch_original_indices.n_elem, 1u);
  EXPECT_EQ(nc.findBus(1), std::optional<uint64_t>(1));
  // A bus that does not exist gives an empty optional, not an exception.
  EXPECT_EQ(nc.findBus(5), std::nullopt);
}

}  // namespace tarvik
