// Admittance matrices of a circuit, per unit on the system base. Branch k runs from bus f to bus t
// with series admittance ys = 1 / (r + j (x + 1e-20)), total charging yc = g + j b, complex tap
// tap = k m e^(j theta) at the from end (converter factor k, tap module m, phase shift theta),
// virtual taps vf, vt (winding over bus nominal voltage), from-side converter conductance
// Gsw = G0sw + a1 If^2 + a2 If + a3 and equivalent susceptance beq:
//   yff = Gsw + (ys + yc / 2 + j beq) / (k m vf)^2      yft = -ys / (conj(tap) vf vt)
//   ytf = -ys / (tap vf vt)                             ytt = (ys + yc / 2) / vt^2
// with currents into the branch at both ends: [If; It] = [yff yft; ytf ytt] [Vf; Vt]. Then
//   Yf = diag(yff) Cf + diag(yft) Ct,  Yt = diag(ytf) Cf + diag(ytt) Ct,
//   Ybus = Cf' Yf + Ct' Yt + diag(Ysh),
// and the bus injections are S = V o conj(Ybus V), positive into the network. A sequence network
// takes its own r, x, g, b, the tap without k in yft and ytf, and turns a star-delta branch by
// +30 degrees in the positive sequence (ys e^(+j30) in yft, ys e^(-j30) in ytf) and -30 in the
// negative; in the zero sequence only grounded-star ends pass current.
#include "numeric/admittance_matrices.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <tuple>

#include "numeric/branch_matrix_assembly.h"
#include "numeric/sparse_assembly.h"

namespace tarvik {

namespace {

using cx = std::complex<double>;

// 30 degrees: the phase shift of a star-delta transformer.
constexpr double kStarDeltaShift = 0.5235987755982988;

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

void checkBranchColumns(const BranchAdmittanceColumns& c, const UwordSpMat& Cf, const UwordSpMat& Ct) {
  checkBranchInputs(Cf, Ct,
                    {&c.r, &c.x, &c.g, &c.b, &c.k, &c.tap_module, &c.vtap_f, &c.vtap_t, &c.tap_angle, &c.beq, &c.G0sw,
                     &c.alpha1, &c.alpha2, &c.alpha3},
                    {&c.If, &c.ym});
}

// The converter conductance G0sw + alpha1 If^2 + alpha2 If + alpha3.
cx converterConductance(double G0sw, double alpha1, double alpha2, double alpha3, cx If) {
  return G0sw + alpha1 * If * If + alpha2 * If + alpha3;
}

// std::polar(1.0, angle); at a zero angle (either sign) cos and sin are 1 and the angle itself, so
// the usual untapped branch needs no trigonometry.
cx unitPhasor(double angle) { return angle == 0.0 ? cx(1.0, angle) : std::polar(1.0, angle); }

bool isStarDelta(PhasesConnection a, PhasesConnection b) {
  const auto star = [](PhasesConnection c) { return c == PhasesConnection::Star || c == PhasesConnection::GroundedStar; };
  return (star(a) && b == PhasesConnection::Delta) || (a == PhasesConnection::Delta && star(b));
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
      if (from == PhasesConnection::GroundedStar && to == PhasesConnection::GroundedStar) return {ys, ys, ys, ys};
      if (from == PhasesConnection::GroundedStar && to == PhasesConnection::Delta) return {ys, 0.0, 0.0, 0.0};
      if (from == PhasesConnection::Delta && to == PhasesConnection::GroundedStar) return {0.0, 0.0, 0.0, ys};
      return {0.0, 0.0, 0.0, 0.0};
  }
}

// The pi-model primitives of one branch, side by side in one cache line: the assembly visits the
// branches out of order, and each visit then reads one line.
struct alignas(64) PiPrimitives {
  cx ff, ft, tf, tt;
};

// The pi-model primitives of every branch.
struct BranchPrimitives {
  std::vector<PiPrimitives> y;
  explicit BranchPrimitives(arma::uword nbr) : y(nbr) {}

  // From the four columns.
  BranchPrimitives(const arma::cx_vec& yff, const arma::cx_vec& yft, const arma::cx_vec& ytf, const arma::cx_vec& ytt)
      : y(yff.n_elem) {
    for (arma::uword k = 0; k < y.size(); ++k) y[k] = {yff[k], yft[k], ytf[k], ytt[k]};
  }

  // The values that make one branch's primitives.
  struct Terms {
    SeriesPrimitives series;
    cx Gsw;       // from side, outside the taps: converter conductance and magnetising admittance
    cx bc2;       // half the line charging
    double beq;   // converter equivalent susceptance, from side
    double mp;    // from-side module: converter factor k times tap module
    cx tap;       // complex tap
    double vf;    // virtual tap, from end
    double vt;    // virtual tap, to end
  };

  void set(arma::uword i, const Terms& terms) {
    const SeriesPrimitives& p = terms.series;
    y[i].ff = terms.Gsw + (p.ff + terms.bc2 + cx(0.0, terms.beq)) / (terms.mp * terms.mp * terms.vf * terms.vf);
    y[i].ft = -p.ft / (std::conj(terms.tap) * terms.vf * terms.vt);
    y[i].tf = -p.tf / (terms.tap * terms.vt * terms.vf);
    y[i].tt = (p.tt + terms.bc2) / (terms.vt * terms.vt);
  }
};

// Any incidence: a branch end may stand at several buses.
AdmittanceMatrices assembleFromIncidence(const UwordSpMat& Cf, const UwordSpMat& Ct, const BranchPrimitives& primitives,
                                         const arma::cx_vec& Ysh) {
  const std::vector<PiPrimitives>& y = primitives.y;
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
      Yf.add(k, from.col[e], y[k].ff * v);
      Yt.add(k, from.col[e], y[k].tf * v);
    }
    for (std::size_t e = to.ptr[k]; e < to.ptr[k + 1]; ++e) {
      const double v = static_cast<double>(to.val[e]);
      Yf.add(k, to.col[e], y[k].ft * v);
      Yt.add(k, to.col[e], y[k].tt * v);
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
    addEnd(from, y[k].ff, y[k].ft);
    addEnd(to, y[k].tf, y[k].tt);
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

// Calls visit(k, from_here, to_here) for every branch with an end at bus c, in ascending order:
// the branches of column c of Cf (from end here) and of Ct (to end here), a branch with both ends
// here once. Each row of Cf and Ct holds one entry at most.
template <typename Visit>
void forBranchesAt(const UwordSpMat& Cf, const UwordSpMat& Ct, arma::uword c, Visit visit) {
  constexpr arma::uword kEnd = ~arma::uword(0);
  arma::uword a = Cf.col_ptrs[c];
  arma::uword b = Ct.col_ptrs[c];
  const arma::uword a_end = Cf.col_ptrs[c + 1];
  const arma::uword b_end = Ct.col_ptrs[c + 1];
  while (a < a_end || b < b_end) {
    const arma::uword ka = a < a_end ? Cf.row_indices[a] : kEnd;
    const arma::uword kb = b < b_end ? Ct.row_indices[b] : kEnd;
    const arma::uword k = std::min(ka, kb);
    visit(k, ka == k, kb == k);
    if (ka == k) ++a;
    if (kb == k) ++b;
  }
}

// A compressed-column matrix of n_cols columns written column by column: column c is given as
// (row, value) entries in the order they are to be summed, rows in any order (add), or as entries
// of distinct ascending rows (append); entries at one row are summed, rows sorted and exact zeros
// dropped. `capacity` bounds the stored entries.
class ColumnWriter {
 public:
  // Whether a column's entries may repeat a row (add) or are appended only.
  enum class Entries { Appended, Summed };

  ColumnWriter(arma::uword n_rows, arma::uword n_cols, arma::uword capacity, Entries entries)
      : matrix_(arma::arma_reserve_indicator(), n_rows, n_cols, capacity),
        rows_(const_cast<arma::uword*>(matrix_.row_indices)),
        values_(const_cast<cx*>(matrix_.values)),
        col_ptrs_(const_cast<arma::uword*>(matrix_.col_ptrs)),
        column_of_(entries == Entries::Summed ? n_rows : 0, n_cols),
        where_(entries == Entries::Summed ? n_rows : 0, 0) {
    col_ptrs_[0] = 0;
  }

  void add(arma::uword row, cx value) {
    if (column_of_[row] == column_) {
      values_[where_[row]] += value;
      return;
    }
    column_of_[row] = column_;
    where_[row] = out_;
    sorted_ = sorted_ && (out_ == first_ || rows_[out_ - 1] < row);
    rows_[out_] = row;
    values_[out_] = cx(0.0) + value;  // a sum from zero, as every stored value: no negative zeros
    ++out_;
  }

  // An entry at a row below none of the column's entries yet and never given again: stored as it
  // is (no sum, no sort).
  void append(arma::uword row, cx value) {
    rows_[out_] = row;
    values_[out_] = value;
    ++out_;
  }

  // Closes the current column.
  void next() {
    out_ = closeColumn(rows_, values_, first_, out_, sorted_);
    col_ptrs_[++column_] = out_;
    first_ = out_;
    sorted_ = true;
  }

  arma::sp_cx_mat finish() {
    if (out_ != matrix_.n_nonzero) matrix_.mem_resize(out_);
    return std::move(matrix_);
  }

 private:
  arma::sp_cx_mat matrix_;
  arma::uword* rows_;
  cx* values_;
  arma::uword* col_ptrs_;
  std::vector<arma::uword> column_of_;  // the column a row was last written in
  std::vector<arma::uword> where_;      // and its place there
  arma::uword column_ = 0;
  arma::uword first_ = 0;
  arma::uword out_ = 0;
  bool sorted_ = true;
};

// Every branch end at one bus at most: each column is gathered from the branches at its bus, its
// terms summed in the order the general assembly adds them (branch by branch, from end first,
// the bus shunt last), so sums at one place come out the same; no list of entries is built.
AdmittanceMatrices assembleFromEnds(const UwordSpMat& Cf, const UwordSpMat& Ct, const std::vector<BranchEnd>& from,
                                    const std::vector<BranchEnd>& to, const BranchPrimitives& primitives,
                                    const arma::cx_vec& Ysh) {
  const std::vector<PiPrimitives>& y = primitives.y;
  const arma::uword nbr = from.size();
  const arma::uword nbus = Cf.n_cols;
  ColumnWriter Yf(nbr, nbus, Cf.n_nonzero + Ct.n_nonzero, ColumnWriter::Entries::Appended);
  ColumnWriter Yt(nbr, nbus, Cf.n_nonzero + Ct.n_nonzero, ColumnWriter::Entries::Appended);
  for (arma::uword c = 0; c < nbus; ++c) {
    // One entry per branch at c, rows ascending; a branch with both ends at c sums its two terms.
    forBranchesAt(Cf, Ct, c, [&](arma::uword k, bool from_here, bool to_here) {
      const double vf = static_cast<double>(from[k].value);
      const double vt = static_cast<double>(to[k].value);
      if (from_here && to_here) {
        Yf.append(k, cx(0.0) + y[k].ff * vf + y[k].ft * vt);
        Yt.append(k, cx(0.0) + y[k].tf * vf + y[k].tt * vt);
      } else if (from_here) {
        Yf.append(k, cx(0.0) + y[k].ff * vf);
        Yt.append(k, cx(0.0) + y[k].tf * vf);
      } else {
        Yf.append(k, cx(0.0) + y[k].ft * vt);
        Yt.append(k, cx(0.0) + y[k].tt * vt);
      }
    });
    Yf.next();
    Yt.next();
  }

  // The buses of column c: c itself and the far end of every branch at c.
  std::vector<arma::uword> seen(nbus, nbus);
  arma::uword capacity = 0;
  for (arma::uword c = 0; c < nbus; ++c) {
    const auto mark = [&](arma::uword row) {
      if (seen[row] != c) {
        seen[row] = c;
        ++capacity;
      }
    };
    mark(c);
    forBranchesAt(Cf, Ct, c, [&](arma::uword k, bool from_here, bool to_here) {
      if (from_here && to[k].value != 0) mark(to[k].bus);
      if (to_here && from[k].value != 0) mark(from[k].bus);
    });
  }
  ColumnWriter Ybus(nbus, nbus, capacity, ColumnWriter::Entries::Summed);
  for (arma::uword c = 0; c < nbus; ++c) {
    forBranchesAt(Cf, Ct, c, [&](arma::uword k, bool from_here, bool to_here) {
      const double vf = static_cast<double>(from[k].value);
      const double vt = static_cast<double>(to[k].value);
      const bool has_from = from[k].value != 0;
      const bool has_to = to[k].value != 0;
      // Branch k's terms in column c, in the order (f, f), (f, t), (t, f), (t, t).
      if (from_here) Ybus.add(c, vf * y[k].ff * vf);
      if (to_here && has_from) Ybus.add(from[k].bus, vf * y[k].ft * vt);
      if (from_here && has_to) Ybus.add(to[k].bus, vt * y[k].tf * vf);
      if (to_here) Ybus.add(c, vt * y[k].tt * vt);
    });
    Ybus.add(c, Ysh[c]);
    Ybus.next();
  }

  AdmittanceMatrices out;
  out.Ybus = Ybus.finish();
  out.Yf = Yf.finish();
  out.Yt = Yt.finish();
  return out;
}

AdmittanceMatrices assemble(const UwordSpMat& Cf, const UwordSpMat& Ct, const BranchPrimitives& primitives,
                            const arma::cx_vec& Ysh) {
  if (Ysh.n_elem != Cf.n_cols)
    throw std::invalid_argument("The bus shunt column has " + std::to_string(Ysh.n_elem) + " entries for " +
                                std::to_string(Cf.n_cols) + " buses");
  std::vector<BranchEnd> from;
  std::vector<BranchEnd> to;
  if (readSingleEnds(Cf, from) && readSingleEnds(Ct, to)) return assembleFromEnds(Cf, Ct, from, to, primitives, Ysh);
  return assembleFromIncidence(Cf, Ct, primitives, Ysh);
}

}  // namespace

AdmittanceMatrices assembleAdmittances(const UwordSpMat& Cf, const UwordSpMat& Ct, const arma::cx_vec& yff,
                                       const arma::cx_vec& yft, const arma::cx_vec& ytf,
                                       const arma::cx_vec& ytt, const arma::cx_vec& Ysh) {
  checkBranchInputs(Cf, Ct, {}, {&yff, &yft, &ytf, &ytt});
  return assemble(Cf, Ct, BranchPrimitives(yff, yft, ytf, ytt), Ysh);
}

AdmittanceMatrices buildAdmittanceMatrices(const BranchAdmittanceColumns& branches, const UwordSpMat& Cf,
                                           const UwordSpMat& Ct, const arma::cx_vec& Ysh) {
  checkBranchColumns(branches, Cf, Ct);
  const auto& [r, x, g, b, k, tap_module, vtap_f, vtap_t, tap_angle, beq, If, G0sw, alpha1, alpha2, alpha3, ym] =
      branches;
  const arma::uword nbr = Cf.n_rows;
  BranchPrimitives y(nbr);
  arma::cx_vec tap(nbr);
  for (arma::uword i = 0; i < nbr; ++i) {
    const cx ys = 1.0 / cx(r[i], x[i] + kReactanceGuard);
    const double mp = k[i] * tap_module[i];
    tap[i] = mp * unitPhasor(tap_angle[i]);
    y.set(i, {.series = {ys, ys, ys, ys},
              .Gsw = converterConductance(G0sw[i], alpha1[i], alpha2[i], alpha3[i], If[i]) + ym[i],
              .bc2 = cx(g[i], b[i]) / 2.0,
              .beq = beq[i],
              .mp = mp,
              .tap = tap[i],
              .vf = vtap_f[i],
              .vt = vtap_t[i]});
  }
  AdmittanceMatrices out = assemble(Cf, Ct, y, Ysh);
  out.tap = std::move(tap);
  return out;
}

AdmittanceMatrices buildSequenceAdmittanceMatrices(const BranchAdmittanceColumns& branches, const UwordSpMat& Cf,
                                                   const UwordSpMat& Ct, const arma::cx_vec& Ysh_s,
                                                   const std::vector<PhasesConnection>& connection_from,
                                                   const std::vector<PhasesConnection>& connection_to, int sequence) {
  if (sequence < 0 || sequence > 2) throw std::runtime_error("Sequence must be 0, 1, 2");
  checkBranchColumns(branches, Cf, Ct);
  const auto& [r_s, x_s, g_s, b_s, k, tap_module, vtap_f, vtap_t, tap_angle, beq_s, If, G0sw_s, alpha1, alpha2, alpha3,
               ym_s] = branches;
  const arma::uword nbr = Cf.n_rows;
  if (connection_from.size() != nbr || connection_to.size() != nbr)
    throw std::invalid_argument("The winding connections do not have one entry per branch");
  BranchPrimitives y(nbr);
  for (arma::uword i = 0; i < nbr; ++i) {
    const cx ys = 1.0 / cx(r_s[i], x_s[i] + kReactanceGuard);
    // The sequence networks take the tap without the converter factor k; mp keeps it.
    const cx tap = tap_module[i] * unitPhasor(tap_angle[i]);
    y.set(i, {.series = sequencePrimitives(ys, connection_from[i], connection_to[i], sequence),
              .Gsw = converterConductance(G0sw_s[i], alpha1[i], alpha2[i], alpha3[i], If[i]) + ym_s[i],
              .bc2 = cx(g_s[i], b_s[i]) / 2.0,
              .beq = beq_s[i],
              .mp = k[i] * tap_module[i],
              .tap = tap,
              .vf = vtap_f[i],
              .vt = vtap_t[i]});
  }
  return assemble(Cf, Ct, y, Ysh_s);
}

}  // namespace tarvik
