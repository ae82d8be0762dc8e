/*
 * Checks the per-bus sums that the load, generator and shunt blocks deliver to the solver side.
 * Each test fills one small block by hand, ties its devices to buses with setConnectivityValue
 * (bus first, device second), switches devices off, and compares the sums with hand-worked
 * numbers. The sums have one entry per bus, so a device counts only through its connectivity
 * entry.
 */
#include <gtest/gtest.h>

#include "numeric/generator_data.h"
#include "numeric/load_data.h"
#include "numeric/shunt_data.h"

namespace tarvik {

// Loads are consumption: as bus injections they enter negated, with inactive loads left out; the
// constant-current and constant-admittance parts follow the same sign rule.
TEST(LoadInjections, NegatedAndMaskedAsInjection) {
  LoadData load(3, 2);
  // All three loads sit on bus 1, so bus 0 has none and its entry must come out as exactly zero.
  for (uint64_t i = 0; i < 3; ++i) load.setConnectivityValue(1, i, 1);
  load.S = arma::cx_vec{{1.0, 0.5}, {2.0, 1.0}, {4.0, 2.0}};
  load.I = arma::cx_vec{{0.1, 0.0}, {0.2, 0.0}, {0.4, 0.0}};
  load.Y = arma::cx_vec{{0.0, 0.1}, {0.0, 0.2}, {0.0, 0.4}};
  load.setActiveAt(2, 0);

  struct Case {
    arma::cx_vec (LoadData::*sum)(bool) const;
    std::complex<double> injection, consumption;
  };
  // Passing true negates and drops the inactive load 2: -(1 + 2) = -3 and -(0.5 + 1) = -1.5.
  // Passing false keeps the sign and counts every load: 1 + 2 + 4 = 7 and 0.5 + 1 + 2 = 3.5.
  for (const Case& c : {Case{&LoadData::Sbus, {-3.0, -1.5}, {7.0, 3.5}},
                        Case{&LoadData::getIbus, {-0.3, 0.0}, {0.7, 0.0}},
                        Case{&LoadData::getYbus, {0.0, -0.3}, {0.0, 0.7}}}) {
    const arma::cx_vec injection = (load.*c.sum)(true);
    const arma::cx_vec consumption = (load.*c.sum)(false);
    ASSERT_EQ(injection.n_elem, 2u);
    EXPECT_EQ(injection[0], std::complex<double>(0.0, 0.0));
    EXPECT_NEAR(std::abs(injection[1] - c.injection), 0.0, 1e-15);
    EXPECT_NEAR(std::abs(consumption[1] - c.consumption), 0.0, 1e-15);
  }
}

TEST(GeneratorInjections, PositiveAndMasked) {
  GeneratorData gen(2, 3);
  gen.setP(arma::vec{1.0, 2.0});
  gen.setQ(arma::vec{3.0, 4.0});
  gen.setActiveAt(1, 0);
  // S() is per generator and already masked, so it needs no connectivity; only the bus sums below
  // do.
  EXPECT_EQ(gen.S()[0], std::complex<double>(1.0, 3.0));
  EXPECT_EQ(gen.S()[1], std::complex<double>(0.0, 0.0));
  gen.setConnectivityValue(0, 0, 1);
  gen.setConnectivityValue(0, 1, 1);
  EXPECT_EQ(gen.Sbus()[0], std::complex<double>(1.0, 3.0));
  gen.setActiveAt(1, 1);
  // With both units active, bus 0 holds 1 + 2 = 3 and 3 + 4 = 7.
  EXPECT_EQ(gen.Sbus()[0], std::complex<double>(3.0, 7.0));
  EXPECT_EQ(gen.getPbus()[0], 3.0);
  gen.setQmaxAt(0, 5.0);
  gen.setQminAt(0, -2.0);
  EXPECT_EQ(gen.Qmax_bus()[0], 5.0);
  EXPECT_EQ(gen.Qmin_bus()[0], -2.0);
  gen.setActiveAt(0, 0);
  // The reactive limits are masked too: with unit 0 off, its 5.0 no longer reaches the bus.
  EXPECT_EQ(gen.Qmax_bus()[0], 0.0);
}

TEST(ShuntInjections, MaskedAndSummedPerBus) {
  ShuntData shunt(2, 1);
  shunt.setConnectivityValue(0, 0, 1);
  EXPECT_EQ(shunt.getYbus()[0], std::complex<double>(0.0, 0.0));
  shunt.setConnectivityValue(0, 1, 1);
  shunt.setYshAt(0, {0.5, 2.0});
  shunt.setYshAt(1, {0.0, 1.0});
  // Conductances and susceptances add separately: 0.5 + 0 and 2 + 1.
  EXPECT_EQ(shunt.getYbus()[0], std::complex<double>(0.5, 3.0));
  shunt.setActiveAt(0, 0);
  EXPECT_EQ(shunt.getYbus()[0], std::complex<double>(0.0, 1.0));
}

}  // namespace tarvik
