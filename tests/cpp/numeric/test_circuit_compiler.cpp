/*
 * Checks how a circuit model becomes numeric circuits and how those split into islands. Tests
 * build a small grid from nodes, branches and injections, compile it for one step or a range of
 * steps, then read the resulting data blocks or the text of the error thrown. Rows in the blocks
 * follow a fixed order of device families and not the order of adding, so many checks compare
 * positions and uuids. The later tests cover time ranges, devices that cannot be compiled, the key
 * index and values outside their range.
 */
#include <gtest/gtest.h>

#include <complex>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "model/ac_dc_converter.h"
#include "model/area.h"
#include "model/battery.h"
#include "model/capacitor_bank.h"
#include "model/dc_line.h"
#include "model/external_grid.h"
#include "model/hvdc_line.h"
#include "model/power_electronics_injection.h"
#include "model/series_reactance.h"
#include "model/transformer_2w_phase_shifter.h"
#include "model/transformer_3w.h"
#include "model/zone.h"
#include "model_fixtures.h"
#include "numeric/circuit_compiler.h"

namespace tarvik {

namespace {

using testing::makeBranch;
using testing::makeInjection;
using testing::makeNode;

// Armadillo compares vectors entry by entry, while the test macros need a single yes or no; a
// std::vector gives that and prints well on failure.
std::vector<arma::uword> list(const arma::uvec& v) { return {v.begin(), v.end()}; }

double maxEntryDifference(const arma::sp_cx_mat& a, const arma::sp_cx_mat& b) {
  // Subtracting matrices of different shape would make Armadillo throw, so a mismatch returns a
  // number so large that every tolerance check fails instead.
  if (a.n_rows != b.n_rows || a.n_cols != b.n_cols) return 1e300;
  return arma::abs(arma::cx_mat(a) - arma::cx_mat(b)).max();
}

// Returns the message of the exception f throws, or an empty string when it throws none. The
// exception type is lost, so tests that care about the type check it separately with EXPECT_THROW.
std::string errorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

// Two buses joined by a line, a third bus with nothing, over `steps` time steps.
HybridCircuit threeBuses(uint64_t steps = 3) {
  // The devices below are built with the same number of steps as the grid, because a device with
  // too few steps is refused at compilation.
  HybridCircuit grid("", "three", steps, 100.0, 50.0);
  auto a = makeNode(grid, "a");
  auto b = makeNode(grid, "b");
  makeNode(grid, "c");
  grid.addAcLine(makeBranch<AcLine>(steps, a, b));
  return grid;
}

}  // namespace

TEST(CircuitCompiler, Ieee14AdmittancesClassificationAndInjections) {
  const testing::TestGrid reference = testing::ieee14();
  const HybridCircuit grid = testing::ieee14Model();
  NumericCircuit nc = compileAt(grid, 0);
  const std::vector<NumericCircuit> islands = nc.splitIntoIslands();
  ASSERT_EQ(islands.size(), 1u);
  NumericCircuit island = islands[0];
  const AdmittanceMatrices Y = island.getAdmittances(island.getConnectivity());
  EXPECT_LT(maxEntryDifference(Y.Ybus, reference.admittances.Ybus), 1e-12);
  // The branch block holds the lines first, then the transformers, each in case order.
  std::vector<arma::uword> order;
  // Two passes over the reference branches: the first collects those with a ratio of zero, which
  // are lines, the second the rest, which are transformers. Entry k of order is then the reference
  // row that belongs to row k of the compiled block, and Yf and Yt can be compared row by row.
  // Ybus needs no such step, since its rows are buses.
  for (int transformers = 0; transformers < 2; ++transformers)
    for (arma::uword k = 0; k < reference.nbr(); ++k)
      if ((reference.branches[k].ratio != 0.0) == (transformers == 1)) order.push_back(k);
  const arma::uvec rows(order);
  EXPECT_LT(arma::abs(arma::cx_mat(Y.Yf) - arma::cx_mat(reference.admittances.Yf).rows(rows)).max(), 1e-12);
  EXPECT_LT(arma::abs(arma::cx_mat(Y.Yt) - arma::cx_mat(reference.admittances.Yt).rows(rows)).max(), 1e-12);
  const Injections injections = island.getInjections();
  EXPECT_LT(arma::abs(injections.S0 - reference.Sbus).max(), 1e-12);
  // The bus classification is taken from the island together with its injections, so S0 must be
  // computed first.
  const SimulationIndices indices = island.getSimulationIndices(injections.S0);
  EXPECT_EQ(list(indices.vd), list(reference.vd));
  EXPECT_EQ(list(indices.pv), list(reference.pv));
  EXPECT_EQ(list(indices.pq), list(reference.pq));
  // The units set the voltages of their buses.
  EXPECT_DOUBLE_EQ(island.bus_data.v0[0].real(), 1.06);
  EXPECT_DOUBLE_EQ(island.bus_data.v0[7].real(), 1.09);
  EXPECT_DOUBLE_EQ(island.bus_data.v0[3].real(), 1.0);
}

TEST(CircuitCompiler, TwoDisconnectedPartsGiveTwoIslandsWithTheirPositions) {
  // Buses 0..4: part A = {0, 2, 4} joined by lines 0 (0-2) and 2 (4-2); part B = {1, 3} by line 1.
  HybridCircuit grid("", "two parts", 1, 100.0, 50.0);
  std::vector<std::shared_ptr<CalculationNode>> n;
  for (int i = 0; i < 5; ++i) n.push_back(makeNode(grid, "n" + std::to_string(i)));
  n[0]->setSlack(true);
  n[1]->setSlack(true);
  const int ends[3][2] = {{0, 2}, {1, 3}, {4, 2}};
  for (const auto& e : ends) {
    auto line = makeBranch<AcLine>(1, n[e[0]], n[e[1]]);
    line->setX(0.1);
    grid.addAcLine(line);
  }
  auto load = makeInjection<Load>(1, n[3]);
  load->setAllP(20.0);
  grid.addLoad(load);
  const std::vector<NumericCircuit> islands = compileAt(grid, 0).splitIntoIslands();
  ASSERT_EQ(islands.size(), 2u);
  // An island renumbers its buses from zero, and original_indices leads from the new position back
  // to the row in the whole circuit. Position 1 of the second island, for example, is bus 3.
  EXPECT_EQ(list(islands[0].bus_data.original_indices), (std::vector<arma::uword>{0, 2, 4}));
  EXPECT_EQ(list(islands[0].branch_data.original_indices), (std::vector<arma::uword>{0, 2}));
  EXPECT_EQ(list(islands[1].bus_data.original_indices), (std::vector<arma::uword>{1, 3}));
  EXPECT_EQ(list(islands[1].branch_data.original_indices), (std::vector<arma::uword>{1}));
  EXPECT_EQ(islands[0].getLoadCount(), 0u);
  ASSERT_EQ(islands[1].getLoadCount(), 1u);
  // The load on bus 3 is found at position 1 of its island. With the base of 100, its 20 becomes
  // 0.2, and consumption enters negated.
  EXPECT_NEAR(islands[1].getInjections().S0[1].real(), -0.2, 1e-15);
}

TEST(CircuitCompiler, OneModelCompiledOnEightThreadsAtOnce) {
  const HybridCircuit grid = testing::ieee14Model(16);
  // The three maps are built once, before the threads start, and are then passed to every
  // compileTimeStep call, so the workers share them along with the const grid.
  const BusIndexMap buses = buildBusIndexMap(grid);
  const UuidIndexMap areas = buildUuidIndexMap(grid.getAreas());
  const UuidIndexMap zones = buildUuidIndexMap(grid.getZones());
  const NumericCircuit serial = compileTimeStep(grid, 0, buses, areas, zones);
  const AdmittanceMatrices expected = serial.getAdmittances(serial.getConnectivity());
  // The outer vector gets its full size before any thread starts. Each worker appends only to its
  // own inner vector, so no lock is needed; growing the outer vector from the workers would be a
  // data race.
  std::vector<std::vector<NumericCircuit>> results(8);
  std::vector<std::thread> workers;
  // The worker number is captured by value because the loop changes w while the threads run; the
  // rest is captured by reference and outlives them, since they are joined in this scope.
  for (int w = 0; w < 8; ++w)
    workers.emplace_back([&, w] {
      for (uint64_t t = 0; t < 16; ++t) results[w].push_back(compileTimeStep(grid, t, buses, areas, zones));
    });
  // The results may be read only after every worker has been joined.
  for (std::thread& worker : workers) worker.join();
  for (const auto& circuits : results) {
    ASSERT_EQ(circuits.size(), 16u);
    for (const NumericCircuit& nc : circuits) {
      const AdmittanceMatrices Y = nc.getAdmittances(nc.getConnectivity());
      // The difference must be exactly zero, with no tolerance: the same model data has to give
      // the same bits on every thread and at every step, and all 16 steps are compared with the
      // serial result for step 0.
      EXPECT_EQ(maxEntryDifference(Y.Ybus, expected.Ybus), 0.0);
      EXPECT_TRUE(arma::all(nc.bus_data.v0 == serial.bus_data.v0));
      EXPECT_EQ(nc.bus_data.types, serial.bus_data.types);
      EXPECT_TRUE(arma::all(nc.generator_data.P == serial.generator_data.P));
      EXPECT_EQ(nc.branch_data.uuids, serial.branch_data.uuids);
    }
  }
}

TEST(CircuitCompiler, BranchFamiliesInTheirFixedOrder) {
  HybridCircuit grid("", "families", 1, 100.0, 50.0);
  auto a = makeNode(grid, "a");
  auto b = makeNode(grid, "b");
  // Added in reverse of the block order.
  auto converter = makeBranch<AcDcConverter>(1, a, b);
  // With the base of 100, the set points 50 and -20 are expected as 0.5 and -0.2 further down,
  // while the rating of 70 stays as it is.
  converter->setAllPdcSet(50.0);
  converter->setAllQacSet(-20.0);
  converter->setAllRates(70.0);
  converter->setAllControlMode(BranchControlModes::ConverterPdcQac);
  grid.addAcDcConverter(converter);
  auto reactance = makeBranch<SeriesReactance>(1, a, b);
  reactance->setX(0.3);
  grid.addSeriesReactance(reactance);
  auto shifter = makeBranch<Transformer2WPhaseShifter>(1, a, b);
  shifter->setAllTapPhase(0.2);
  // The 30 given here is expected as 0.3, but the phase of 0.2 set above passes through unscaled.
  shifter->setAllPfset(30.0);
  grid.addTransformersPhaseShifter(shifter);
  auto dc = makeBranch<DcLine>(1, a, b);
  dc->setAllR(0.05);
  grid.addDcLine(dc);
  auto line = makeBranch<AcLine>(1, a, b);
  line->setX(0.2);
  line->setB(0.01);
  grid.addAcLine(line);

  const NumericCircuit nc = compileAt(grid, 0);
  const BranchData& br = nc.branch_data;
  ASSERT_EQ(br.nelm, 5u);
  // The lists are compared as a whole, so a new branch family or a changed order shows up here
  // first. The row numbers used in the checks below depend on this order: 0 line, 1 DC line, 2
  // phase shifter, 3 reactance, 4 converter.
  EXPECT_EQ(br.device_types, (std::vector<DeviceType>{DeviceType::DeviceTypeAcLine, DeviceType::DeviceTypeDcLine,
                                                      DeviceType::DeviceTypeTransformer2WPhaseShifter, DeviceType::DeviceTypeSeriesReactance,
                                                      DeviceType::DeviceTypeAcDcConverter}));
  EXPECT_EQ(br.uuids[0], line->getUuid());
  EXPECT_DOUBLE_EQ(br.b[0], 0.01);
  // DC line: resistance only, mono-phase ends.
  EXPECT_DOUBLE_EQ(br.r[1], 0.05);
  EXPECT_EQ(br.x[1] + br.g[1] + br.b[1] + br.x0[1] + br.x2[1], 0.0);
  EXPECT_EQ(br.connection_from[1], PhasesConnection::MonoPhase);
  EXPECT_EQ(br.connection_to[1], PhasesConnection::MonoPhase);
  EXPECT_DOUBLE_EQ(br.tap_module[1], 1.0);
  // Phase shifter: standard module limits, phase and set point per unit.
  EXPECT_DOUBLE_EQ(br.tap_module_min[2], 0.9);
  EXPECT_DOUBLE_EQ(br.tap_module_max[2], 1.1);
  EXPECT_DOUBLE_EQ(br.tap_angle[2], 0.2);
  EXPECT_DOUBLE_EQ(br.Pfset[2], 0.3);
  EXPECT_DOUBLE_EQ(br.x[3], 0.3);
  EXPECT_EQ(br.g[3] + br.b[3], 0.0);
  // Converter: set points per unit, rating in MW, DC side mono-phase.
  EXPECT_DOUBLE_EQ(br.Pfset[4], 0.5);
  EXPECT_DOUBLE_EQ(br.Qtset[4], -0.2);
  EXPECT_DOUBLE_EQ(br.rates[4], 70.0);
  EXPECT_EQ(br.control_modes[4], BranchControlModes::ConverterPdcQac);
  EXPECT_EQ(br.connection_from[4], PhasesConnection::MonoPhase);
  // Incidence in compressed-column form with F and T.
  EXPECT_EQ(list(br.getF()), (std::vector<arma::uword>(5, 0)));
  EXPECT_EQ(list(br.getT()), (std::vector<arma::uword>(5, 1)));
  EXPECT_EQ(br.getCf().n_nonzero, 5u);
  // Rows are branches and columns are buses. No branch ends at bus 0, so the largest entry of that
  // column is 0; all end at bus 1, so the smallest entry of the other is 1.
  EXPECT_EQ(arma::umat(br.getCt()).col(0).max(), 0u);
  EXPECT_EQ(arma::umat(br.getCt()).col(1).min(), 1u);
}

TEST(CircuitCompiler, ThreeWindingTransformerWindingsAndItsStarPoint) {
  HybridCircuit grid("", "3w", 1, 100.0, 50.0);
  auto n1 = makeNode(grid, "n1", 220.0);
  auto n2 = makeNode(grid, "n2", 110.0);
  auto n3 = makeNode(grid, "n3", 20.0);
  auto line = makeBranch<AcLine>(1, n1, n2);
  line->setX(0.1);
  grid.addAcLine(line);
  auto transformer = std::make_shared<Transformer3W>(1);
  transformer->setCalcNode1(BranchDevice::NodeProfile(1, n1));
  transformer->setCalcNode2(BranchDevice::NodeProfile(1, n2));
  transformer->setCalcNode3(BranchDevice::NodeProfile(1, n3));
  // Winding 2 asks for a control mode of its own, yet all three compiled windings are expected to
  // be Fixed below.
  transformer->getWinding2()->setAllControlMode(BranchControlModes::BranchVt);
  // Passing true also brings the star point into the grid's calculation nodes; the second half of
  // the test passes false and gets an error.
  grid.addTransformers3w(transformer, true);
  const NumericCircuit nc = compileAt(grid, 0);
  // Three nodes plus the star point make four buses, and one line plus three windings make four
  // branches. The star point comes after the nodes added earlier, at index 3.
  ASSERT_EQ(nc.getBusCount(), 4u);
  ASSERT_EQ(nc.getBranchCount(), 4u);
  for (arma::uword i = 1; i < 4; ++i) {
    EXPECT_EQ(nc.branch_data.device_types[i], DeviceType::DeviceTypeTransformer2WFull);
    EXPECT_EQ(nc.branch_data.getF()[i], 3u);  // the star point
    EXPECT_EQ(nc.branch_data.control_modes[i], BranchControlModes::Fixed);
  }
  // The windings follow the line in the order 1, 2, 3, so branch 3 is the third winding and ends
  // at n3, bus 2.
  EXPECT_EQ(nc.branch_data.getT()[3], 2u);
  EXPECT_EQ(nc.splitIntoIslands().size(), 1u);

  // Without its star point the transformer cannot be compiled, and the error names it.
  HybridCircuit partial("", "3w", 1, 100.0, 50.0);
  auto m1 = makeNode(partial, "m1");
  auto other = std::make_shared<Transformer3W>(1);
  // One bus can serve all three windings here, as compilation stops at the missing star point.
  other->setCalcNode1(BranchDevice::NodeProfile(1, m1));
  other->setCalcNode2(BranchDevice::NodeProfile(1, m1));
  other->setCalcNode3(BranchDevice::NodeProfile(1, m1));
  partial.addTransformers3w(other, false);
  const std::string error = errorOf([&] { compileAt(partial, 0); });
  EXPECT_EQ(error, "Three-winding transformer " + other->getUuid() + " has no star point among the calculation nodes");
}

TEST(CircuitCompiler, InjectionsTheirOrdersAndTheirBuses) {
  HybridCircuit grid("", "injections", 2, 100.0, 50.0);
  auto a = makeNode(grid, "a");
  auto b = makeNode(grid, "b");
  auto slack = makeNode(grid, "slack");
  slack->setSlack(true);
  // These three are added in the reverse of the order expected in the load block, which is loads,
  // external grids, then power electronics injections.
  auto pei = makeInjection<PowerElectronicsInjection>(2, a);
  auto external = makeInjection<ExternalGrid>(2, a);
  auto load = makeInjection<Load>(2, b);
  load->setAllCost1(3.0);
  pei->setAllCost1(4.0);
  grid.addPowerElectronicsInjection(pei);
  grid.addExternalGrid(external);
  grid.addLoad(load);
  auto bank = makeInjection<CapacitorBank>(2, a);
  bank->setBInit(10.0);
  bank->setAllAdmittanceIncrements(5.0);
  auto capacitor = makeInjection<Capacitor>(2, b);
  grid.addCapacitorBank(bank);
  grid.addCapacitor(capacitor);
  auto battery = makeInjection<Battery>(2, b);
  battery->setNominalEnergy(100.0);
  battery->setSocMax(0.9);
  battery->setSocMin(0.1);
  battery->setChargeEfficiency(0.95);
  battery->setDischargeEfficiency(0.8);
  grid.addBattery(battery);
  auto on_slack = makeInjection<Generator>(2, slack);
  on_slack->setAllVset(1.03);
  on_slack->setAllControllable(1);
  // This unit has a set point and is marked controllable, so being inactive is the only thing that
  // keeps it from turning its bus into a PV bus at 1.1.
  auto inactive = makeInjection<Generator>(2, a);
  inactive->setNominalPower(25.0);
  inactive->setAllActive(0);
  inactive->setAllControllable(1);
  inactive->setAllVset(1.1);
  grid.addGenerator(on_slack);
  grid.addGenerator(inactive);
  auto link = makeBranch<HvdcLine>(2, slack, b);
  grid.addHvdcLine(link);

  // Compiles the second of the two steps; the profiles were set with the setAll calls, so both
  // steps hold the same values.
  const NumericCircuit nc = compileAt(grid, 1);
  EXPECT_EQ(nc.load_data.uuids, (std::vector<std::string>{load->getUuid(), external->getUuid(), pei->getUuid()}));
  // The load's cost of 3 reaches the block, while the 4 set on the power electronics injection
  // does not: its row holds 0.
  EXPECT_EQ(list(arma::conv_to<arma::uvec>::from(nc.load_data.cost)), (std::vector<arma::uword>{3, 0, 0}));
  // Entries are bus rows: the load is on b, row 1, and the other two are on a, row 0.
  EXPECT_EQ(list(nc.load_data.get_calc_node_indices()), (std::vector<arma::uword>{1, 0, 0}));
  // Capacitors come before capacitor banks, although the bank was added first. The checks of row 1
  // below therefore concern the bank.
  EXPECT_EQ(nc.shunt_data.uuids, (std::vector<std::string>{capacitor->getUuid(), bank->getUuid()}));
  // The initial 10 plus the increment of 5 gives 15, held in the imaginary part.
  EXPECT_EQ(nc.shunt_data.S[1], std::complex<double>(0.0, 15.0));
  // The test sets no susceptance limits on the bank, so -9999 and 9999 are what the compiled block
  // holds without them.
  EXPECT_EQ(nc.shunt_data.Bmin[1], -9999.0);
  EXPECT_EQ(nc.shunt_data.Bmax[1], 9999.0);
  // The energy limits are state-of-charge limits times nominal energy: 0.9 * 100 = 90 and 0.1 *
  // 100 = 10.
  EXPECT_DOUBLE_EQ(nc.battery_data.Emax[0], 90.0);
  EXPECT_DOUBLE_EQ(nc.battery_data.Emin[0], 10.0);
  EXPECT_DOUBLE_EQ(nc.battery_data.charge_efficiency[0], 0.95);
  // The discharge efficiency ends up in the field called efficiency, next to charge_efficiency.
  EXPECT_DOUBLE_EQ(nc.battery_data.efficiency[0], 0.8);
  // The inactive generator adds its nominal power but controls nothing.
  EXPECT_DOUBLE_EQ(nc.bus_data.installed_power[0], 25.0);
  EXPECT_EQ(nc.bus_data.types[0], BusType::PQ);
  EXPECT_EQ(nc.bus_data.v0[0], std::complex<double>(1.0, 0.0));
  // The generator on the slack sets its voltage; the active HVDC link makes its other end PV and
  // leaves the slack the slack.
  EXPECT_DOUBLE_EQ(nc.bus_data.v0[2].real(), 1.03);
  EXPECT_EQ(nc.bus_data.types[2], BusType::VD);
  EXPECT_EQ(nc.bus_data.types[1], BusType::PV);
  // The link's ends are stored as bus rows: the slack was added third and b second.
  EXPECT_EQ(nc.hvdc_data.F[0], 2u);
  EXPECT_EQ(nc.hvdc_data.T[0], 1u);
  EXPECT_EQ(nc.hvdc_data.Cf.n_nonzero, 1u);
}

TEST(CircuitCompiler, HvdcTerminalsHoldTheirVoltageButNeverTakeTheSlack) {
  // The slack flag applies to the from bus only; from and to are the bus types expected after
  // compilation.
  struct Case {
    const char* what;
    bool from_slack;
    uint64_t active;
    BusType from, to;
  };
  const Case cases[] = {
      {"active link between load buses", false, 1, BusType::PV, BusType::PV},
      {"active link at the slack", true, 1, BusType::VD, BusType::PV},
      {"inactive link", false, 0, BusType::PQ, BusType::PQ},
      {"inactive link at the slack", true, 0, BusType::VD, BusType::PQ},
  };
  for (const Case& c : cases) {
    // Each case gets a grid of its own, so a bus type set by one link cannot carry over to the
    // next.
    HybridCircuit grid("", "hvdc", 1, 100.0, 50.0);
    auto from = makeNode(grid, "from");
    auto to = makeNode(grid, "to");
    from->setSlack(c.from_slack);
    auto link = makeBranch<HvdcLine>(1, from, to);
    link->setAllActive(c.active);
    grid.addHvdcLine(link);
    const NumericCircuit nc = compileAt(grid, 0);
    EXPECT_EQ(nc.bus_data.types, (std::vector<BusType>{c.from, c.to})) << c.what;
  }
}

TEST(CircuitCompiler, ConflictingVoltageSetPoints) {
  struct Case {
    double first, second, v0;
    bool warned;
  };
  // In the first case 1.02 is taken, and the differing 1.05 is skipped with a warning. In the
  // second, the first set point equals the 1.0 a bus starts with, so the bus still counts as unset
  // and 1.05 is taken without one. The order in which generators are added therefore matters.
  for (const Case& c : {Case{1.02, 1.05, 1.02, true}, Case{1.0, 1.05, 1.05, false}}) {
    HybridCircuit grid("", "set points", 1, 100.0, 50.0);
    auto bus = makeNode(grid, "shared");
    for (double vset : {c.first, c.second}) {
      auto g = makeInjection<Generator>(1, bus);
      g->setAllVset(vset);
      g->setAllControllable(1);
      grid.addGenerator(g);
    }
    ::testing::internal::CaptureStdout();
    const NumericCircuit nc = compileAt(grid, 0);
    // Ending the capture before the first check lets a failure message reach the console.
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_DOUBLE_EQ(nc.bus_data.v0[0].real(), c.v0);
    EXPECT_EQ(nc.bus_data.types[0], BusType::PV);
    // The skipped set point is logged, not printed.
    EXPECT_EQ(out, "");
    EXPECT_EQ(nc.logger.lines.empty(), !c.warned);
    if (c.warned) {
      ASSERT_EQ(nc.logger.lines.size(), 1u);
      // A search with rfind from position 0 can match only at the start, so this compares the
      // beginning of the line and leaves the device text after it open.
      EXPECT_EQ(nc.logger.lines[0].rfind("There is a conflicting voltage set-point at the bus shared: the set-point 1.05 of ", 0),
                0u);
    }
  }
}

TEST(CircuitCompiler, BusesAreasAndZones) {
  HybridCircuit grid = threeBuses(1);
  auto area = std::make_shared<Area>(1);
  // This area is given to a node but never added to the grid, so it has no row to point at.
  auto stranger = std::make_shared<Area>(1);
  grid.addArea(area);
  grid.getCalculationNodes()[0]->setArea(area);
  grid.getCalculationNodes()[1]->setArea(stranger);
  grid.getCalculationNodes()[2]->setAllActive(0);
  const NumericCircuit nc = compileAt(grid, 0);
  EXPECT_EQ(nc.bus_data.area_indices[0], 0u);
  // An index with all bits set stands for no row. It is used for an area the grid does not hold
  // and also, below, for a bus with no zone.
  EXPECT_EQ(nc.bus_data.area_indices[1], ~uint64_t(0));
  EXPECT_EQ(nc.bus_data.zone_indices[0], ~uint64_t(0));
  EXPECT_EQ(nc.bus_data.active[2], 0u);
  EXPECT_EQ(nc.bus_data.names[1], "b");
}

TEST(CircuitCompiler, TimeRanges) {
  const HybridCircuit grid = threeBuses(5);
  // The second bound is exclusive, except that equal bounds mean up to the end: the default gives
  // all 5 steps, (2, 2) gives steps 2, 3 and 4, and (5, 5) starts at the end and gives none.
  EXPECT_EQ(compile(grid).size(), 5u);
  EXPECT_EQ(compile(grid, 2, 2).size(), 3u);
  EXPECT_TRUE(compile(grid, 5, 5).empty());
  const std::string order = "The initial time step is greater than the final time step :(";
  EXPECT_EQ(errorOf([&] { compile(grid, 3, 1); }), order);
  // Equal bounds past the end fail as well: the range would run from 6 to the end at 5, so it
  // counts as reversed, not as out of range.
  EXPECT_EQ(errorOf([&] { compile(grid, 6, 6); }), order);
  EXPECT_THROW(compile(grid, 0, 6), std::out_of_range);
  EXPECT_THROW(compileAt(grid, 5), std::out_of_range);
  // The message names the step asked for, not the step count, and the valid steps.
  const std::string valid = " is out of range for a circuit of 5 time steps (valid steps are 0 to 4)";
  EXPECT_EQ(errorOf([&] { compileAt(grid, 5); }), "Time step 5" + valid);
  EXPECT_EQ(errorOf([&] { compileAt(grid, 9); }), "Time step 9" + valid);
  // As t1 is exclusive, the step reported is t1 - 1: 6 asks for step 5 and 9 for step 8.
  EXPECT_EQ(errorOf([&] { compile(grid, 0, 6); }), "Time step 5 (t1 = 6)" + valid);
  EXPECT_EQ(errorOf([&] { compile(grid, 2, 9); }), "Time step 8 (t1 = 9)" + valid);
  EXPECT_EQ(compileAt(grid, 4).getBusCount(), 3u);

  const HybridCircuit empty("", "empty", 1, 100.0, 50.0);
  const NumericCircuit nothing = compileAt(empty, 0);
  // The counts are unsigned, so their sum is zero only if each of them is zero. A grid without
  // devices compiles without an error.
  EXPECT_EQ(nothing.getBusCount() + nothing.getBranchCount() + nothing.getLoadCount() + nothing.getShuntCount(), 0u);
}

TEST(CircuitCompiler, ADeviceOfFewerStepsIsRefusedBeforeAnyRead) {
  HybridCircuit grid = threeBuses(4);
  auto load = makeInjection<Load>(4, grid.getCalculationNodes()[0]);
  grid.addLoad(load);
  // The load is shortened after it was added, and the grid sees it because both hold the same
  // object. The grid itself keeps its 4 steps, so only the check of each device can notice the
  // mismatch.
  load->resize(2);
  const std::string error = errorOf([&] { compile(grid, 0, 4); });
  EXPECT_NE(error.find("Load " + load->getUuid()), std::string::npos) << error;
  EXPECT_NE(error.find("2 time steps"), std::string::npos) << error;
  // Steps 0 and 1 exist in the load, so this range compiles: the check is against the steps asked
  // for, not against the length of the grid.
  EXPECT_NO_THROW(compile(grid, 0, 2));
}

TEST(CircuitCompiler, UnconnectedDevicesAndUnknownNodes) {
  HybridCircuit grid = threeBuses(1);
  auto line = std::make_shared<AcLine>(1);
  // Only the from end is connected, which is enough for the line to be refused.
  line->setAllCalcNodeFrom(grid.getCalculationNodes()[0]);
  grid.addAcLine(line);
  EXPECT_EQ(errorOf([&] { compileAt(grid, 0); }), "AC Line " + line->getUuid() + " is not bus-branch ready :(");

  HybridCircuit loose = threeBuses(1);
  // The generator has a node, but that node was never added to the grid. This is a different error
  // from having no node at all, which the last part checks.
  auto elsewhere = std::make_shared<CalculationNode>(1);
  auto stray = makeInjection<Generator>(1, elsewhere);
  loose.addGenerator(stray);
  EXPECT_EQ(errorOf([&] { compileAt(loose, 0); }),
            "Generator  (" + stray->getUuid() + "): calc_node  (" + elsewhere->getUuid() +
                ") is not a calculation node of the grid; add it with addCalculationNode");
  // errorOf returns text only, so the exception type is checked by a second call.
  EXPECT_THROW(compileAt(loose, 0), std::out_of_range);
  auto unconnected = std::make_shared<Generator>(1);
  HybridCircuit bare = threeBuses(1);
  bare.addGenerator(unconnected);
  EXPECT_EQ(errorOf([&] { compileAt(bare, 0); }), "Generator " + unconnected->getUuid() + " is not bus-branch ready :(");
}

}  // namespace tarvik

namespace tarvik {
namespace {

// The bus row table: first rows win, absent keys are not found (also before any key was added),
// and keys beyond the reserved room are still placed and found.
TEST(FlatIndexTest, KeepsFirstRowsAndGrowsPastItsReservation) {
  FlatIndex<std::string_view, std::hash<std::string_view>> index;
  EXPECT_EQ(index.find("a"), nullptr);

  // Room for 2 keys is far less than the 1000 that follow, so the index has to grow while it is
  // being filled.
  index.reserve(2);
  // A string_view does not own its text, so the strings are built in full and then left unchanged
  // while the index works with them.
  const std::vector<std::string> keys = [] {
    std::vector<std::string> k;
    for (int i = 0; i < 1000; ++i) k.push_back("node-" + std::to_string(i));
    return k;
  }();
  // add returns the row held for the key. On the first pass that is the row just given; on the
  // second, with 5000 + i, the earlier i must come back.
  for (uint64_t i = 0; i < keys.size(); ++i) EXPECT_EQ(index.add(keys[i], i), i);
  for (uint64_t i = 0; i < keys.size(); ++i) EXPECT_EQ(index.add(keys[i], 5000 + i), i) << keys[i];
  EXPECT_EQ(index.add("", 7), 7u);
  EXPECT_EQ(index.add("", 8), 7u);
  for (uint64_t i = 0; i < keys.size(); ++i) {
    const uint64_t* row = index.find(keys[i]);
    // find returns a null pointer for an absent key, so this must be an ASSERT: the next line
    // reads through the pointer.
    ASSERT_NE(row, nullptr) << keys[i];
    EXPECT_EQ(*row, i);
  }
  EXPECT_EQ(*index.find(""), 7u);
  // The keys end at node-999, so this one was never added.
  EXPECT_EQ(index.find("node-1000"), nullptr);
}

}  // namespace
}  // namespace tarvik

namespace tarvik {

// Values the equations divide by or compare with are refused at compilation, naming the device,
// the property and the value; 0 kV and a rating of 0 stand for "not given" and compile.
TEST(CircuitCompiler, ValuesOutsideTheirRangeAreRefusedNamingTheDevice) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // Each case damages a fresh three-bus grid and gives a fragment the error must contain. A
  // fragment leaves out the device text, so the cases do not depend on generated uuids.
  struct Case {
    const char* what;
    std::function<void(HybridCircuit&)> damage;
    std::string words;  // empty: the circuit compiles
  };
  const std::vector<Case> cases = {
      {"NaN kV", [&](HybridCircuit& g) { g.getCalculationNodes()[0]->setNominalVoltage(nan); },
       "nominal_voltage must be a finite voltage in kV of at least 0, not nan"},
      {"infinite kV", [&](HybridCircuit& g) { g.getCalculationNodes()[1]->setNominalVoltage(inf); }, "not inf"},
      {"negative kV", [](HybridCircuit& g) { g.getCalculationNodes()[2]->setNominalVoltage(-20.0); }, "not -20"},
      {"0 kV", [](HybridCircuit& g) { g.getCalculationNodes()[1]->setNominalVoltage(0.0); }, ""},
      {"negative rating", [](HybridCircuit& g) { g.getAcLines()[0]->setAllRates(-1.5); },
       "rates must be a finite rating in MVA of at least 0, not -1.5"},
      {"NaN contingency rating", [&](HybridCircuit& g) { g.getAcLines()[0]->setAllContingencyrates(nan); },
       "contingency_rates must be"},
      {"rating of 0", [](HybridCircuit& g) { g.getAcLines()[0]->setAllRates(0.0); }, ""},
      {"HVDC rating of 0",
       [](HybridCircuit& g) {
         // The link gets 3 steps, like the grid built in the loop below; with fewer, compilation
         // would fail for that reason and not for the rating.
         auto link = makeBranch<HvdcLine>(3, g.getCalculationNodes()[0], g.getCalculationNodes()[2]);
         // Unlike an AC line, an active HVDC link may not have a rating of 0.
         link->setAllRates(0.0);
         g.addHvdcLine(link);
       },
       "rates must be a finite rating in MW above 0, not 0"},
      {"inactive HVDC link of rating 0",
       [](HybridCircuit& g) {
         auto link = makeBranch<HvdcLine>(3, g.getCalculationNodes()[0], g.getCalculationNodes()[2]);
         link->setAllRates(0.0);
         // Switching the link off lifts that rule, and the same rating of 0 then compiles.
         link->setAllActive(0);
         g.addHvdcLine(link);
       },
       ""},
  };
  for (const Case& c : cases) {
    HybridCircuit grid = threeBuses(3);
    c.damage(grid);
    // The accepted cases must compile over the whole range, and the refused ones must fail there
    // with the expected words.
    const std::string error = errorOf([&] { compile(grid, 0, 3); });
    if (c.words.empty()) {
      EXPECT_EQ(error, "") << c.what;
    } else {
      EXPECT_NE(error.find(c.words), std::string::npos) << c.what << ": " << error;
      // A single step has to refuse the value too, here the last one, and the exception type is
      // fixed as well.
      EXPECT_THROW(compileAt(grid, 2), std::invalid_argument) << c.what;
    }
  }
}

}  // namespace tarvik
