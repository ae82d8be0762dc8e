#pragma once

#include <vector>

#include "../numeric/model_fixtures.h"

namespace tarvik::testing {

// The IEEE 14-bus model with priced units (20, 25, 40, 45, 50 €/MWh, wide reactive limits),
// shedding priced at 1000 €/MWh and room for the set points of the units (vm_max 1.1).
inline HybridCircuit pricedIeee14() {
  HybridCircuit grid = ieee14Model();
  const std::vector<double> prices = {20, 25, 40, 45, 50};
  for (std::size_t g = 0; g < prices.size(); ++g) {
    Generator& unit = *grid.getGenerators()[g];
    unit.setAllCost1(prices[g]);
    unit.setQmin(-9999.0);
    unit.setQmax(9999.0);
    unit.setPmax(400.0);
  }
  for (const auto& load : grid.getLoads()) load->setAllCost1(1000.0);
  for (const auto& node : grid.getCalculationNodes()) node->setVmMax(1.1);
  return grid;
}

}  // namespace tarvik::testing
