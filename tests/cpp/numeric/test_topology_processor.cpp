/*
 * Checks how TopologyProcessor merges the connectivity nodes joined by closed breakers into
 * calculation nodes, one time step at a time, and points the devices at them. processInPlace
 * changes the circuit it is given, while process returns a reduced copy and leaves the given one
 * alone. Either way the processor keeps the groups and nodes of the step, which later calls use to
 * spread results per calculation node back over connectivity nodes or bus bars. Reading a step
 * before it is processed is an error. Most tests start from the Substation2 fixture, whose coupler
 * opens at step 1, and compare groups, nodes and device pointers.
 */
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "model/ac_line.h"
#include "model/bus_bar.h"
#include "model/calculation_node.h"
#include "model/circuit_breaker.h"
#include "model/connectivity_node.h"
#include "model/external_grid.h"
#include "model/hybrid_circuit.h"
#include "model/load.h"
#include "model/substation.h"
#include "model/transformer_2w_full.h"
#include "model/transformer_3w.h"
#include "model/voltage_level.h"
#include "numeric/circuit_compiler.h"
#include "numeric/numeric_circuit.h"
#include "numeric/topology_processor.h"

namespace tarvik {

namespace {

using Groups = std::map<uint64_t, std::vector<uint64_t>>;
using NodePtr = std::shared_ptr<CalculationNode>;

// The order of the calls matters: the groups name connectivity nodes by their position in the
// circuit. Without a bus bar the node is a free one.
std::shared_ptr<ConnectivityNode> cnAt(HybridCircuit& circuit, const std::string& name,
                                       const std::shared_ptr<BusBar>& bar = nullptr) {
  auto cn = std::make_shared<ConnectivityNode>("", "", name, circuit.getTimeSteps(), false);
  cn->setBusBar(bar);
  circuit.addConnectivityNode(cn);
  return cn;
}

// Leaves the state of the breaker as constructed. The tests count on a new breaker being closed;
// the coupler of the fixture is the one that gets values of its own.
std::shared_ptr<CircuitBreaker> breaker(HybridCircuit& circuit, const std::string& name,
                                        const std::shared_ptr<ConnectivityNode>& from,
                                        const std::shared_ptr<ConnectivityNode>& to) {
  auto b = std::make_shared<CircuitBreaker>(circuit.getTimeSteps());
  b->setName(name);
  b->setCnFrom(from);
  b->setCnTo(to);
  circuit.addCircuitBreaker(b);
  return b;
}

// The connectivity node may be null, which the failure cases use to make a load that cannot be
// placed.
std::shared_ptr<Load> load(HybridCircuit& circuit, const std::string& name,
                           const std::shared_ptr<ConnectivityNode>& cn) {
  auto l = std::make_shared<Load>(circuit.getTimeSteps());
  l->setName(name);
  l->setCn(cn);
  circuit.addLoad(l);
  return l;
}

// A substation of two bus bars (nodes 0 and 1) joined by a coupler that is closed at step 0 and
// open at step 1. A bay node (node 2) hangs on bus bar 1 through a closed breaker; a line runs
// from it to a remote node (node 3) outside the substation. Loads sit on bus bar 2, the bay and
// the remote node.
struct Substation2 {
  HybridCircuit circuit{"", "grid", 2, 100.0, 50.0};
  std::shared_ptr<VoltageLevel> level =
      std::make_shared<VoltageLevel>("", "", "110 kV", 2, 110.0);
  std::shared_ptr<Substation> substation = std::make_shared<Substation>("", "", "S", 2);
  std::shared_ptr<BusBar> bar1 = std::make_shared<BusBar>("", "b1", "bar 1", 2, false);
  std::shared_ptr<BusBar> bar2 = std::make_shared<BusBar>("", "b2", "bar 2", 2, false);
  std::shared_ptr<ConnectivityNode> cn1, cn2, bay, remote;
  std::shared_ptr<CircuitBreaker> coupler, bay_breaker;
  std::shared_ptr<AcLine> line = std::make_shared<AcLine>(2);
  std::shared_ptr<Load> load_bar2, load_bay, load_remote;

  Substation2() {
    // The coordinates are set on the substation alone, and a bus bar reaches them through its
    // voltage level. The tests expect to find them on the calculation node of the bar.
    substation->setLatitude(45.5);
    substation->setLongitude(9.25);
    level->setSubstation(substation);
    bar1->setVoltageLevel(level);
    bar2->setVoltageLevel(level);
    circuit.addVoltageLevel(level);
    circuit.addSubstation(substation);
    circuit.addBusBar(bar1);
    circuit.addBusBar(bar2);
    // These four calls fix the positions 0 to 3 that the expected groups refer to.
    cn1 = cnAt(circuit, "cn 1", bar1);
    cn2 = cnAt(circuit, "cn 2", bar2);
    bay = cnAt(circuit, "bay");
    remote = cnAt(circuit, "remote");
    coupler = breaker(circuit, "coupler", cn1, cn2);
    coupler->setActiveValues(arma::uvec{1, 0});
    bay_breaker = breaker(circuit, "bay breaker", bay, cn1);
    line->setCnFrom(bay);
    line->setCnTo(remote);
    circuit.addAcLine(line);
    load_bar2 = load(circuit, "load bar 2", cn2);
    load_bay = load(circuit, "load bay", bay);
    load_remote = load(circuit, "load remote", remote);
  }
};

// Groups of free connectivity nodes joined by closed breakers.
struct TopologyGroupCase {
  const char* name;
  uint64_t n;
  // Positions of the two ends of each breaker, in the order in which the breakers are added; a
  // pair may name one node twice.
  std::vector<std::pair<uint64_t, uint64_t>> closed;
  Groups groups;
};

}  // namespace

// In the chain case 4-3 and then 1-4 give the set 1, 3, 4 under key 1, and 2-0 gives the set 0, 2
// under key 0, although neither breaker list nor direction starts from the smallest node.
TEST(TopologyProcessor, GroupsAreKeyedByTheirSmallestNode) {
  const std::vector<TopologyGroupCase> cases = {
      {"no breakers", 3, {}, {{0, {0}}, {1, {1}}, {2, {2}}}},
      {"a chain joined from its far end", 5, {{4, 3}, {1, 4}, {2, 0}},
       {{0, {0, 2}}, {1, {1, 3, 4}}}},
      {"two sets merged late", 6, {{5, 4}, {3, 2}, {4, 2}, {1, 5}}, {{0, {0}}, {1, {1, 2, 3, 4, 5}}}},
      {"a loop and a breaker on one node", 3, {{0, 1}, {1, 2}, {2, 0}, {1, 1}}, {{0, {0, 1, 2}}}},
  };
  for (const TopologyGroupCase& c : cases) {
    SCOPED_TRACE(c.name);
    HybridCircuit circuit("", "", 1, 100.0, 50.0);
    std::vector<std::shared_ptr<ConnectivityNode>> cns;
    for (uint64_t i = 0; i < c.n; ++i) cns.push_back(cnAt(circuit, std::to_string(i)));
    for (const auto& [a, b] : c.closed) breaker(circuit, "", cns[a], cns[b]);
    TopologyProcessor processor;
    processor.processInPlace(0, circuit);
    EXPECT_EQ(processor.getGroupsAt(0), c.groups);
    const auto& nodes = processor.getCalculationNodesAt(0);
    ASSERT_EQ(nodes.size(), c.groups.size());
    // The calculation nodes are expected in ascending order of the group keys, which is the order
    // the map iterates in, so g runs along with them.
    uint64_t g = 0;
    for (const auto& [key, members] : c.groups) {
      // A group without a bus bar takes its identifier from its smallest connectivity node.
      EXPECT_EQ(nodes[g]->getUuid(), cns[key]->getUuid());
      // The calculation nodes are given the values 0, 1, 2 and so on, so each member must read
      // back the number of its own group. In the chain case nodes 1, 3 and 4 read 1.
      for (uint64_t member : members)
        EXPECT_EQ(processor.expandResultsToCnAt(0, arma::regspace<arma::cx_vec>(0, nodes.size() - 1))
                      [member],
                  std::complex<double>(static_cast<double>(g)));
      ++g;
    }
  }
}

TEST(TopologyProcessor, ClosedCouplerGivesOneNodePerSubstation) {
  Substation2 s;
  TopologyProcessor processor(2);
  processor.processInPlace(0, s.circuit);

  // The closed coupler joins nodes 0 and 1 and the bay breaker adds node 2. A line does not merge
  // its ends, so node 3 stays alone.
  EXPECT_EQ(processor.getGroupsAt(0), (Groups{{0, {0, 1, 2}}, {3, {3}}}));
  const auto& nodes = processor.getCalculationNodesAt(0);
  ASSERT_EQ(nodes.size(), 2u);
  const CalculationNode& bar_node = *nodes[0];
  // Both bus bars are in this group, and the first one gives the node its identity, voltage and
  // place.
  EXPECT_EQ(bar_node.getUuid(), s.bar1->getUuid());
  EXPECT_EQ(bar_node.getSecondaryId(), "b1");
  EXPECT_EQ(bar_node.getName(), "bar 1");
  EXPECT_DOUBLE_EQ(bar_node.getNominalVoltage(), 110.0);
  EXPECT_DOUBLE_EQ(bar_node.getLatitude(), 45.5);
  EXPECT_DOUBLE_EQ(bar_node.getLongitude(), 9.25);
  EXPECT_FALSE(bar_node.getSlack());
  // The node is in service at step 1 as well, although only step 0 has been processed.
  EXPECT_EQ(bar_node.getActiveAt(1), 1u);
  const CalculationNode& remote_node = *nodes[1];
  EXPECT_EQ(remote_node.getUuid(), s.remote->getUuid());
  // The remote node has no bus bar to take a voltage or a place from, so it shows the values 1.0
  // and 0.0.
  EXPECT_DOUBLE_EQ(remote_node.getNominalVoltage(), 1.0);
  EXPECT_DOUBLE_EQ(remote_node.getLatitude(), 0.0);

  EXPECT_EQ(s.load_bar2->getCalcNodeAt(0), nodes[0]);
  EXPECT_EQ(s.load_bay->getCalcNodeAt(0), nodes[0]);
  EXPECT_EQ(s.load_remote->getCalcNodeAt(0), nodes[1]);
  EXPECT_EQ(s.line->getCalcNodeFromAt(0), nodes[0]);
  EXPECT_EQ(s.line->getCalcNodeToAt(0), nodes[1]);
  EXPECT_EQ(s.load_bar2->getCalcNodeAt(1), nullptr);  // only the processed step is set
  EXPECT_EQ(s.circuit.getCalculationNodes(), (AssetList<CalculationNode>{nodes[0], nodes[1]}));
}

TEST(TopologyProcessor, OpenCouplerSplitsTheBusBarsPerStep) {
  Substation2 s;
  TopologyProcessor processor(2);
  processor.processInPlace(0, s.circuit);
  processor.processInPlace(1, s.circuit);

  // With the coupler open, bus bar 2 forms a group of its own, while the bay stays with bus bar 1
  // through its breaker.
  EXPECT_EQ(processor.getGroupsAt(1), (Groups{{0, {0, 2}}, {1, {1}}, {3, {3}}}));
  const auto& closed = processor.getCalculationNodesAt(0);
  const auto& open = processor.getCalculationNodesAt(1);
  ASSERT_EQ(open.size(), 3u);
  EXPECT_EQ(open[0], closed[0]);  // bus bar 1 keeps its node
  EXPECT_EQ(open[2], closed[1]);
  EXPECT_EQ(open[1]->getUuid(), s.bar2->getUuid());
  // Processing step 1 must leave the assignment made for step 0 in place.
  EXPECT_EQ(s.load_bar2->getCalcNodeAt(0), closed[0]);
  EXPECT_EQ(s.load_bar2->getCalcNodeAt(1), open[1]);
  EXPECT_EQ(s.load_bay->getCalcNodeAt(1), open[0]);

  // Both bus bars belong to the first node at step 0 and read 1.02. The 0.97 of the remote node
  // reaches no bus bar.
  const arma::cx_vec merged = processor.expandResultsToBusAt(0, arma::cx_vec{1.02, 0.97});
  ASSERT_EQ(merged.n_elem, 2u);
  EXPECT_EQ(merged[0], std::complex<double>(1.02));
  EXPECT_EQ(merged[1], std::complex<double>(1.02));
  const arma::cx_vec v = {{1.0, 0.5}, {0.9, -0.1}, {0.8, 0.0}};
  // The result has one value per bus bar, here two, while the expansion to connectivity nodes
  // gives four from the same three voltages.
  const arma::cx_vec bus = processor.expandResultsToBusAt(1, v);
  const arma::cx_vec cn = processor.expandResultsToCnAt(1, v);
  ASSERT_EQ(bus.n_elem, 2u);
  ASSERT_EQ(cn.n_elem, 4u);
  EXPECT_EQ(bus[0], v[0]);
  EXPECT_EQ(bus[1], v[1]);
  // cn 1, cn 2, bay, remote
  EXPECT_EQ(cn[0], v[0]);
  EXPECT_EQ(cn[1], v[1]);
  EXPECT_EQ(cn[2], v[0]);
  EXPECT_EQ(cn[3], v[2]);
}

TEST(TopologyProcessor, ReprocessingReusesTheNodesOfTheSameUuid) {
  Substation2 s;
  TopologyProcessor processor(2);
  // Starting with the open coupler gives the larger set of three nodes. Step 0 then needs two of
  // them, for bus bar 1 and the remote node, so neither of the later runs may add a node.
  processor.processInPlace(1, s.circuit);
  const AssetList<CalculationNode> after_first = s.circuit.getCalculationNodes();
  ASSERT_EQ(after_first.size(), 3u);
  processor.processInPlace(1, s.circuit);
  processor.processInPlace(0, s.circuit);
  EXPECT_EQ(s.circuit.getCalculationNodes(), after_first);
  EXPECT_EQ(processor.getCalculationNodesAt(0)[0], after_first[0]);
  EXPECT_EQ(s.load_bar2->getCalcNodeAt(0), after_first[0]);
}

TEST(TopologyProcessor, ProcessLeavesTheGivenCircuitAsItWas) {
  Substation2 s;
  // A calculation node that was there before; the reduced circuit must keep it ahead of the new
  // ones.
  auto node = std::make_shared<CalculationNode>(2);
  s.circuit.addCalculationNode(node);
  auto transformer = std::make_shared<Transformer3W>(2);
  const auto t1 = cnAt(s.circuit, "t1");
  transformer->setCn1(t1);
  transformer->setCn2(s.remote);
  transformer->setCn3(s.bay);
  s.circuit.addTransformers3w(transformer);
  const auto windings = transformer->getWindings();
  // The lists compare pointers, so they show a device that was replaced or added but not one
  // changed in place. The null checks further down cover the changes in place.
  const HybridCircuit before = s.circuit.copy();

  TopologyProcessor processor(2);
  const HybridCircuit reduced = processor.process(0, s.circuit);

  EXPECT_EQ(s.circuit.getCalculationNodes(), before.getCalculationNodes());
  EXPECT_EQ(s.circuit.getConnectivityNodes(), before.getConnectivityNodes());
  EXPECT_EQ(s.circuit.getLoads(), before.getLoads());
  EXPECT_EQ(s.circuit.getTransformers3w(), before.getTransformers3w());
  EXPECT_EQ(s.circuit.getTransformer3WWindings(), before.getTransformer3WWindings());
  EXPECT_EQ(transformer->getWindings(), windings);
  for (const auto& l : s.circuit.getLoads()) EXPECT_EQ(l->getCalcNodeAt(0), nullptr);
  EXPECT_EQ(s.line->getCalcNodeFromAt(0), nullptr);
  for (const auto& w : windings) EXPECT_EQ(w->getCalcNodeToAt(0), nullptr);

  // The reduced circuit: copies of the devices, pointed at the new nodes; the topology shared.
  const auto& nodes = processor.getCalculationNodesAt(0);
  // The new nodes are appended to the existing ones in the order of their groups.
  AssetList<CalculationNode> expected = before.getCalculationNodes();
  expected.insert(expected.end(), nodes.begin(), nodes.end());
  EXPECT_EQ(reduced.getCalculationNodes(), expected);
  EXPECT_EQ(reduced.getConnectivityNodes(), before.getConnectivityNodes());
  EXPECT_EQ(reduced.getCircuitBreakers(), before.getCircuitBreakers());
  ASSERT_EQ(reduced.getLoads().size(), 3u);
  EXPECT_NE(reduced.getLoads()[0], s.load_bar2);
  EXPECT_EQ(reduced.getLoads()[0]->getName(), "load bar 2");
  EXPECT_EQ(reduced.getLoads()[0]->getCalcNodeAt(0), nodes[0]);
  EXPECT_NE(reduced.getAcLines()[0], s.line);
  // The line end and the load sit on the same connectivity node, so both copies must point at the
  // same calculation node.
  EXPECT_EQ(reduced.getAcLines()[0]->getCalcNodeToAt(0), reduced.getLoads()[2]->getCalcNodeAt(0));

  ASSERT_EQ(reduced.getTransformers3w().size(), 1u);
  const auto& copy = reduced.getTransformers3w()[0];
  EXPECT_NE(copy, transformer);
  const auto copied_windings = copy->getWindings();
  // The winding list must hold the windings of the copied transformer, not the originals or a
  // second set of copies.
  EXPECT_EQ(reduced.getTransformer3WWindings(),
            (AssetList<Transformer2WFull>(copied_windings.begin(), copied_windings.end())));
  for (int k = 0; k < 3; ++k) {
    EXPECT_NE(copied_windings[k], windings[k]);
    // The central node is shared with the original transformer and not copied.
    EXPECT_EQ(copied_windings[k]->getCalcNodeFromAt(0), transformer->getCentralNode());
  }
  // The second winding is on the remote node, the third on the bay, which belongs to the group of
  // bus bar 1.
  EXPECT_EQ(copied_windings[1]->getCalcNodeToAt(0), reduced.getLoads()[2]->getCalcNodeAt(0));
  EXPECT_EQ(copied_windings[2]->getCalcNodeToAt(0), nodes[0]);
}

TEST(TopologyProcessor, ProcessCopiesEachDeviceOnceWithItsKind) {
  Substation2 s;
  // An external grid standing in the load list as well as in its own.
  auto grid = std::make_shared<ExternalGrid>(2);
  grid->setCn(s.cn2);
  // One object now stands in two lists. The reduced circuit must hold a single copy in both, and
  // that copy must still be an external grid.
  s.circuit.addLoad(grid);
  s.circuit.addExternalGrid(grid);
  TopologyProcessor processor(2);
  const HybridCircuit reduced = processor.process(1, s.circuit);
  const auto& copy = reduced.getExternalGrids()[0];
  EXPECT_NE(copy, grid);
  // The grid follows the three loads of the fixture, so it is at position 3 of the load list.
  EXPECT_EQ(std::static_pointer_cast<Load>(copy), reduced.getLoads()[3]);
  EXPECT_EQ(copy->getCalcNodeAt(1)->getUuid(), s.bar2->getUuid());
  EXPECT_EQ(grid->getCalcNodeAt(1), nullptr);
}

TEST(TopologyProcessor, TheReducedCircuitCompiles) {
  Substation2 s;
  TopologyProcessor processor(2);
  for (uint64_t t = 0; t < 2; ++t) {
    SCOPED_TRACE(t);
    const HybridCircuit reduced = processor.process(t, s.circuit);
    const NumericCircuit nc = compileAt(reduced, t);
    // Closed coupler: the substation and the remote node; open: each bus bar on its own.
    ASSERT_EQ(nc.getBusCount(), t == 0 ? 2u : 3u);
    // The remote node comes last in the order of the groups, after one node for the substation or
    // two.
    const uint64_t remote = t == 0 ? 1 : 2;
    // The line starts at the bay, which stays with bus bar 1 at both steps, so its from end is bus
    // 0 either way.
    EXPECT_EQ(nc.branch_data.getFAt(0), 0u);
    EXPECT_EQ(nc.branch_data.getTAt(0), remote);
    // In the order of the loads (bus bar 2, bay, remote) this is 0, 0, 1 with the coupler closed
    // and 1, 0, 2 with it open.
    const arma::uvec load_buses = nc.load_data.get_calc_node_indices();
    EXPECT_EQ(arma::conv_to<std::vector<arma::uword>>::from(load_buses),
              (std::vector<arma::uword>{t == 0 ? 0u : 1u, 0u, remote}));
  }
}

TEST(TopologyProcessor, FailuresLeaveTheCircuitUnchanged) {
  struct FailureCase {
    const char* name;
    // Applied after step 0 has been processed, so the damage affects just the second attempt.
    std::function<void(Substation2&)> spoil;
    uint64_t t;
    bool out_of_range;    // else std::runtime_error
    const char* message;  // a part of the error text
  };
  const std::vector<FailureCase> cases = {
      {"step beyond the slots", [](Substation2&) {}, 2, true, "topology processor has 2"},
      {"step beyond the circuit", [](Substation2& s) { s.circuit.resize(1); }, 1, true,
       "the circuit has 1"},
      {"load without a connectivity node",
       [](Substation2& s) { load(s.circuit, "stray load", nullptr); }, 1, false,
       "Load 'stray load'"},
      {"line end without a connectivity node", [](Substation2& s) { s.line->setCnTo(nullptr); },
       1, false, "AC line"},
      {"closed breaker without a connectivity node",
       [](Substation2& s) { breaker(s.circuit, "loose", s.cn1, nullptr); }, 1, false,
       "Circuit breaker 'loose'"},
      {"device on an unlisted connectivity node",
       [](Substation2& s) { load(s.circuit, "elsewhere", std::make_shared<ConnectivityNode>(2)); },
       1, true, "invalid map<K, T> key"},
      {"connectivity node of an unlisted bus bar",
       [](Substation2& s) { cnAt(s.circuit, "orphan", std::make_shared<BusBar>(2)); }, 1, true,
       "invalid map<K, T> key"},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    Substation2 s;
    TopologyProcessor processor(2);
    processor.processInPlace(0, s.circuit);
    // A copy and not a reference, so the later comparison does not compare the stored result with
    // itself.
    const auto first = processor.getCalculationNodesAt(0);
    c.spoil(s);
    // Taken after the spoiling, so that it shows what the failed run itself does to the circuit.
    const AssetList<CalculationNode> nodes = s.circuit.getCalculationNodes();
    try {
      processor.processInPlace(c.t, s.circuit);
      ADD_FAILURE() << "no error";
    } catch (const std::out_of_range& e) {
      // std::out_of_range is a logic error and not a runtime error, so the two handlers cannot
      // take each other's exceptions. An exception that neither handler takes fails the test.
      EXPECT_TRUE(c.out_of_range) << e.what();
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    } catch (const std::runtime_error& e) {
      EXPECT_FALSE(c.out_of_range) << e.what();
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
    EXPECT_EQ(s.circuit.getCalculationNodes(), nodes);
    EXPECT_EQ(processor.getCalculationNodesAt(0), first);  // the earlier result stays
    // One case shrinks the circuit to a single step, which leaves the devices without a step 1 to
    // look at.
    if (s.circuit.getTimeSteps() > 1) {
      // A step that failed counts as not processed, and the loads and the line must not have been
      // pointed at nodes before the error was found.
      EXPECT_THROW(processor.getGroupsAt(1), std::runtime_error);
      for (const auto& l : s.circuit.getLoads()) EXPECT_EQ(l->getCalcNodeAt(1), nullptr);
      EXPECT_EQ(s.line->getCalcNodeFromAt(1), nullptr);
    }
  }
}

TEST(TopologyProcessor, ReadsCheckTheStepAndTheValues) {
  Substation2 s;
  TopologyProcessor processor(2);
  processor.processInPlace(0, s.circuit);
  // Three kinds of error are told apart: a step beyond the two slots, a step that has a slot but
  // was not processed, and a wrong number of values.
  EXPECT_THROW(processor.getGroupsAt(2), std::out_of_range);
  EXPECT_THROW(processor.expandResultsToBusAt(5, arma::cx_vec(2)), std::out_of_range);
  try {
    processor.getCalculationNodesAt(1);
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "time step 1 has not been processed");
  }
  // The step is what is refused here, since step 1 has no nodes to compare the two values with.
  EXPECT_THROW(processor.expandResultsToCnAt(1, arma::cx_vec(2)), std::runtime_error);
  // Step 0 has two calculation nodes, so one value is too few and three, on the next line, are too
  // many.
  EXPECT_THROW(processor.expandResultsToBusAt(0, arma::cx_vec(1)), std::invalid_argument);
  EXPECT_THROW(processor.expandResultsToCnAt(0, arma::cx_vec(3)), std::invalid_argument);
  EXPECT_THROW(processor.process(2, s.circuit), std::out_of_range);
}

}  // namespace tarvik
