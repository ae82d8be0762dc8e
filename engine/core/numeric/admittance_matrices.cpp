#include "numeric/admittance_matrices.h"

#include <cmath>
#include <complex>
#include <initializer_list>
#include <stdexcept>
#include <string>

#include "numeric/sparse_assembly.h"

namespace tarvik {

namespace {

using cx = std::complex<double>;

// 30 degrees: the phase shift of a star-delta transformer.
constexpr double kStarDeltaShift = 0.5235987755982988;

// Guards the series admittance of a branch entered with zero impedance.
constexpr double kReactanceGuard = 1e-20;

template <typename Column>
void checkLengths(std::initializer_list<const Column*> columns, arma::uword n) {
  for (const Column* column : columns)
    if (column->n_elem != n)
      throw std::invalid_argument("A branch column has " + std::to_string(column->n_elem) + " entries for " +
                                  std::to_string(n) + " branches");
}

void checkBranchInputs(const UwordSpMat& Cf, const UwordSpMat& Ct, std::initializer_list<const arma::vec*> real,
                       std::initializer_list<const arma::cx_vec*> complex) {
  if (Cf.n_rows != Ct.n_rows || Cf.n_cols != Ct.n_cols)
    throw std::invalid_argument("The from and to incidence matrices differ in size");
  checkLengths(real, Cf.n_rows);
  checkLengths(complex, Cf.n_rows);
}

// The converter conductance G0sw + alpha1 If^2 + alpha2 If + alpha3.
cx converterConductance(double G0sw, double alpha1, double alpha2, double alpha3, cx If) {
  return G0sw + alpha1 * If * If + alpha2 * If + alpha3;
}

bool isStarDelta(PhasesConnection a, PhasesConnection b) {
  const auto star = [](PhasesConnection c) { return c == Star || c == GroundedStar; };
  return (star(a) && b == Delta) || (a == Delta && star(b));
}

// Series primitives (pff, pft, ptf, ptt) of one branch in one sequence.
struct SeriesPrimitives {
  cx ff, ft, tf, tt;
};

SeriesPrimitives sequencePrimitives(cx ys, PhasesConnection from, PhasesConnection to, int sequence) {
  switch (sequence) {
    case 1:
    case 2: {
      if (!isStarDelta(from, to)) return {ys, ys, ys, ys};
      const double shift = sequence == 1 ? kStarDeltaShift : -kStarDeltaShift;
      return {ys, ys * std::polar(1.0, shift), ys * std::polar(1.0, -shift), ys};
    }
    default:
      // Zero sequence: current passes only between two grounded stars; a grounded star facing a
      // delta closes the zero-sequence loop through the delta, a shunt on the grounded side.
      if (from == GroundedStar && to == GroundedStar) return {ys, ys, ys, ys};
      if (from == GroundedStar && to == Delta) return {ys, 0.0, 0.0, 0.0};
      if (from == Delta && to == GroundedStar) return {0.0, 0.0, 0.0, ys};
      return {0.0, 0.0, 0.0, 0.0};
  }
}

}  // namespace

AdmittanceMatrices assembleAdmittances(const UwordSpMat& Cf, const UwordSpMat& Ct, const arma::cx_vec& yff,
                                       const arma::cx_vec& yft, const arma::cx_vec& ytf,
                                       const arma::cx_vec& ytt, const arma::cx_vec& Ysh) {
  checkBranchInputs(Cf, Ct, {}, {&yff, &yft, &ytf, &ytt});
  if (Ysh.n_elem != Cf.n_cols)
    throw std::invalid_argument("The bus shunt column has " + std::to_string(Ysh.n_elem) + " entries for " +
                                std::to_string(Cf.n_cols) + " buses");
  const arma::uword nbr = Cf.n_rows;
  const arma::uword nbus = Cf.n_cols;
  const IncidenceRows from = incidenceRows(Cf);
  const IncidenceRows to = incidenceRows(Ct);

  TripletAssembler<cx> Yf(nbr, nbus, 2 * nbr);
  TripletAssembler<cx> Yt(nbr, nbus, 2 * nbr);
  TripletAssembler<cx> Ybus(nbus, nbus, 4 * nbr + nbus);
  for (arma::uword k = 0; k < nbr; ++k) {
    for (std::size_t e = from.ptr[k]; e < from.ptr[k + 1]; ++e) {
      const double v = static_cast<double>(from.val[e]);
      Yf.add(k, from.col[e], yff[k] * v);
      Yt.add(k, from.col[e], ytf[k] * v);
    }
    for (std::size_t e = to.ptr[k]; e < to.ptr[k + 1]; ++e) {
      const double v = static_cast<double>(to.val[e]);
      Yf.add(k, to.col[e], yft[k] * v);
      Yt.add(k, to.col[e], ytt[k] * v);
    }
    // Cf' Yf + Ct' Yt, branch k's share: the 2 x 2 block at its from and to buses.
    for (std::size_t a = from.ptr[k]; a < from.ptr[k + 1]; ++a) {
      const double va = static_cast<double>(from.val[a]);
      for (std::size_t e = from.ptr[k]; e < from.ptr[k + 1]; ++e)
        Ybus.add(from.col[a], from.col[e], va * yff[k] * static_cast<double>(from.val[e]));
      for (std::size_t e = to.ptr[k]; e < to.ptr[k + 1]; ++e)
        Ybus.add(from.col[a], to.col[e], va * yft[k] * static_cast<double>(to.val[e]));
    }
    for (std::size_t a = to.ptr[k]; a < to.ptr[k + 1]; ++a) {
      const double va = static_cast<double>(to.val[a]);
      for (std::size_t e = from.ptr[k]; e < from.ptr[k + 1]; ++e)
        Ybus.add(to.col[a], from.col[e], va * ytf[k] * static_cast<double>(from.val[e]));
      for (std::size_t e = to.ptr[k]; e < to.ptr[k + 1]; ++e)
        Ybus.add(to.col[a], to.col[e], va * ytt[k] * static_cast<double>(to.val[e]));
    }
  }
  for (arma::uword i = 0; i < nbus; ++i) Ybus.add(i, i, Ysh[i]);

  AdmittanceMatrices out;
  out.Ybus = Ybus.compress();
  out.Yf = Yf.compress();
  out.Yt = Yt.compress();
  return out;
}

AdmittanceMatrices buildAdmittanceMatrices(const arma::vec& r, const arma::vec& x, const arma::vec& g,
                                           const arma::vec& b, const arma::vec& k, const arma::vec& tap_module,
                                           const arma::vec& vtap_f, const arma::vec& vtap_t,
                                           const arma::vec& tap_angle, const arma::vec& beq,
                                           const arma::cx_vec& If, const UwordSpMat& Cf, const UwordSpMat& Ct,
                                           const arma::vec& G0sw, const arma::vec& alpha1, const arma::vec& alpha2,
                                           const arma::vec& alpha3, const arma::cx_vec& Ysh) {
  checkBranchInputs(Cf, Ct,
                    {&r, &x, &g, &b, &k, &tap_module, &vtap_f, &vtap_t, &tap_angle, &beq, &G0sw, &alpha1, &alpha2,
                     &alpha3},
                    {&If});
  const arma::uword nbr = Cf.n_rows;
  arma::cx_vec yff(nbr), yft(nbr), ytf(nbr), ytt(nbr), tap(nbr);
  const cx j(0.0, 1.0);
  for (arma::uword i = 0; i < nbr; ++i) {
    const cx Gsw = converterConductance(G0sw[i], alpha1[i], alpha2[i], alpha3[i], If[i]);
    const cx ys = 1.0 / cx(r[i], x[i] + kReactanceGuard);
    const cx bc2 = cx(g[i], b[i]) / 2.0;
    const double mp = k[i] * tap_module[i];
    tap[i] = mp * std::polar(1.0, tap_angle[i]);
    yff[i] = Gsw + (ys + bc2 + j * beq[i]) / (mp * mp * vtap_f[i] * vtap_f[i]);
    yft[i] = -ys / (std::conj(tap[i]) * vtap_f[i] * vtap_t[i]);
    ytf[i] = -ys / (tap[i] * vtap_t[i] * vtap_f[i]);
    ytt[i] = (ys + bc2) / (vtap_t[i] * vtap_t[i]);
  }
  AdmittanceMatrices out = assembleAdmittances(Cf, Ct, yff, yft, ytf, ytt, Ysh);
  out.tap = std::move(tap);
  return out;
}

AdmittanceMatrices buildSequenceAdmittanceMatrices(
    const arma::vec& r_s, const arma::vec& x_s, const arma::vec& g_s, const arma::vec& b_s, const arma::vec& k,
    const arma::vec& tap_module, const arma::vec& vtap_f, const arma::vec& vtap_t, const arma::vec& tap_angle,
    const arma::vec& beq_s, const arma::cx_vec& If, const UwordSpMat& Cf, const UwordSpMat& Ct,
    const arma::vec& G0sw_s, const arma::vec& alpha1, const arma::vec& alpha2, const arma::vec& alpha3,
    const arma::cx_vec& Ysh_s, const std::vector<PhasesConnection>& connection_from,
    const std::vector<PhasesConnection>& connection_to, int sequence) {
  if (sequence < 0 || sequence > 2) throw std::runtime_error("Sequence must be 0, 1, 2");
  checkBranchInputs(Cf, Ct,
                    {&r_s, &x_s, &g_s, &b_s, &k, &tap_module, &vtap_f, &vtap_t, &tap_angle, &beq_s, &G0sw_s, &alpha1,
                     &alpha2, &alpha3},
                    {&If});
  const arma::uword nbr = Cf.n_rows;
  if (connection_from.size() != nbr || connection_to.size() != nbr)
    throw std::invalid_argument("The winding connections do not have one entry per branch");
  arma::cx_vec yff(nbr), yft(nbr), ytf(nbr), ytt(nbr);
  const cx j(0.0, 1.0);
  for (arma::uword i = 0; i < nbr; ++i) {
    const cx Gsw = converterConductance(G0sw_s[i], alpha1[i], alpha2[i], alpha3[i], If[i]);
    const cx ys = 1.0 / cx(r_s[i], x_s[i] + kReactanceGuard);
    const cx bc2 = cx(g_s[i], b_s[i]) / 2.0;
    const double mp = k[i] * tap_module[i];
    const cx tap = tap_module[i] * std::polar(1.0, tap_angle[i]);
    const SeriesPrimitives p = sequencePrimitives(ys, connection_from[i], connection_to[i], sequence);
    yff[i] = Gsw + (p.ff + bc2 + j * beq_s[i]) / (mp * mp * vtap_f[i] * vtap_f[i]);
    yft[i] = -p.ft / (std::conj(tap) * vtap_f[i] * vtap_t[i]);
    ytf[i] = -p.tf / (tap * vtap_f[i] * vtap_t[i]);
    ytt[i] = (p.tt + bc2) / (vtap_t[i] * vtap_t[i]);
  }
  return assembleAdmittances(Cf, Ct, yff, yft, ytf, ytt, Ysh_s);
}

}  // namespace tarvik
