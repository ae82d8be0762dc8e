/*
 * Checks the short-circuit options, the result tables and the solve of one island. The solver
 * tests start from a two-bus island small enough to work out by hand: its sequence admittances and
 * pre-fault voltages go in, and sequence voltages, line flows and short-circuit power come out.
 * Failure cases change one field of that island and expect an exception.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <stdexcept>
#include <string>

#include "analyses/short_circuit.h"

namespace tarvik {

namespace {

using cx = std::complex<double>;

// A source of impedance j0.2 at bus 0 behind a line j0.1 to bus 1, unloaded at 1 p.u.; every
// sequence network alike. Bus 0 is the slack, bus 1 a PQ bus.
ShortCircuitIsland radialIsland(ShortCircuitType tpe) {
  ShortCircuitIsland island;
  const cx yl = 1.0 / cx(0.0, 0.1);
  const cx yg = 1.0 / cx(0.0, 0.2);
  // With yl = -j10 and yg = -j5 this is {{-j15, j10}, {j10, -j10}}. The source admittance to
  // ground keeps it invertible; seen from bus 1 the impedance is j0.2 + j0.1 = j0.3, the basis of
  // the expected values below.
  arma::cx_mat Y = {{yl + yg, -yl}, {-yl, yl}};
  island.Y0 = island.Y1 = island.Y2 = arma::sp_cx_mat(Y);
  island.Yf1 = arma::sp_cx_mat(arma::cx_mat{{yl, -yl}});
  island.Yt1 = arma::sp_cx_mat(arma::cx_mat{{-yl, yl}});
  island.Cf = UwordSpMat(arma::umat{{1, 0}});
  island.Ct = UwordSpMat(arma::umat{{0, 1}});
  island.rates = {50.0};
  island.V = {cx(1.0, 0.0), cx(1.0, 0.0)};
  island.zf = 0.0;
  island.h = 1;
  island.tpe = static_cast<int32_t>(tpe);
  return island;
}

}  // namespace

TEST(ShortCircuitOptions, DefaultsAndUnknownKinds) {
  const ShortCircuitOptions options;
  EXPECT_EQ(options.tpe, static_cast<int32_t>(ShortCircuitType::ThreePhase));
  EXPECT_EQ(options.bus_idx, 0u);
  EXPECT_EQ(options.fault_impedance, cx(0.0, 0.01));
  for (const int32_t tpe : {0, 5, -1}) {
    try {
      ShortCircuitOptions(tpe, 0, 0.0);
      // FAIL() returns from the test instead of throwing, so the catch below cannot swallow it.
      FAIL() << tpe;
    } catch (const std::invalid_argument& e) {
      EXPECT_EQ(std::string(e.what()), "Unknown short-circuit type " + std::to_string(tpe));
    }
  }
}

TEST(ShortCircuitOptions, FaultImpedanceMustBeFinite) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    cx zf;
    // Expected spelling in the message: a zero part prints as 0 and the imaginary part carries its
    // sign.
    const char* text;
  } cases[] = {{cx(nan, 0.0), "nan+0j"}, {cx(0.0, nan), "0+nanj"}, {cx(inf, 0.01), "inf+0.01j"},
               {cx(0.0, -inf), "0-infj"}};
  for (const auto& c : cases) {
    try {
      ShortCircuitOptions(static_cast<int32_t>(ShortCircuitType::ThreePhase), 0, c.zf);
      FAIL() << c.text;
    } catch (const std::invalid_argument& e) {
      EXPECT_EQ(std::string(e.what()), std::string("The fault impedance must be a finite number, not ") + c.text);
    }
    // The island solve refuses it too, whichever way the options were filled.
    ShortCircuitFactors factors;
    ShortCircuitIsland island = radialIsland(ShortCircuitType::LineGround);
    // Writing the field directly bypasses the constructor's check; the island is otherwise
    // solvable, so only zf can cause the refusal.
    island.zf = c.zf;
    EXPECT_THROW(solveShortCircuitIsland(island, factors), std::invalid_argument) << c.text;
  }
}

TEST(ShortCircuitResults, SizedFromTheCountsAndRefusingForeignHvdcRows) {
  ShortCircuitResults empty(3, 2, 0, arma::uvec());
  EXPECT_EQ(empty.voltage1.n_rows, 0u);
  EXPECT_EQ(empty.voltage1.n_cols, 3u);
  EXPECT_EQ(empty.bus_names.size(), 3u);
  EXPECT_EQ(empty.branch_names.size(), 2u);

  ShortCircuitResults results(3, 2, 1, arma::uvec{3600, 0});
  EXPECT_EQ(results.bus_types.n_rows, 2u);
  try {
    results.setHvdcResultsAt(0, arma::vec(2), arma::vec(1), arma::vec(1), arma::vec(1));
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "_hvdc_Pf.n_cols == Pf.n_elem");
  }
  results.setHvdcResultsAt(1, {1.0}, {-0.9}, {0.1}, {50.0});
  EXPECT_EQ(results.hvdc_Pt(1, 0), -0.9);
  // Row 0 is still zero: neither the refused call nor the write to row 1 changed it.
  EXPECT_EQ(results.hvdc_Pf(0, 0), 0.0);
}

TEST(SolveShortCircuitIsland, BoltedFaultsBehindALine) {
  ShortCircuitFactors factors;
  const NumericShortCircuitResults three = solveShortCircuitIsland(radialIsland(ShortCircuitType::ThreePhase), factors);
  // The fault current is 1 / j0.3, so the source impedance drops 0.2 / 0.3 of the voltage and bus
  // 0 keeps 1/3.
  EXPECT_NEAR(std::abs(three.voltage1[0] - 1.0 / 3.0), 0.0, 1e-14);
  EXPECT_NEAR(std::abs(three.voltage1[1]), 0.0, 1e-14);
  EXPECT_TRUE(arma::all(three.voltage0 == cx(0.0)));
  EXPECT_TRUE(arma::all(three.voltage2 == cx(0.0)));
  // The line carries 1 / 0.3 p.u. out of bus 0, at a third of the voltage.
  EXPECT_NEAR(std::abs(three.Sf[0]) / 100.0, (1.0 / 3.0) * (1.0 / 0.3), 1e-12);
  EXPECT_NEAR(std::abs(three.SCC[1] - 100.0 / std::conj(cx(0.0, 0.3))), 0.0, 1e-10);
  // Loading uses the active part only. This flow, about j111 MVA, is purely reactive, so the
  // loading is near zero despite the large current.
  EXPECT_NEAR(three.Loading[0], three.Sf[0].real() / 50.0, 1e-15);

  // Line-line: no zero sequence at all, and I2 = -I1 shows as equal positive and negative voltages.
  const NumericShortCircuitResults ll = solveShortCircuitIsland(radialIsland(ShortCircuitType::LineLine), factors);
  EXPECT_TRUE(arma::all(ll.voltage0 == cx(0.0)));
  // The two j0.3 networks in series give I1 = 1 / j0.6, hence V1 = 1 - 0.3 / 0.6 = 0.5.
  EXPECT_NEAR(std::abs(ll.voltage1[1] - 0.5), 0.0, 1e-14);
  EXPECT_NEAR(std::abs(ll.voltage2[1] - 0.5), 0.0, 1e-14);

  ShortCircuitIsland unknown = radialIsland(ShortCircuitType::ThreePhase);
  unknown.tpe = 9;
  EXPECT_THROW(solveShortCircuitIsland(unknown, factors), std::invalid_argument);
}

TEST(SolveShortCircuitIsland, SingularNeededMatrixFails) {
  ShortCircuitFactors factors;
  ShortCircuitIsland island = radialIsland(ShortCircuitType::LineGround);
  // Nothing ties this network to ground: each row sums to zero, so the matrix is singular.
  island.Y0 = arma::sp_cx_mat(arma::cx_mat{{cx(0.0, -10.0), cx(0.0, 10.0)}, {cx(0.0, 10.0), cx(0.0, -10.0)}});
  try {
    solveShortCircuitIsland(island, factors);
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "spsolve(): solution not found");
  }
  // The same floating zero sequence does not matter to a fault that does not use it.
  island.tpe = static_cast<int32_t>(ShortCircuitType::LineLine);
  EXPECT_NO_THROW(solveShortCircuitIsland(island, factors));
}

}  // namespace tarvik
