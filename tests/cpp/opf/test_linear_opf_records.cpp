/*
 * Checks that the linear optimal power flow options refuse solver and grouping numbers without an
 * enumerator, and that scaling the results multiplies only the powers, energies and flows by the
 * base power.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "opf/linear_opf_options.h"
#include "opf/linear_opf_results.h"

namespace tarvik {
namespace {

TEST(LinearOpfOptions, RefusesValuesOutsideTheEnumerations) {
  EXPECT_THROW(LinearOpfOptions(static_cast<LpSolvers>(0), TimeGrouping::NoGrouping, true, true, true, PowerFlowOptions()),
               std::invalid_argument);
  EXPECT_THROW(LinearOpfOptions(LpSolvers::Highs, static_cast<TimeGrouping>(6), true, true, true, PowerFlowOptions()),
               std::invalid_argument);
  // The accepted values differ from those tried above, so the last check can show that a refused
  // setter keeps Scip.
  LinearOpfOptions options(LpSolvers::Scip, TimeGrouping::MAX, false, true, false, PowerFlowOptions());
  EXPECT_EQ(options.solver, LpSolvers::Scip);
  EXPECT_EQ(options.grouping, TimeGrouping::MAX);
  EXPECT_THROW(options.setSolver(static_cast<LpSolvers>(6)), std::invalid_argument);
  EXPECT_EQ(options.solver, LpSolvers::Scip);
}

TEST(LinearOpfResults, ScaleTurnsPowersIntoMwAndLeavesCostsSheddingAndPricesAlone) {
  // One of each element is enough: each matrix then has an entry at (0, 0) to compare.
  LinearOpfResults r(1, 1, 1, 1, 1, 1, 1);
  for (arma::mat* m : {&r.generator_power, &r.generator_shedding, &r.generator_cost, &r.battery_power,
                       &r.battery_energy, &r.battery_cost, &r.load_shedding, &r.load_shedding_cost,
                       &r.nodal_shadow_prices, &r.branch_flows, &r.branch_overloads, &r.branch_loading,
                       &r.branch_shadow_prices, &r.branch_overloads_cost, &r.hvdc_flows, &r.voltage_angle}) {
    m->fill(0.5);
  }
  // From the common start of 0.5, a scaled matrix must read 50 and an untouched one 0.5, so one
  // forgotten or scaled by mistake stands out.
  r.scale(100.0);
  for (const arma::mat* m : {&r.generator_power, &r.battery_power, &r.battery_energy, &r.branch_flows,
                             &r.branch_overloads, &r.hvdc_flows}) {
    EXPECT_EQ((*m)(0, 0), 50.0);
  }
  for (const arma::mat* m : {&r.generator_shedding, &r.generator_cost, &r.battery_cost, &r.load_shedding,
                             &r.load_shedding_cost, &r.nodal_shadow_prices, &r.branch_loading,
                             &r.branch_shadow_prices, &r.branch_overloads_cost, &r.voltage_angle}) {
    EXPECT_EQ((*m)(0, 0), 0.5);
  }
  // The voltage module was not filled above; it starts at 1.0 and would read 100 if it had been
  // scaled.
  EXPECT_EQ(r.voltage_module(0, 0), 1.0);
}

}  // namespace
}  // namespace tarvik
