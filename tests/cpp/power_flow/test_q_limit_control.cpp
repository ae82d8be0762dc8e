/*
 * These tests pin how buses move between PV and PQ when the reactive power of their generators
 * meets its limits. One group calls a controlQLimits that edits Sbus and the index lists in place;
 * another calls controlReactivePowerFast, which hands back new types, Q and V. The last group
 * passes a QLimitControl, whose memory lets a bus return to PV in a later call, so there the order
 * of calls matters and TwoWayBus carries the state between them. For controlQLimits, Scalc holds
 * the net injection of the bus, so the load in Sspec is taken off before the limits are compared.
 */
#include <gtest/gtest.h>

#include "power_flow/q_limit_control.h"

namespace tarvik {

namespace {

// The arguments come as lower then upper, while QLimits is brace-initialised with the upper limit
// first. Keep the swap: reversed limits would be inverted, and inverted limits turn the control
// off instead of failing.
QLimits limits(const arma::vec& qmin, const arma::vec& qmax) { return QLimits{qmax, qmin}; }

}  // namespace

TEST(ControlQLimits, GeneratorAboveItsLimitBecomesPqAtTheLimit) {
  // Bus 1 is PV; its generator needs 1.2 against limits [-0.5, 1.0].
  arma::cx_vec Scalc = {arma::cx_double(0, 0), arma::cx_double(0.4, 1.2), arma::cx_double(-1, -0.3)};
  // Bus 1 has no reactive load here, so the generator's need equals the injection: 1.2 - 0.0 =
  // 1.2, which is 0.2 above the limit.
  arma::cx_vec Sspec = {arma::cx_double(0, 0), arma::cx_double(0.4, 0.0), arma::cx_double(-1, -0.3)};
  arma::cx_vec Sbus = Sspec;
  arma::uvec pv = {1}, pq = {2}, pvpq = {1, 2};
  const std::size_t switched = controlQLimits(Scalc, Sspec, Sbus, pv, pq, pvpq,
                                              limits({0, -0.5, 0}, {0, 1.0, 0}));
  EXPECT_EQ(switched, 1u);
  EXPECT_EQ(Sbus[1], arma::cx_double(0.4, 1.0));
  EXPECT_TRUE(pv.is_empty());
  // Bus 1 joins pq ahead of bus 2, and pvpq is the remaining pv followed by pq. With Armadillo's
  // default checks, comparing vectors of different lengths throws, so a list of the wrong length
  // also fails the test.
  EXPECT_TRUE(arma::all(pq == arma::uvec({1, 2})));
  EXPECT_TRUE(arma::all(pvpq == arma::uvec({1, 2})));
}

TEST(ControlQLimits, LocalLoadDoesNotShiftTheLimit) {
  // The bus takes 0.2 of reactive load; its generator supplies 0.25 and the bus injects 0.05.
  // Limit 0.3: within. Then the generator needs 0.35 (bus injects 0.15): beyond.
  const arma::cx_vec Sspec = {arma::cx_double(0, 0), arma::cx_double(0.5, -0.2)};
  // Comparing the injection alone with 0.3 would leave the bus PV in both blocks, since 0.05 and
  // 0.15 are both below it. Only taking off the -0.2 of load tells them apart.
  const QLimits q = limits({0, -0.3}, {0, 0.3});
  {
    // The call writes to Sbus and the index lists, so each block builds its own; Sspec is the
    // shared, constant reference for the load.
    arma::cx_vec Sbus = Sspec;
    arma::uvec pv = {1}, pq, pvpq = {1};
    EXPECT_EQ(controlQLimits({0, arma::cx_double(0.5, 0.05)}, Sspec, Sbus, pv, pq, pvpq, q), 0u);
    EXPECT_EQ(pv.n_elem, 1u);
  }
  {
    arma::cx_vec Sbus = Sspec;
    arma::uvec pv = {1}, pq, pvpq = {1};
    EXPECT_EQ(controlQLimits({0, arma::cx_double(0.5, 0.15)}, Sspec, Sbus, pv, pq, pvpq, q), 1u);
    // Load and generator at its limit: -0.2 + 0.3.
    EXPECT_NEAR(Sbus[1].imag(), 0.1, 1e-15);
    // Exact equality, because a switch may replace only the imaginary part; the scheduled active
    // power has to come through untouched.
    EXPECT_EQ(Sbus[1].real(), 0.5);
  }
}

TEST(ControlQLimits, SeveralBusesKeepTheOrderOfTheRest) {
  const arma::uword n = 8;
  arma::cx_vec Scalc(n, arma::fill::zeros), Sspec(n, arma::fill::zeros);
  Scalc[7] = arma::cx_double(0, 2.0);   // above
  Scalc[3] = arma::cx_double(0, 0.1);   // within
  Scalc[5] = arma::cx_double(0, -2.0);  // below
  arma::cx_vec Sbus = Sspec;
  // Both lists start out of order on purpose. Buses 7 and 5 leave pv, and the expected pq is
  // ascending, {1, 4, 5, 7}, rather than 4, 1 with the new ones appended. The expected pvpq is
  // again pv followed by pq: {3}, then {1, 4, 5, 7}.
  arma::uvec pv = {7, 3, 5}, pq = {4, 1}, pvpq = {7, 3, 5, 4, 1};
  // Sspec is zero throughout, so each injection is compared directly with [-1, 1]: 2.0 is above,
  // 0.1 within and -2.0 below.
  const QLimits q = limits(arma::vec(n, arma::fill::value(-1.0)), arma::vec(n, arma::fill::ones));
  EXPECT_EQ(controlQLimits(Scalc, Sspec, Sbus, pv, pq, pvpq, q), 2u);
  EXPECT_TRUE(arma::all(pv == arma::uvec({3})));
  EXPECT_TRUE(arma::all(pq == arma::uvec({1, 4, 5, 7})));
  EXPECT_TRUE(arma::all(pvpq == arma::uvec({3, 1, 4, 5, 7})));
  EXPECT_EQ(Sbus[7].imag(), 1.0);
  EXPECT_EQ(Sbus[5].imag(), -1.0);
}

TEST(ControlQLimits, BusesThatDoNotSwitch) {
  struct Case {
    const char* what;
    double q;
    double qmin;
    double qmax;
  };
  // A bus exactly on a limit still counts as within the range here, so the comparisons have to be
  // strict. This differs from controlReactivePowerFast, where a PV bus exactly at its limit does
  // become PQ. Ordered comparisons with NaN are false, so such a bus must stay PV rather than be
  // pinned to a limit.
  const Case cases[] = {
      {"inverted limits disable the control", 5.0, 1.0, -1.0},
      {"exactly at the upper limit", 1.0, -1.0, 1.0},
      {"exactly at the lower limit", -1.0, -1.0, 1.0},
      {"not a number", std::nan(""), -1.0, 1.0},
  };
  for (const Case& c : cases) {
    arma::cx_vec Scalc = {arma::cx_double(0, c.q)};
    const arma::cx_vec Sspec(1, arma::fill::zeros);
    arma::cx_vec Sbus = Sspec;
    arma::uvec pv = {0}, pq, pvpq = {0};
    EXPECT_EQ(controlQLimits(Scalc, Sspec, Sbus, pv, pq, pvpq, limits({c.qmin}, {c.qmax})), 0u)
        << c.what;
    EXPECT_EQ(pv.n_elem, 1u) << c.what;
    // A bus that does not switch must keep its Sbus entry; even the inverted row, with 5.0 outside
    // both numbers, writes nothing.
    EXPECT_EQ(Sbus[0], arma::cx_double(0, 0)) << c.what;
  }
}

TEST(ControlQLimits, EqualLimitsFixTheReactivePowerWhateverItIs) {
  // A unit with Qmin = Qmax (often 0 and 0) has no reactive range to hold a voltage with.
  for (const double q : {5.0, 0.3, -2.0, 0.0}) {
    const arma::cx_vec Scalc = {arma::cx_double(0.1, q), arma::cx_double(0.2, q)};
    const arma::cx_vec Sspec = {arma::cx_double(0.1, -0.05), arma::cx_double(0.2, 0.0)};
    arma::cx_vec Sbus = Sspec;
    arma::uvec pv = {0, 1}, pq, pvpq = {0, 1};
    EXPECT_EQ(controlQLimits(Scalc, Sspec, Sbus, pv, pq, pvpq, limits({0.3, 0.0}, {0.3, 0.0})), 2u)
        << q;
    EXPECT_TRUE(pv.is_empty());
    EXPECT_TRUE(arma::all(pq == arma::uvec({0, 1})));
    // The local load's -0.05 stays; the units add their fixed 0.3 and 0.
    EXPECT_DOUBLE_EQ(Sbus[0].imag(), 0.25) << q;
    EXPECT_DOUBLE_EQ(Sbus[1].imag(), 0.0) << q;
  }
}

TEST(ControlReactivePowerFast, EqualLimitsKeepTheBusPq) {
  Logger log;
  // Switched to PQ at 0 once; a voltage above or below the set point never brings it back.
  for (const double vm : {0.95, 1.05}) {
    // The magnitudes 0.95 and 1.05 lie on either side of the set point 1.0. With a real range, one
    // side would release a bus held at Qmax and the other a bus held at Qmin, so both directions
    // have to be blocked.
    const arma::cx_vec V = {arma::cx_double(1.0, 0.0), std::polar(vm, -0.1)};
    const QControlResult result =
        controlReactivePowerFast({.V = V, .Vset = {1.0, 1.0}, .Q = {0.0, 0.0},
                                  .limits = limits({-1.0, 0.0}, {1.0, 0.0}), .types = {3, 1}, .initial_types = {3, 2}},
                                 false, log);
    EXPECT_EQ(result.types[1], 1) << vm;
    EXPECT_EQ(result.Q[1], 0.0) << vm;
  }
  // This is the first switch itself: the bus is still type 2 (PV) and needs 0.2, so it becomes
  // type 1 (PQ) and its Q is cut to the fixed 0.
  const QControlResult first = controlReactivePowerFast(
      {.V = {arma::cx_double(1.0, 0.0), arma::cx_double(1.0, 0.0)}, .Vset = {1.0, 1.0}, .Q = {0.0, 0.2},
       .limits = limits({-1.0, 0.0}, {1.0, 0.0}), .types = {3, 2}, .initial_types = {3, 2}},
      false, log);
  EXPECT_EQ(first.types[1], 1);
  EXPECT_EQ(first.Q[1], 0.0);
}

TEST(ControlReactivePowerFast, PvBusesAtOrBeyondTheirLimitsBecomePq) {
  Logger log;
  const arma::cx_vec V(3, arma::fill::value(arma::cx_double(1.0, 0.0)));
  const arma::vec Vset(3, arma::fill::ones);
  // Bus 1 sits exactly on its upper limit of 1.0 and is expected to switch, as reaching the limit
  // is enough for this function. Bus 2 at -0.2 is below -0.1, so its Q is raised to -0.1. Bus 0,
  // of type 3, keeps its type.
  const arma::vec Q = {0.5, 1.0, -0.2};
  const QLimits q = limits({-2.0, -1.0, -0.1}, {2.0, 1.0, 1.0});
  const std::vector<int> types = {3, 2, 2};
  const QControlResult result = controlReactivePowerFast(
      {.V = V, .Vset = Vset, .Q = Q, .limits = q, .types = types, .initial_types = types}, false, log);
  EXPECT_EQ(result.types, (std::vector<int>{3, 1, 1}));
  EXPECT_EQ(result.Q[1], 1.0);
  EXPECT_EQ(result.Q[2], -0.1);
  EXPECT_TRUE(result.changed);
  // With the verbose argument false, switching two buses must leave the log empty.
  EXPECT_TRUE(log.lines.empty());
}

TEST(ControlReactivePowerFast, SwitchingBackNeedsTheVoltageToCrossItsSetPoint) {
  struct Case {
    const char* what;
    double q;      // generator output of the switched bus
    double vm;     // its voltage magnitude
    int type;      // expected type afterwards
    double q_out;  // expected reactive power afterwards
  };
  // Limits [-0.5, 0.5], set point 1.02, tolerance 1e-6.
  const Case cases[] = {
      {"at Qmax, voltage below the set point: stays", 0.5, 1.00, 1, 0.5},
      {"at Qmax, voltage at the set point: stays", 0.5, 1.02, 1, 0.5},
      {"at Qmax, voltage above the set point: back to PV", 0.5, 1.03, 2, 0.5},
      {"at Qmin, voltage above the set point: stays", -0.5, 1.04, 1, -0.5},
      {"at Qmin, voltage below the set point: back to PV", -0.5, 1.01, 2, -0.5},
      {"beyond Qmax, voltage low: held at Qmax", 0.7, 1.00, 1, 0.5},
  };
  for (const Case& c : cases) {
    Logger log;
    // The nonzero angle matters: restoring the set point must rescale the magnitude only, and with
    // an angle of zero a lost angle would go unnoticed.
    const arma::cx_vec V = {arma::cx_double(1.0, 0.0), std::polar(c.vm, -0.2)};
    const QControlResult result = controlReactivePowerFast({.V = V, .Vset = {1.0, 1.02}, .Q = {0.0, c.q},
                                                            .limits = limits({-1.0, -0.5}, {1.0, 0.5}),
                                                            .types = {3, 1}, .initial_types = {3, 2}},
                                                           false, log);
    EXPECT_EQ(result.types[1], c.type) << c.what;
    EXPECT_DOUBLE_EQ(result.Q[1], c.q_out) << c.what;
    // Expected to be true in every row, including those where type, Q and V all come back as they
    // went in. So the flag does not tell whether this particular call moved something.
    EXPECT_TRUE(result.changed) << c.what;
    if (c.type == 2) {
      // Back at the set point, keeping the angle.
      EXPECT_NEAR(std::abs(result.V[1]), 1.02, 1e-15) << c.what;
      EXPECT_NEAR(std::arg(result.V[1]), -0.2, 1e-15) << c.what;
    } else {
      // A bus that stays PQ keeps its voltage bit for bit, hence the exact comparison instead of a
      // tolerance.
      EXPECT_EQ(result.V[1], V[1]) << c.what;
    }
  }
}

TEST(ControlReactivePowerFast, VerboseWritesOneLogLine) {
  Logger log;
  const arma::cx_vec V(1, arma::fill::value(arma::cx_double(1.0, 0.0)));
  // The only bus is PQ both now and initially, so there is no voltage control to give up or
  // restore, and the result must report no change while the log line is still written.
  const QControlResult result =
      controlReactivePowerFast({.V = V, .Vset = {1.0}, .Q = {0.0}, .limits = limits({-1.0}, {1.0}), .types = {1},
                                .initial_types = {1}},
                               true, log);
  // Stops the test on failure, since the next check indexes the first line and would read past the
  // end of an empty log.
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_EQ(log.lines[0], "Q Control logic (fast)");
  EXPECT_FALSE(result.changed);
}

}  // namespace tarvik

namespace tarvik {

TEST(ControlQLimits, RefusesColumnsOfOtherLengths) {
  arma::cx_vec Sbus(2, arma::fill::zeros);
  arma::uvec pv = {1}, pq, pvpq = {1};
  // One limit entry against two buses. Mismatched lengths give invalid_argument, while an index
  // outside the columns, as with pv = {4} below, gives out_of_range.
  const QLimits short_limits{arma::vec(1, arma::fill::ones), arma::vec(1, arma::fill::zeros)};
  EXPECT_THROW(controlQLimits(Sbus, Sbus, Sbus, pv, pq, pvpq, short_limits), std::invalid_argument);
  pv = {4};
  const QLimits q{arma::vec(2, arma::fill::ones), arma::vec(2, arma::fill::zeros)};
  EXPECT_THROW(controlQLimits(Sbus, Sbus, Sbus, pv, pq, pvpq, q), std::out_of_range);
  Logger log;
  // Here Vset is the short column, with one entry for two buses; the others have two.
  EXPECT_THROW(controlReactivePowerFast({.V = arma::cx_vec(2, arma::fill::ones), .Vset = {1.0}, .Q = {0.0, 0.0},
                                         .limits = limits({0.0, 0.0}, {1.0, 1.0}), .types = {1, 2},
                                         .initial_types = {1, 2}},
                                        false, log),
               std::invalid_argument);
}

}  // namespace tarvik

namespace tarvik {

namespace {

// Bus 0 slack, bus 1 a PV bus with limits [-0.5, 0.5] and set point 1.02, bus 2 PQ.
struct TwoWayBus {
  arma::cx_vec Sspec = {arma::cx_double(0, 0), arma::cx_double(0.3, 0.0), arma::cx_double(-1, -0.3)};
  // Copied from Sspec, so Sspec has to be declared first: default member initialisers run in
  // declaration order.
  arma::cx_vec Sbus = Sspec;
  arma::vec Vm = {1.0, 1.02, 0.98};
  arma::uvec pv = {1}, pq = {2}, pvpq = {1, 2};
  QLimits q = limits({0, -0.5, 0}, {0, 0.5, 0});
  // Built from the set points, not from Vm, and kept for the life of the object: it remembers
  // which buses are at a limit between calls. A test that needs a clean history must create a new
  // TwoWayBus.
  QLimitControl control{arma::vec{1.0, 1.02, 1.0}};

  // One call with the units of bus 1 supplying q_gen at magnitude vm.
  QLimitSwitches call(double q_gen, double vm, bool returns = true) {
    // Written on each call because it stands for the voltage a solver would have found since the
    // last one; a return to PV then overwrites it with the set point.
    Vm[1] = vm;
    // The generator output is added to the scheduled power, so q_gen is what gets compared with
    // the limits.
    const arma::cx_vec Scalc = {arma::cx_double(0, 0), Sspec[1] + arma::cx_double(0, q_gen), Sspec[2]};
    // Sbus, Vm, the index lists and the control are updated in this object, so the next call
    // continues from the result of this one.
    return controlQLimits({.Scalc = Scalc, .Sspec = Sspec, .Sbus = Sbus, .Vm = Vm, .pv = pv, .pq = pq, .pvpq = pvpq,
                           .q_limits = q, .control = control, .returns = returns});
  }
};

}  // namespace

TEST(ControlQLimitsBothWays, UnitsTakeTheVoltageBackOnlyWhereTheLimitIsRelieved) {
  struct Case {
    const char* what;
    double q_gen;      // what the units need when the bus is PV
    double vm_after;   // the bus's magnitude once PQ at the limit
    bool back_to_pv;
  };
  const Case cases[] = {
      {"Qmax, voltage above the set point: back", 0.7, 1.03, true},
      {"Qmax, voltage below the set point: stays", 0.7, 1.01, false},
      {"Qmax, voltage within the margin above: stays", 0.7, 1.02 + 0.5 * kSetPointMargin, false},
      {"Qmin, voltage below the set point: back", -0.7, 1.01, true},
      {"Qmin, voltage above the set point: stays", -0.7, 1.03, false},
  };
  for (const Case& c : cases) {
    TwoWayBus bus;
    // The voltage is at its set point, as it is for a PV bus, and 0.7 or -0.7 is beyond the 0.5
    // limits, so every row starts with a switch to PQ.
    const QLimitSwitches first = bus.call(c.q_gen, 1.02);
    ASSERT_EQ(first.to_pq, 1u) << c.what;
    const double limit = c.q_gen > 0 ? 0.5 : -0.5;
    EXPECT_DOUBLE_EQ(bus.Sbus[1].imag(), limit) << c.what;
    EXPECT_TRUE(bus.control.atLimit(1)) << c.what;
    EXPECT_EQ(bus.control.limit(1), limit) << c.what;

    // PQ at the limit now: its Q is the limit, its voltage free.
    const QLimitSwitches second = bus.call(limit, c.vm_after);
    EXPECT_EQ(second.to_pq, 0u) << c.what;
    EXPECT_EQ(second.to_pv, c.back_to_pv ? 1u : 0u) << c.what;
    if (c.back_to_pv) {
      EXPECT_TRUE(arma::all(bus.pv == arma::uvec({1}))) << c.what;
      EXPECT_TRUE(arma::all(bus.pq == arma::uvec({2}))) << c.what;
      EXPECT_TRUE(arma::all(bus.pvpq == arma::uvec({1, 2}))) << c.what;
      // The limit value must be taken out again, leaving the scheduled 0.0; otherwise a later
      // comparison or solution would start from the old limit.
      EXPECT_DOUBLE_EQ(bus.Sbus[1].imag(), 0.0) << c.what;
      EXPECT_EQ(bus.Vm[1], 1.02) << c.what;  // back at its set point
      EXPECT_FALSE(bus.control.anyAtLimit()) << c.what;
    } else {
      EXPECT_TRUE(bus.pv.is_empty()) << c.what;
      EXPECT_TRUE(arma::all(bus.pq == arma::uvec({1, 2}))) << c.what;
      EXPECT_EQ(bus.Vm[1], c.vm_after) << c.what;
    }
  }
}

TEST(ControlQLimitsBothWays, NoReturnBeforeASolutionIsReached) {
  TwoWayBus bus;
  // The bus is first put at Qmax. The next two calls have equal inputs apart from the returns
  // flag, so that flag alone decides whether it goes back, and refusing once must not block a
  // later return.
  ASSERT_EQ(bus.call(0.7, 1.02).to_pq, 1u);
  // Far from a solution the voltage says nothing yet: the bus stays at its limit.
  EXPECT_EQ(bus.call(0.5, 1.05, false).total(), 0u);
  EXPECT_TRUE(bus.control.atLimit(1));
  EXPECT_EQ(bus.call(0.5, 1.05, true).to_pv, 1u);
}

TEST(ControlQLimitsBothWays, TwoUnitsAtOneBusSwitchTogetherOnTheirSummedLimits) {
  // The limits per bus are the sum of its units': two of [-0.25, 0.25] each.
  TwoWayBus bus;
  bus.q = limits({0, -0.25 - 0.25, 0}, {0, 0.25 + 0.25, 0});
  EXPECT_EQ(bus.call(0.45, 1.02).total(), 0u);  // within the sum, beyond either unit alone
  EXPECT_EQ(bus.call(0.55, 1.02).to_pq, 1u);
  EXPECT_DOUBLE_EQ(bus.Sbus[1].imag(), 0.5);
  EXPECT_EQ(bus.call(0.5, 1.025).to_pv, 1u);
}

TEST(ControlQLimitsBothWays, ABusThatWouldCycleIsHeldAtItsLimit) {
  TwoWayBus bus;
  // Each round is one switch to PQ and one return to PV, which uses up the allowed returns
  // exactly. No bus may be reported as held while returns remain.
  for (unsigned round = 0; round < kMaxQLimitReturns; ++round) {
    ASSERT_EQ(bus.call(0.7, 1.02).to_pq, 1u) << round;
    ASSERT_EQ(bus.call(0.5, 1.03).to_pv, 1u) << round;
    EXPECT_TRUE(bus.control.heldBuses().empty()) << round;
  }
  // The limit is on returns only: the bus may still leave PV after its last permitted return.
  ASSERT_EQ(bus.call(0.7, 1.02).to_pq, 1u);
  // One return too many: it stays at Qmax, and is named.
  EXPECT_EQ(bus.call(0.5, 1.03).total(), 0u);
  EXPECT_TRUE(bus.control.atLimit(1));
  EXPECT_TRUE(bus.pv.is_empty());
  EXPECT_EQ(bus.control.heldBuses(), std::vector<arma::uword>{1});
  EXPECT_TRUE(arma::all(bus.control.limitedBuses() == arma::uvec({1})));
}

TEST(ControlQLimitsBothWays, EqualLimitsNeverGiveTheVoltageBack) {
  TwoWayBus bus;
  // Both limits are 0.1, so the first call, needing 0.0, switches the bus up to 0.1. Later
  // voltages of 1.10 and 0.90 would relieve an upper and a lower limit, yet neither may bring it
  // back.
  bus.q = limits({0, 0.1, 0}, {0, 0.1, 0});
  ASSERT_EQ(bus.call(0.0, 1.02).to_pq, 1u);
  EXPECT_EQ(bus.call(0.1, 1.10).total(), 0u);
  EXPECT_EQ(bus.call(0.1, 0.90).total(), 0u);
  // Staying PQ for lack of a range is not cycling, so the bus must not be named among the held
  // ones.
  EXPECT_TRUE(bus.control.heldBuses().empty());
}

TEST(ControlQLimitsBothWays, RefusesColumnsOfOtherLengths) {
  TwoWayBus bus;
  // Vm now has two entries while the other columns have three.
  bus.Vm = arma::vec(2, arma::fill::ones);
  const arma::cx_vec Scalc(3, arma::fill::zeros);
  EXPECT_THROW(controlQLimits({.Scalc = Scalc, .Sspec = bus.Sspec, .Sbus = bus.Sbus, .Vm = bus.Vm, .pv = bus.pv,
                               .pq = bus.pq, .pvpq = bus.pvpq, .q_limits = bus.q, .control = bus.control,
                               .returns = true}),
               std::invalid_argument);
}

}  // namespace tarvik
