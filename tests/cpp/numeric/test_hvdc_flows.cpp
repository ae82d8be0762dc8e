/*
 * Checks the flows of HVDC links: a table of single links for each control mode, then inactive
 * links, links that share buses, a zero rate and bad bus positions. Each test builds a block, sets
 * its mode and set point, and passes the bus angles to computeFlows or Pbus. Power is given in MW
 * and comes back per unit of the base, negative at the bus it leaves and positive where it
 * arrives.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "numeric/hvdc_data.h"

namespace tarvik {

namespace {

// One link from bus F to bus T of a block of nbus buses.
HvdcData link(uint64_t nbus, uint64_t F, uint64_t T, HvdcControlMode mode, double Pset, double rate) {
  HvdcData hvdc(1, nbus);
  hvdc.setCfValue(0, F, 1);
  hvdc.setCtValue(0, T, 1);
  // F and T are written by hand because setting Cf and Ct does not fill them for HVDC links.
  hvdc.F[0] = F;
  hvdc.T[0] = T;
  hvdc.control_mode[0] = mode;
  hvdc.Pset[0] = Pset;
  hvdc.setRateAt(0, rate);
  return hvdc;
}

}  // namespace

// Pset and rate are in MW, r in ohm, droop in MW per degree and the two angles in radians. The
// expected recompute is 1 for an active droop link, whose flow depends on the angles, and 0
// otherwise.
struct FlowCase {
  const char* name;
  HvdcControlMode mode;
  double Pset, rate, r, droop, angle_from, angle_to;
  double Pf, Pt, losses;  // per unit on 100 MVA
  uint64_t recompute;
};

class HvdcFlowTable : public ::testing::TestWithParam<FlowCase> {};

TEST_P(HvdcFlowTable, FlowsLossesAndBusInjections) {
  const FlowCase& c = GetParam();
  HvdcData hvdc = link(3, 0, 2, c.mode, c.Pset, c.rate);
  hvdc.r[0] = c.r;
  hvdc.angle_droop[0] = c.droop;
  hvdc.Vnf[0] = 100.0;
  hvdc.Vnt[0] = 100.0;
  // Bus 1 lies between the ends and has no link, so its injection must stay exactly zero.
  const HvdcFlows flows = hvdc.computeFlows(100.0, arma::vec{c.angle_from, 0.0, c.angle_to});
  EXPECT_NEAR(flows.Pf[0], c.Pf, 1e-12);
  EXPECT_NEAR(flows.Pt[0], c.Pt, 1e-12);
  EXPECT_NEAR(flows.losses[0], c.losses, 1e-12);
  EXPECT_NEAR(flows.Pbus[0], c.Pf, 1e-12);
  EXPECT_EQ(flows.Pbus[1], 0.0);
  EXPECT_NEAR(flows.Pbus[2], c.Pt, 1e-12);
  // Loading is a signed fraction of the rate, taken from the sending side F: the clipped droop
  // case gives -1.5 * 100 / 150 = -1.
  EXPECT_NEAR(flows.loading[0], c.Pf * 100.0 / c.rate, 1e-12);
  EXPECT_EQ(flows.recompute, c.recompute);
}

// The reversed droop case asks for 1 * (0 - 1) * 57.3 = -57.3 MW, is clipped to -10 MW, and so
// feeds 0.1 into the first bus.
INSTANTIATE_TEST_SUITE_P(
    Modes, HvdcFlowTable,
    ::testing::Values(
        // 100 MW over 1 ohm at 100 kV: 1 kA, 1 MW lost at the receiving end
        FlowCase{"FixedForward", HvdcControlMode::HvdcControlPfix, 100.0, 200.0, 1.0, 0.0, 0.0, 0.0, -1.0, 0.99, 0.01, 0},
        FlowCase{"FixedBackward", HvdcControlMode::HvdcControlPfix, -100.0, 200.0, 1.0, 0.0, 0.0, 0.0, 0.99, -1.0, 0.01, 0},
        FlowCase{"NoModeTransfersNothing", static_cast<HvdcControlMode>(0), 50.0, 200.0, 0.0, 0.0, 0.0, 0.0,
                 0.0, 0.0, 0.0, 0},
        // 100 + 10 MW/deg * 5.7296 deg = 157.3 MW, clipped to the 150 MW rating
        FlowCase{"DroopClippedToRate", HvdcControlMode::HvdcControlAngleDroop, 100.0, 150.0, 0.0, 10.0, 0.1, 0.0, -1.5, 1.5, 0.0, 1},
        FlowCase{"DroopReversedAngle", HvdcControlMode::HvdcControlAngleDroop, 0.0, 10.0, 0.0, 1.0, 0.0, 1.0, 0.1, -0.1, 0.0, 1},
        FlowCase{"DroopInsideRate", HvdcControlMode::HvdcControlAngleDroop, 0.0, 100.0, 0.0, 1.0, 0.5, 0.0,
                 -0.5 * 57.29577951308232 / 100.0, 0.5 * 57.29577951308232 / 100.0, 0.0, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HvdcFlows, InactiveLinkContributesNothingAndNeedsNoRecompute) {
  // Set point and angle difference are both nonzero, so only the inactive flag can explain zero
  // flows; it also keeps a droop link out of the recompute count.
  HvdcData hvdc = link(2, 0, 1, HvdcControlMode::HvdcControlAngleDroop, 100.0, 150.0);
  hvdc.setActiveAt(0, 0);
  const HvdcFlows flows = hvdc.computeFlows(100.0, arma::vec{0.3, 0.0});
  EXPECT_EQ(arma::accu(arma::abs(flows.Pbus)) + std::abs(flows.Pf[0]) + std::abs(flows.loading[0]), 0.0);
  EXPECT_EQ(flows.recompute, 0u);
}

TEST(HvdcFlows, LinksAtOneBusAddUp) {
  HvdcData hvdc(2, 2);
  for (uint64_t i = 0; i < 2; ++i) {
    hvdc.setCfValue(i, 0, 1);
    hvdc.setCtValue(i, 1, 1);
    hvdc.F[i] = 0;
    hvdc.T[i] = 1;
    hvdc.control_mode[i] = HvdcControlMode::HvdcControlPfix;
    hvdc.Pset[i] = 10.0 * (i + 1);
    hvdc.setRateAt(i, 100.0);
  }
  // The links carry 10 and 20 MW, together 30 / 100 = 0.3 per unit.
  const arma::cx_vec p = hvdc.Pbus(100.0, arma::vec(2, arma::fill::zeros));
  EXPECT_NEAR(p[0].real(), -0.3, 1e-15);
  EXPECT_NEAR(p[1].real(), 0.3, 1e-15);
  EXPECT_EQ(p[0].imag(), 0.0);
}

// Fixed flow is not clipped to the rate, so 10 MW over 0 is infinite. Droop flow is clipped to 0
// first, and 0 / 0 is NaN. Code that reads loading has to expect both.
TEST(HvdcFlows, ZeroRateGivesInfiniteOrNanLoading) {
  HvdcData fixed = link(2, 0, 1, HvdcControlMode::HvdcControlPfix, 10.0, 0.0);
  EXPECT_TRUE(std::isinf(fixed.computeFlows(100.0, arma::vec(2, arma::fill::zeros)).loading[0]));
  HvdcData droop = link(2, 0, 1, HvdcControlMode::HvdcControlAngleDroop, 10.0, 0.0);
  EXPECT_TRUE(std::isnan(droop.computeFlows(100.0, arma::vec(2, arma::fill::zeros)).loading[0]));
}

TEST(HvdcFlows, BusPositionsOutsideTheAnglesAreRefused) {
  HvdcData hvdc = link(3, 0, 2, HvdcControlMode::HvdcControlPfix, 10.0, 100.0);
  // The link ends at bus 2, but there are angles for buses 0 and 1 only.
  EXPECT_THROW(hvdc.computeFlows(100.0, arma::vec{0.0, 0.0}), std::out_of_range);
  // Position 3 fits the four angles but not the three buses of the block, so both limits are
  // checked.
  hvdc.T[0] = 3;
  EXPECT_THROW(hvdc.computeFlows(100.0, arma::vec(4, arma::fill::zeros)), std::out_of_range);
}

}  // namespace tarvik
