/*
 * Compares the admittance matrices of small circuits with values computed from the branch
 * equations. Each test fills the branch, shunt or generator data, derives the connectivity from
 * the circuit and passes it back to the full, the series or the sequence variant of the
 * calculation. The connectivity must match the circuit's dimensions. Shunt values are entered on
 * the circuit's base of 100, so 50j appears as 0.5j in the matrices. The final test bypasses the
 * circuit and checks the assembly step against plain matrix products.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <complex>

#include "power_flow/acdc_fixtures.h"
#include "power_flow/grid_fixtures.h"
#include "numeric/numeric_circuit.h"

namespace tarvik {

namespace {

using cx = std::complex<double>;
const cx j(0.0, 1.0);

// Largest entry-wise difference of two sparse matrices of the same shape.
double maxDifference(const arma::sp_cx_mat& a, const arma::sp_cx_mat& b) {
  // EXPECT is used because the ASSERT macros need a function returning void.
  EXPECT_EQ(a.n_rows, b.n_rows);
  EXPECT_EQ(a.n_cols, b.n_cols);
  // The dense copies make an entry stored in only one of the matrices count as a difference from
  // zero.
  return arma::abs(arma::cx_mat(a) - arma::cx_mat(b)).max();
}

// A compressed-column matrix must keep its rows ascending within each column.
void expectSortedColumns(const arma::sp_cx_mat& M) {
  // Armadillo may hold element writes in a cache, so the compressed arrays are brought up to date
  // before they are read directly.
  M.sync();
  // Each entry is compared with the one before it, starting at the second of the column, so
  // columns with no entry or one entry are passed over. The strict comparison also rejects a row
  // stored twice.
  for (arma::uword c = 0; c < M.n_cols; ++c)
    for (arma::uword k = M.col_ptrs[c] + 1; k < M.col_ptrs[c + 1]; ++k)
      EXPECT_LT(M.row_indices[k - 1], M.row_indices[k]);
}

// One branch 0 -> 1 between two buses, every converter parameter 0.
NumericCircuit oneBranch(double r, double x, double b) {
  // Two buses and one branch. The incidence setters take the branch first and then the bus, so the
  // calls below place the from end at bus 0 and the to end at bus 1.
  NumericCircuit nc(2, 1, 0, 0, 0, 0, 0, 100.0);
  nc.branch_data.setCfValue(0, 0, 1);
  nc.branch_data.setCtValue(0, 1, 1);
  nc.branch_data.r[0] = r;
  nc.branch_data.x[0] = x;
  nc.branch_data.b[0] = b;
  return nc;
}

}  // namespace

TEST(AdmittanceMatrices, Ieee14MatchesThePiModelOfTheBranchData) {
  const testing::TestGrid grid = testing::ieee14();
  const NumericCircuit nc = testing::ieee14Circuit();
  const AdmittanceMatrices Y = nc.getAdmittances(nc.getConnectivity());
  EXPECT_LT(maxDifference(Y.Ybus, grid.admittances.Ybus), 1e-12);
  EXPECT_LT(maxDifference(Y.Yf, grid.admittances.Yf), 1e-12);
  EXPECT_LT(maxDifference(Y.Yt, grid.admittances.Yt), 1e-12);
  expectSortedColumns(Y.Ybus);
  expectSortedColumns(Y.Yf);
  // Yf and Yt hold at most the from and to entry of each branch.
  EXPECT_LE(Y.Yf.n_nonzero, 2 * grid.nbr());
  // Branch 7 is a transformer with ratio 0.978 and no phase shift, so its complex tap is real.
  EXPECT_NEAR(std::abs(Y.tap[7] - cx(0.978, 0.0)), 0.0, 1e-15);
}

TEST(AdmittanceMatrices, OneLine) {
  const NumericCircuit nc = oneBranch(0.0, 0.1, 0.02);
  const AdmittanceMatrices Y = nc.getAdmittances(nc.getConnectivity());
  const arma::cx_mat Ybus(Y.Ybus);
  // The series admittance is 1 / 0.1j = -10j and each end carries half of b, 0.01j. The diagonal
  // is therefore -9.99j and the off-diagonal entries are +10j.
  EXPECT_NEAR(std::abs(Ybus(0, 0) - (-9.99 * j)), 0.0, 1e-12);
  EXPECT_NEAR(std::abs(Ybus(0, 1) - 10.0 * j), 0.0, 1e-12);
  EXPECT_NEAR(std::abs(Ybus(1, 0) - 10.0 * j), 0.0, 1e-12);
  EXPECT_NEAR(std::abs(Ybus(1, 1) - (-9.99 * j)), 0.0, 1e-12);
}

TEST(AdmittanceMatrices, InactiveBranchContributesNothingButKeepsItsTap) {
  NumericCircuit nc = oneBranch(0.0, 0.1, 0.02);
  nc.branch_data.active[0] = 0;
  nc.branch_data.tap_module[0] = 1.05;
  const AdmittanceMatrices Y = nc.getAdmittances(nc.getConnectivity());
  // The matrices lose the entries but keep their dimensions, as the next two checks show, so bus
  // and branch indices stay valid.
  EXPECT_EQ(Y.Ybus.n_nonzero + Y.Yf.n_nonzero + Y.Yt.n_nonzero, 0u);
  EXPECT_EQ(Y.Ybus.n_rows, 2u);
  EXPECT_EQ(Y.Yf.n_rows, 1u);
  EXPECT_NEAR(Y.tap[0].real(), 1.05, 1e-15);
}

// Every parameter that enters the branch equations gets a value away from neutral, so a factor
// left out or put at the wrong end changes at least one of the four entries.
TEST(AdmittanceMatrices, TapConverterAndShunt) {
  NumericCircuit nc(3, 1, 0, 0, 0, 0, 1, 100.0);
  nc.branch_data.setCfValue(0, 0, 1);
  nc.branch_data.setCtValue(0, 1, 1);
  BranchData& br = nc.branch_data;
  br.r[0] = 0.01;
  br.x[0] = 0.1;
  br.b[0] = 0.04;
  br.tap_module[0] = 1.05;
  br.tap_angle[0] = 0.1;
  br.k[0] = 0.9;
  br.vtap_f[0] = 1.1;
  br.vtap_t[0] = 0.95;
  br.beq[0] = 0.3;
  br.G0sw[0] = 0.02;
  br.alpha3[0] = 0.01;
  // Here the bus comes first and the device second, the reverse of setCfValue. The shunt sits at
  // bus 2, where no branch ends, so Ybus(2, 2) holds nothing else.
  nc.shunt_data.setConnectivityValue(2, 0, 1);
  nc.shunt_data.setYshAt(0, 50.0 * j);
  const AdmittanceMatrices Y = nc.getAdmittances(nc.getConnectivity());

  const cx ys = 1.0 / cx(0.01, 0.1);
  // Half of b = 0.04, the share of one end.
  const cx bc2 = 0.02 * j;
  // The converter factor k multiplies the tap module: 0.9 * 1.05 = 0.945.
  const double mp = 0.9 * 1.05;
  const cx tap = mp * std::polar(1.0, 0.1);
  // 0.03 is G0sw + alpha3 and stays outside the division by the tap. The 0.3 of beq is divided
  // along with the series and charging terms, and appears at the from end only.
  const cx yff = 0.03 + (ys + bc2 + 0.3 * j) / (mp * mp * 1.1 * 1.1);
  // The conjugate is used here and the plain tap in the opposite entry, so a phase shift makes the
  // matrix unsymmetric. The virtual taps 1.1 and 0.95 are real and enter both entries alike.
  const cx yft = -ys / (std::conj(tap) * 1.1 * 0.95);
  const cx ytf = -ys / (tap * 0.95 * 1.1);
  const cx ytt = (ys + bc2) / (0.95 * 0.95);
  const arma::cx_mat Yf(Y.Yf), Yt(Y.Yt), Ybus(Y.Ybus);
  EXPECT_NEAR(std::abs(Yf(0, 0) - yff), 0.0, 1e-12);
  EXPECT_NEAR(std::abs(Yf(0, 1) - yft), 0.0, 1e-12);
  EXPECT_NEAR(std::abs(Yt(0, 0) - ytf), 0.0, 1e-12);
  EXPECT_NEAR(std::abs(Yt(0, 1) - ytt), 0.0, 1e-12);
  EXPECT_NEAR(std::abs(Ybus(2, 2) - 0.5 * j), 0.0, 1e-15);
  // The reported tap includes k but not the virtual taps.
  EXPECT_NEAR(std::abs(Y.tap[0] - tap), 0.0, 1e-15);
}

TEST(AdmittanceMatrices, ConnectivityOfAnotherCircuitIsRefused) {
  const NumericCircuit nc = oneBranch(0.0, 0.1, 0.0);
  // It has the same single branch but three buses instead of two, so only the bus dimension
  // disagrees.
  const NumericCircuit other(3, 1, 0, 0, 0, 0, 0, 100.0);
  EXPECT_THROW(nc.getAdmittances(other.getConnectivity()), std::invalid_argument);
  EXPECT_THROW(nc.getSeriesAdmittances(other.getConnectivity()), std::invalid_argument);
  EXPECT_THROW(nc.getSequenceAdmittances(other.getConnectivity(), 1), std::invalid_argument);
}

TEST(SeriesAdmittanceMatrices, SeriesAndShuntApart) {
  NumericCircuit nc(3, 1, 0, 0, 0, 0, 1, 100.0);
  nc.branch_data.setCfValue(0, 0, 1);
  nc.branch_data.setCtValue(0, 1, 1);
  nc.branch_data.r[0] = 0.02;
  nc.branch_data.x[0] = 0.1;
  nc.branch_data.b[0] = 0.04;
  nc.branch_data.g[0] = 0.002;
  nc.branch_data.tap_module[0] = 1.1;
  nc.branch_data.tap_angle[0] = 0.2;
  nc.branch_data.k[0] = 5.0;  // not part of the series model
  nc.shunt_data.setConnectivityValue(2, 0, 1);
  nc.shunt_data.setYshAt(0, 50.0 * j);
  const SeriesAdmittanceMatrices Y = nc.getSeriesAdmittances(nc.getConnectivity());
  const cx ys = 1.0 / cx(0.02, 0.1);
  // Built without k. Had the factor 5 been included, the from diagonal would come out 25 times
  // smaller.
  const cx tap = 1.1 * std::polar(1.0, 0.2);
  const arma::cx_mat Yseries(Y.Yseries);
  // The product of the tap and its conjugate is the squared module, 1.21. The angle therefore
  // cancels on the diagonal and survives only in the off-diagonal entries.
  EXPECT_NEAR(std::abs(Yseries(0, 0) - ys / (tap * std::conj(tap))), 0.0, 1e-12);
  EXPECT_NEAR(std::abs(Yseries(0, 1) - (-ys / std::conj(tap))), 0.0, 1e-12);
  EXPECT_NEAR(std::abs(Yseries(1, 0) - (-ys / tap)), 0.0, 1e-12);
  EXPECT_NEAR(std::abs(Yseries(1, 1) - ys), 0.0, 1e-12);
  // The shunt device is left out of the series matrix and shows up in Yshunt[2] below.
  EXPECT_EQ(Yseries(2, 2), cx(0.0, 0.0));
  // Half the charging at each end; the from end sees it through the tap, as in Ybus.
  const cx half = cx(0.001, 0.02);
  EXPECT_NEAR(std::abs(Y.Yshunt[0] - half / (1.1 * 1.1)), 0.0, 1e-15);
  EXPECT_NEAR(std::abs(Y.Yshunt[1] - half), 0.0, 1e-15);
  EXPECT_NEAR(std::abs(Y.Yshunt[2] - 0.5 * j), 0.0, 1e-15);
}

// The series-embedding solvers (HELM, linear AC) solve Yseries + diag(Yshunt) as the grid, so for
// plain branches it must be Ybus, taps and virtual taps (winding voltages) included.
TEST(SeriesAdmittanceMatrices, SeriesPlusShuntIsTheBusAdmittance) {
  // A chain 0 - 1 - 2. Branch 0 stays at neutral tap while branch 1 gets a ratio, a phase shift
  // and virtual taps, so bus 1 joins a plain end to a transformed one.
  NumericCircuit nc(3, 2, 0, 0, 0, 0, 1, 100.0);
  for (arma::uword k = 0; k < 2; ++k) {
    nc.branch_data.setCfValue(k, k, 1);
    nc.branch_data.setCtValue(k, k + 1, 1);
    nc.branch_data.r[k] = 0.01 + 0.01 * k;
    nc.branch_data.x[k] = 0.1;
    nc.branch_data.b[k] = 0.03;
    nc.branch_data.tap_module[k] = 1.0;
    nc.branch_data.tap_angle[k] = 0.0;
  }
  nc.branch_data.tap_module[1] = 0.97;
  nc.branch_data.tap_angle[1] = 0.1;
  nc.branch_data.vtap_f[1] = 1.05;
  nc.branch_data.vtap_t[1] = 0.98;
  nc.shunt_data.setConnectivityValue(2, 0, 1);
  nc.shunt_data.setYshAt(0, 20.0 * j);
  const ConnectivityMatrices conn = nc.getConnectivity();
  const SeriesAdmittanceMatrices series = nc.getSeriesAdmittances(conn);
  const arma::cx_mat expected(nc.getAdmittances(conn).Ybus);
  // Yshunt is a vector with one value per bus and has to be put back on the diagonal before the
  // comparison. At bus 2 it combines the half charging of branch 1 with the 0.2j of the shunt
  // device.
  const arma::cx_mat actual = arma::cx_mat(series.Yseries) + arma::diagmat(series.Yshunt);
  EXPECT_LT(arma::abs(actual - expected).max(), 1e-12);
}

// With no branch the series matrix must still have one row per bus, so that a solver can index it,
// and the shunt alone remains: (1 + 20j) / 100.
TEST(SeriesAdmittanceMatrices, WithoutBranches) {
  NumericCircuit nc(2, 0, 0, 0, 0, 0, 1, 100.0);
  nc.shunt_data.setConnectivityValue(1, 0, 1);
  nc.shunt_data.setYshAt(0, cx(1.0, 20.0));
  const SeriesAdmittanceMatrices Y = nc.getSeriesAdmittances(nc.getConnectivity());
  EXPECT_EQ(Y.Yseries.n_rows, 2u);
  EXPECT_EQ(Y.Yseries.n_nonzero, 0u);
  EXPECT_EQ(Y.Yshunt[1], cx(0.01, 0.2));
}

// Expected entries (from-bus diagonal, from-to, to-from, to-bus diagonal) of one transformer in
// each sequence, for its winding connections.
struct SequenceCase {
  PhasesConnection from, to;
  int sequence;
  cx ff, ft, tf, tt;  // as multiples of ys
};

TEST(SequenceAdmittances, WindingConnectionsDecideHowATransformerEntersEachSequence) {
  // A rotation by 30 degrees, the shift between a star and a delta winding; lag is its conjugate.
  const cx lead = std::polar(1.0, M_PI / 6.0);
  const cx lag = std::polar(1.0, -M_PI / 6.0);
  // In sequence 0 only a grounded star winding gives the current a path to earth: paired with a
  // delta it leaves a shunt at its own end and no coupling, and an ungrounded star leaves nothing.
  // In sequences 1 and 2 the branch always couples both buses, and a star paired with a delta
  // rotates the off-diagonal entries, in opposite directions for the two sequences.
  const std::vector<SequenceCase> cases = {
      {PhasesConnection::GroundedStar, PhasesConnection::GroundedStar, 0, 1.0, -1.0, -1.0, 1.0},
      {PhasesConnection::GroundedStar, PhasesConnection::Delta, 0, 1.0, 0.0, 0.0, 0.0},
      {PhasesConnection::Delta, PhasesConnection::GroundedStar, 0, 0.0, 0.0, 0.0, 1.0},
      {PhasesConnection::Star, PhasesConnection::Star, 0, 0.0, 0.0, 0.0, 0.0},
      {PhasesConnection::Star, PhasesConnection::Delta, 0, 0.0, 0.0, 0.0, 0.0},
      {PhasesConnection::Delta, PhasesConnection::Star, 1, 1.0, -lead, -lag, 1.0},
      {PhasesConnection::Delta, PhasesConnection::Star, 2, 1.0, -lag, -lead, 1.0},
      {PhasesConnection::GroundedStar, PhasesConnection::Delta, 1, 1.0, -lead, -lag, 1.0},
      {PhasesConnection::Star, PhasesConnection::Star, 1, 1.0, -1.0, -1.0, 1.0},
      {PhasesConnection::Delta, PhasesConnection::Delta, 2, 1.0, -1.0, -1.0, 1.0},
  };
  for (const SequenceCase& c : cases) {
    NumericCircuit nc = oneBranch(0.0, 0.0, 0.0);
    BranchData& br = nc.branch_data;
    // The impedance is the same in all three sequences, so differences between the cases come from
    // the connections and the sequence number alone.
    br.r0[0] = br.r2[0] = br.r[0] = 0.01;
    br.x0[0] = br.x2[0] = br.x[0] = 0.1;
    br.connection_from[0] = c.from;
    br.connection_to[0] = c.to;
    const AdmittanceMatrices Y = nc.getSequenceAdmittances(nc.getConnectivity(), c.sequence);
    const cx ys = 1.0 / cx(0.01, 0.1);
    const arma::cx_mat Ybus(Y.Ybus);
    SCOPED_TRACE(std::to_string(static_cast<int>(c.from)) + "-" + std::to_string(static_cast<int>(c.to)) + " seq " + std::to_string(c.sequence));
    EXPECT_NEAR(std::abs(Ybus(0, 0) - c.ff * ys), 0.0, 1e-12);
    EXPECT_NEAR(std::abs(Ybus(0, 1) - c.ft * ys), 0.0, 1e-12);
    EXPECT_NEAR(std::abs(Ybus(1, 0) - c.tf * ys), 0.0, 1e-12);
    EXPECT_NEAR(std::abs(Ybus(1, 1) - c.tt * ys), 0.0, 1e-12);
    // The sequence matrices come without the tap vector that getAdmittances fills.
    EXPECT_TRUE(Y.tap.is_empty());
  }
}

TEST(SequenceAdmittances, ZeroSequenceKeepsChargingAndLosesTheConverterTerms) {
  NumericCircuit nc = oneBranch(0.0, 0.1, 0.0);
  BranchData& br = nc.branch_data;
  br.x0[0] = 0.3;
  br.b0[0] = 0.04;
  // Two ungrounded stars block the zero-sequence series path, so x0 must leave no trace in the
  // result.
  br.connection_from[0] = PhasesConnection::Star;
  br.connection_to[0] = PhasesConnection::Star;
  br.G0sw[0] = 0.02;
  br.alpha3[0] = 0.01;
  br.beq[0] = 0.5;
  const arma::cx_mat zero(nc.getSequenceAdmittances(nc.getConnectivity(), 0).Ybus);
  // The from end keeps alpha3 = 0.01 and half of b0, 0.02j, while G0sw and beq drop out. The to
  // end has the half charging alone.
  EXPECT_NEAR(std::abs(zero(0, 0) - cx(0.01, 0.02)), 0.0, 1e-15);
  EXPECT_NEAR(std::abs(zero(1, 1) - cx(0.0, 0.02)), 0.0, 1e-15);
  EXPECT_EQ(zero(0, 1), cx(0.0, 0.0));
  const arma::cx_mat positive(nc.getSequenceAdmittances(nc.getConnectivity(), 1).Ybus);
  const cx ys = 1.0 / cx(0.0, 0.1);
  // In sequence 1 the converter terms are all present: 0.02 + 0.01 as conductance and 0.5j from
  // beq. Since b is 0 there is no charging, and the entry is 0.03 - 9.5j.
  EXPECT_NEAR(std::abs(positive(0, 0) - (0.03 + ys + 0.5 * j)), 0.0, 1e-12);
}

TEST(SequenceAdmittances, GeneratorsEnterAsShuntsAndOtherSequencesAreRefused) {
  NumericCircuit nc(2, 1, 0, 0, 1, 0, 0, 100.0);
  nc.branch_data.setCfValue(0, 0, 1);
  nc.branch_data.setCtValue(0, 1, 1);
  nc.branch_data.x2[0] = 0.1;
  // Bus 1, generator 0: the bus comes first, as for shunts.
  nc.generator_data.setConnectivityValue(1, 0, 1);
  nc.generator_data.x2[0] = 0.25;
  const arma::cx_mat negative(nc.getSequenceAdmittances(nc.getConnectivity(), 2).Ybus);
  // The branch gives -10j and the generator -4j, so the bus diagonal is -14j. Both use their x2,
  // the reactance of sequence 2.
  EXPECT_NEAR(std::abs(negative(1, 1) - (1.0 / cx(0.0, 0.1) + 1.0 / cx(0.0, 0.25))), 0.0, 1e-12);
  // The values next to the valid range 0 to 2 on either side.
  for (int sequence : {-1, 3}) {
    try {
      // Written as try and catch because the message is compared as well as the type. The failure
      // line after the call is reached only if nothing was thrown.
      nc.getSequenceAdmittances(nc.getConnectivity(), sequence);
      ADD_FAILURE() << "sequence " << sequence << " accepted";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "Sequence must be 0, 1, 2");
    }
  }
}

}  // namespace tarvik

namespace tarvik {

TEST(AdmittanceMatrices, AssemblyMatchesTheIncidenceProducts) {
  // Parallel branches, a branch from a bus to itself, a branch with one end at no bus, and the
  // same grid with a branch end at two buses (the general assembly): every matrix equals its
  // definition Yf = diag(yff) Cf + diag(yft) Ct, Yt = diag(ytf) Cf + diag(ytt) Ct,
  // Ybus = Cf' Yf + Ct' Yt + diag(Ysh), with sorted columns.
  arma::arma_rng::set_seed(11);
  const arma::uword nbus = 7;
  // Branches 1 and 2 are parallel, so their contributions must be summed into one stored entry.
  // Branches 4 and 6 run from a higher to a lower bus, which makes the to column precede the from
  // column and tests the sorting.
  const std::vector<std::pair<arma::uword, arma::uword>> ends = {{0, 1}, {1, 2}, {1, 2}, {3, 3}, {4, 0},
                                                                 {5, 6}, {6, 2}, {2, 4}, {0, 5}};
  for (const bool second_entry : {false, true}) {
    SCOPED_TRACE(second_entry ? "a branch end at two buses" : "one bus per branch end");
    const arma::uword nbr = ends.size();
    UwordSpMat Cf(nbr, nbus);
    UwordSpMat Ct(nbr, nbus);
    for (arma::uword k = 0; k < nbr; ++k) {
      // Branch 3 has both ends at bus 3, so all four of its coefficients add up in Ybus(3, 3).
      Cf(k, ends[k].first) = 1;
      // Without a to end, branch 5 adds only its yff to Ybus, at bus 5. Its ytf still appears in
      // Yt.
      if (k != 5) Ct(k, ends[k].second) = 1;  // branch 5 has no to end
    }
    // The from end of branch 7 is then at bus 2 with weight 1 and at bus 3 with weight 2. The
    // weight enters Ybus twice, so Ybus(3, 3) gains 4 * yff[7].
    if (second_entry) Cf(7, 3) = 2;
    const arma::cx_vec yff = arma::randu<arma::cx_vec>(nbr), yft = arma::randu<arma::cx_vec>(nbr);
    const arma::cx_vec ytf = arma::randu<arma::cx_vec>(nbr), ytt = arma::randu<arma::cx_vec>(nbr);
    const arma::cx_vec Ysh = arma::randu<arma::cx_vec>(nbus);
    const AdmittanceMatrices Y = assembleAdmittances(Cf, Ct, yff, yft, ytf, ytt, Ysh);
    // The integer incidence matrix is made dense and converted to real and then to complex, so
    // that it can be multiplied by the complex coefficients.
    const arma::cx_mat cf = arma::conv_to<arma::cx_mat>::from(arma::mat(arma::conv_to<arma::mat>::from(arma::umat(Cf))));
    const arma::cx_mat ct = arma::conv_to<arma::cx_mat>::from(arma::mat(arma::conv_to<arma::mat>::from(arma::umat(Ct))));
    // The diagonal matrix on the left scales row k of the incidence matrix by the coefficient of
    // branch k.
    const arma::cx_mat yf = arma::diagmat(yff) * cf + arma::diagmat(yft) * ct;
    const arma::cx_mat yt = arma::diagmat(ytf) * cf + arma::diagmat(ytt) * ct;
    const arma::cx_mat ybus = cf.st() * yf + ct.st() * yt + arma::diagmat(Ysh);
    EXPECT_LT(arma::abs(arma::cx_mat(Y.Yf) - yf).max(), 1e-14);
    EXPECT_LT(arma::abs(arma::cx_mat(Y.Yt) - yt).max(), 1e-14);
    EXPECT_LT(arma::abs(arma::cx_mat(Y.Ybus) - ybus).max(), 1e-14);
    // Pointers keep the list from copying the three matrices.
    for (const arma::sp_cx_mat* M : {&Y.Ybus, &Y.Yf, &Y.Yt}) expectSortedColumns(*M);
  }
}

}  // namespace tarvik
