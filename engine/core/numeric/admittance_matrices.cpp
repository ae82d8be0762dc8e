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

// The pi-model primitives of every branch, one column each.
struct BranchPrimitives {
  arma::cx_vec yff, yft, ytf, ytt;
  explicit BranchPrimitives(arma::uword nbr) : yff(nbr), yft(nbr), ytf(nbr), ytt(nbr) {}

  // Branch i from its series primitives p, half charging bc2, equivalent susceptance beq, converter
  // conductance Gsw, from-side module mp, complex tap and virtual taps vf, vt.
  void set(arma::uword i, const SeriesPrimitives& p, cx Gsw, cx bc2, double beq, double mp, cx tap, double vf,
           double vt) {
    yff[i] = Gsw + (p.ff + bc2 + cx(0.0, beq)) / (mp * mp * vf * vf);
    yft[i] = -p.ft / (std::conj(tap) * vf * vt);
    ytf[i] = -p.tf / (tap * vt * vf);
    ytt[i] = (p.tt + bc2) / (vt * vt);
  }
};

// Any incidence: a branch end may stand at several buses.
AdmittanceMatrices assembleFromIncidence(const UwordSpMat& Cf, const UwordSpMat& Ct, const arma::cx_vec& yff,
                                         const arma::cx_vec& yft, const arma::cx_vec& ytf, const arma::cx_vec& ytt,
                                         const arma::cx_vec& Ysh) {
  const arma::uword nbr = Cf.n_rows;
  const arma::uword nbus = Cf.n_cols;
  const IncidenceRows from = incidenceRows(Cf);
  const IncidenceRows to = incidenceRows(Ct);

  SparseAssembler<cx> Yf(nbr, nbus, 2 * nbr);
  SparseAssembler<cx> Yt(nbr, nbus, 2 * nbr);
  SparseAssembler<cx> Ybus(nbus, nbus, 4 * nbr + nbus);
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
    // Cf' Yf + Ct' Yt, branch k's share: each end's bus row takes the branch's row of Yf (from
    // end) or Yt (to end), whose entries are y_from at the from bus and y_to at the to bus.
    const auto addEnd = [&](const IncidenceRows& end, cx y_from, cx y_to) {
      for (std::size_t a = end.ptr[k]; a < end.ptr[k + 1]; ++a) {
        const double va = static_cast<double>(end.val[a]);
        for (std::size_t e = from.ptr[k]; e < from.ptr[k + 1]; ++e)
          Ybus.add(end.col[a], from.col[e], va * y_from * static_cast<double>(from.val[e]));
        for (std::size_t e = to.ptr[k]; e < to.ptr[k + 1]; ++e)
          Ybus.add(end.col[a], to.col[e], va * y_to * static_cast<double>(to.val[e]));
      }
    };
    addEnd(from, yff[k], yft[k]);
    addEnd(to, ytf[k], ytt[k]);
  }
  for (arma::uword i = 0; i < nbus; ++i) Ybus.add(i, i, Ysh[i]);

  AdmittanceMatrices out;
  out.Ybus = Ybus.compress();
  out.Yf = Yf.compress();
  out.Yt = Yt.compress();
  return out;
}

// The bus of each branch end and its incidence value (0: the end stands at no bus).
struct BranchEnd {
  arma::uword bus = 0;
  arma::uword value = 0;
};

// The ends of every branch when each end stands at one bus at most; false when one stands at more.
bool readSingleEnds(const UwordSpMat& C, std::vector<BranchEnd>& ends) {
  C.sync();
  ends.assign(C.n_rows, BranchEnd{});
  for (arma::uword c = 0; c < C.n_cols; ++c) {
    for (arma::uword e = C.col_ptrs[c]; e < C.col_ptrs[c + 1]; ++e) {
      BranchEnd& end = ends[C.row_indices[e]];
      if (end.value != 0) return false;
      end = {c, C.values[e]};
    }
  }
  return true;
}

// Every branch end at one bus at most: the entries go straight to their columns, in the order the
// general assembly adds them (so sums at one place come out the same), with no list of entries.
AdmittanceMatrices assembleFromEnds(const std::vector<BranchEnd>& from, const std::vector<BranchEnd>& to,
                                    arma::uword nbus, const arma::cx_vec& yff, const arma::cx_vec& yft,
                                    const arma::cx_vec& ytf, const arma::cx_vec& ytt, const arma::cx_vec& Ysh) {
  const arma::uword nbr = from.size();
  ColumnAssembler<cx> Yf(nbr, nbus);
  ColumnAssembler<cx> Yt(nbr, nbus);
  ColumnAssembler<cx> Ybus(nbus, nbus);
  for (arma::uword k = 0; k < nbr; ++k) {
    const bool f = from[k].value != 0;
    const bool t = to[k].value != 0;
    if (f) {
      Yf.count(from[k].bus);
      Yt.count(from[k].bus);
      Ybus.count(from[k].bus, t ? 2 : 1);
    }
    if (t) {
      Yf.count(to[k].bus);
      Yt.count(to[k].bus);
      Ybus.count(to[k].bus, f ? 2 : 1);
    }
  }
  for (arma::uword i = 0; i < nbus; ++i) Ybus.count(i);
  for (arma::uword k = 0; k < nbr; ++k) {
    const BranchEnd& f = from[k];
    const BranchEnd& t = to[k];
    const double vf = static_cast<double>(f.value);
    const double vt = static_cast<double>(t.value);
    if (f.value != 0) {
      Yf.add(k, f.bus, yff[k] * vf);
      Yt.add(k, f.bus, ytf[k] * vf);
    }
    if (t.value != 0) {
      Yf.add(k, t.bus, yft[k] * vt);
      Yt.add(k, t.bus, ytt[k] * vt);
    }
    // Cf' Yf + Ct' Yt, branch k's share, from end first.
    if (f.value != 0) {
      Ybus.add(f.bus, f.bus, vf * yff[k] * vf);
      if (t.value != 0) Ybus.add(f.bus, t.bus, vf * yft[k] * vt);
    }
    if (t.value != 0) {
      if (f.value != 0) Ybus.add(t.bus, f.bus, vt * ytf[k] * vf);
      Ybus.add(t.bus, t.bus, vt * ytt[k] * vt);
    }
  }
  for (arma::uword i = 0; i < nbus; ++i) Ybus.add(i, i, Ysh[i]);

  AdmittanceMatrices out;
  out.Ybus = Ybus.finish();
  out.Yf = Yf.finish();
  out.Yt = Yt.finish();
  return out;
}

}  // namespace

AdmittanceMatrices assembleAdmittances(const UwordSpMat& Cf, const UwordSpMat& Ct, const arma::cx_vec& yff,
                                       const arma::cx_vec& yft, const arma::cx_vec& ytf,
                                       const arma::cx_vec& ytt, const arma::cx_vec& Ysh) {
  checkBranchInputs(Cf, Ct, {}, {&yff, &yft, &ytf, &ytt});
  if (Ysh.n_elem != Cf.n_cols)
    throw std::invalid_argument("The bus shunt column has " + std::to_string(Ysh.n_elem) + " entries for " +
                                std::to_string(Cf.n_cols) + " buses");
  std::vector<BranchEnd> from;
  std::vector<BranchEnd> to;
  if (readSingleEnds(Cf, from) && readSingleEnds(Ct, to))
    return assembleFromEnds(from, to, Cf.n_cols, yff, yft, ytf, ytt, Ysh);
  return assembleFromIncidence(Cf, Ct, yff, yft, ytf, ytt, Ysh);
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
  BranchPrimitives y(nbr);
  arma::cx_vec tap(nbr);
  for (arma::uword i = 0; i < nbr; ++i) {
    const cx ys = 1.0 / cx(r[i], x[i] + kReactanceGuard);
    const double mp = k[i] * tap_module[i];
    tap[i] = mp * std::polar(1.0, tap_angle[i]);
    y.set(i, {ys, ys, ys, ys}, converterConductance(G0sw[i], alpha1[i], alpha2[i], alpha3[i], If[i]),
          cx(g[i], b[i]) / 2.0, beq[i], mp, tap[i], vtap_f[i], vtap_t[i]);
  }
  AdmittanceMatrices out = assembleAdmittances(Cf, Ct, y.yff, y.yft, y.ytf, y.ytt, Ysh);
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
  BranchPrimitives y(nbr);
  for (arma::uword i = 0; i < nbr; ++i) {
    const cx ys = 1.0 / cx(r_s[i], x_s[i] + kReactanceGuard);
    // The sequence networks take the tap without the converter factor k; mp keeps it.
    const cx tap = tap_module[i] * std::polar(1.0, tap_angle[i]);
    y.set(i, sequencePrimitives(ys, connection_from[i], connection_to[i], sequence),
          converterConductance(G0sw_s[i], alpha1[i], alpha2[i], alpha3[i], If[i]), cx(g_s[i], b_s[i]) / 2.0, beq_s[i],
          k[i] * tap_module[i], tap, vtap_f[i], vtap_t[i]);
  }
  return assembleAdmittances(Cf, Ct, y.yff, y.yft, y.ytf, y.ytt, Ysh_s);
}

}  // namespace tarvik
