#pragma once

#include <memory>
#include <string>
#include <vector>

#include "../power_flow/grid_fixtures.h"
#include "model/ac_line.h"
#include "model/calculation_node.h"
#include "model/capacitor.h"
#include "model/generator.h"
#include "model/hybrid_circuit.h"
#include "model/load.h"
#include "model/transformer_2w_full.h"

// Grid models built in memory for the compilation tests.
namespace tarvik::testing {

inline std::shared_ptr<CalculationNode> makeNode(HybridCircuit& grid, const std::string& name, double kv = 138.0) {
  auto node = std::make_shared<CalculationNode>(grid.getTimeSteps());
  node->setName(name);
  node->setNominalVoltage(kv);
  grid.addCalculationNode(node);
  return node;
}

template <typename Branch>
std::shared_ptr<Branch> makeBranch(uint64_t time_steps, const std::shared_ptr<CalculationNode>& from,
                                   const std::shared_ptr<CalculationNode>& to) {
  auto branch = std::make_shared<Branch>(time_steps);
  branch->setAllCalcNodeFrom(from);
  branch->setAllCalcNodeTo(to);
  return branch;
}

template <typename Injection>
std::shared_ptr<Injection> makeInjection(uint64_t time_steps, const std::shared_ptr<CalculationNode>& node) {
  auto device = std::make_shared<Injection>(time_steps);
  device->setAllCalcNode(node);
  return device;
}

// The IEEE 14-bus case of the power-flow fixtures as a grid model: lines as AC lines, the three
// off-nominal transformers as full two-winding transformers with their tap, one load per loaded
// bus, the five units as controllable generators at their set points (the one at bus 0 on the
// slack node) and the shunt at bus 8 as a capacitor.
inline HybridCircuit ieee14Model(uint64_t time_steps = 1) {
  const TestGrid reference = ieee14();
  HybridCircuit grid("", "ieee14", time_steps, 100.0, 50.0);
  std::vector<std::shared_ptr<CalculationNode>> nodes;
  for (int i = 0; i < 14; ++i) nodes.push_back(makeNode(grid, "bus" + std::to_string(i)));
  nodes[0]->setSlack(true);
  for (const TestBranch& br : reference.branches) {
    if (br.ratio == 0.0) {
      auto line = makeBranch<AcLine>(time_steps, nodes[br.from], nodes[br.to]);
      line->setAllR(br.r);
      line->setX(br.x);
      line->setB(br.b);
      grid.addAcLine(line);
    } else {
      auto transformer = makeBranch<Transformer2WFull>(time_steps, nodes[br.from], nodes[br.to]);
      transformer->setR(br.r);
      transformer->setX(br.x);
      transformer->setB(br.b);
      transformer->setG(0.0);
      transformer->setVHigh(138.0);  // windings at the nodes' voltage: no virtual tap
      transformer->setVLow(138.0);
      transformer->setAllTapModule(br.ratio);
      transformer->setAllTapPhase(br.shift_deg * M_PI / 180.0);
      grid.addTransformers2wFul(transformer);
    }
  }
  const std::vector<double> Pd = {0, 21.7, 94.2, 47.8, 7.6, 11.2, 0, 0, 29.5, 9, 3.5, 6.1, 13.5, 14.9};
  const std::vector<double> Qd = {0, 12.7, 19, -3.9, 1.6, 7.5, 0, 0, 16.6, 5.8, 1.8, 1.6, 5.8, 5};
  for (int i = 0; i < 14; ++i) {
    if (Pd[i] == 0.0 && Qd[i] == 0.0) continue;
    auto load = makeInjection<Load>(time_steps, nodes[i]);
    load->setAllP(Pd[i]);
    load->setAllQ(Qd[i]);
    grid.addLoad(load);
  }
  const std::vector<std::pair<int, std::pair<double, double>>> units = {
      {0, {232.4, 1.06}}, {1, {40.0, 1.045}}, {2, {0.0, 1.01}}, {5, {0.0, 1.07}}, {7, {0.0, 1.09}}};
  for (const auto& [bus, unit] : units) {
    auto generator = makeInjection<Generator>(time_steps, nodes[bus]);
    generator->setAllP(unit.first);
    generator->setAllVset(unit.second);
    generator->setAllControllable(1);
    generator->setAllQ(0.0);
    grid.addGenerator(generator);
  }
  auto shunt = makeInjection<Capacitor>(time_steps, nodes[8]);
  shunt->setAllB(19.0);
  grid.addCapacitor(shunt);
  return grid;
}

}  // namespace tarvik::testing
