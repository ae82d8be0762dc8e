// The bus injections of the ZIP model, per unit on the system base (values in MW and MVAr divided
// by Sbase):
//   S0 = -Cl (Sl o al) + Cg (Sg o ag) + Cb (Sb o ab)   constant power
//   I0 = -Cl (Il o al)                                 constant current (at |V| = 1 p.u.)
//   Y0 = -Cl (Yl o al)                                 constant admittance (at |V| = 1 p.u.)
// where C are the element-bus incidences and a the in-service flags. Loads consume, so they enter
// with a minus sign: an injection is positive into the bus.
#include "numeric/injections.h"

#include <bit>
#include <complex>
#include <cstdint>

#include "numeric/generator_data.h"
#include "numeric/load_data.h"

namespace tarvik {

namespace {

// y[bus] += C(bus, j) * value(j) over the elements j in order: the sums of multiply(C, values),
// added into y (zeroed by the caller) without forming the column of values.
template <typename Value>
void addPerBus(const UwordSpMat& C, const Value& value, arma::cx_vec& y) {
  C.sync();
  for (arma::uword j = 0; j < C.n_cols; ++j) {
    const arma::cx_double v = value(j);
    for (arma::uword k = C.col_ptrs[j]; k < C.col_ptrs[j + 1]; ++k)
      y[C.row_indices[k]] += static_cast<double>(C.values[k]) * v;
  }
}

// Whether every column of the blocks has one entry per element and they share one bus count: the
// sums can then be taken in one pass each (otherwise the column operations report the mismatch).
bool consistent(const LoadData& loads, const GeneratorData& generators, const BatteryData& batteries) {
  const auto units = [&](const GeneratorData& g) {
    return g.P.n_elem == g.C.n_cols && g.Q.n_elem == g.C.n_cols && g.active.n_elem == g.C.n_cols &&
           g.C.n_rows == loads.C.n_rows;
  };
  const arma::uword n = loads.C.n_cols;
  return loads.S.n_elem == n && loads.I.n_elem == n && loads.Y.n_elem == n && loads.active.n_elem == n &&
         units(generators) && units(batteries);
}

// Whether every part of every value is +0 (its bits all zero). The per-bus sums of such a column
// are +0 at every bus, whatever the element states: a product of +0 is a zero and +0 plus a zero
// is +0.
bool allPositiveZeros(const arma::cx_vec& values) {
  std::uint64_t bits = 0;
  for (const arma::cx_double& value : values)
    bits |= std::bit_cast<std::uint64_t>(value.real()) | std::bit_cast<std::uint64_t>(value.imag());
  return bits == 0;
}

}  // namespace

Injections computeInjections(const LoadData& loads, const GeneratorData& generators, const BatteryData& batteries,
                             double Sbase) {
  const auto perUnit = [Sbase](arma::cx_vec& values) {
    for (std::complex<double>& value : values) value = dividedByBase(value, Sbase);
  };
  Injections out;
  if (!consistent(loads, generators, batteries)) {
    // As injections, the loads come negated and masked.
    constexpr bool kAsInjection = true;
    out.S0 = loads.Sbus(kAsInjection) + generators.Sbus() + batteries.Sbus();
    out.I0 = loads.getIbus(kAsInjection);
    out.Y0 = loads.getYbus(kAsInjection);
    perUnit(out.S0);
    perUnit(out.I0);
    perUnit(out.Y0);
    return out;
  }
  // The same values, bit for bit: per bus the loads (negated, masked), the generators and the
  // batteries (masked) each summed element by element, then added in that order.
  const arma::uword nbus = loads.C.n_rows;
  const arma::uvec& active = loads.active;
  const auto load = [&active](const arma::cx_vec& values) {
    const arma::cx_vec* column = &values;
    return [column, &active](arma::uword j) { return -((*column)[j] * static_cast<double>(active[j])); };
  };
  const auto unit = [](const GeneratorData& units) {
    const GeneratorData* g = &units;
    return [g](arma::uword j) { return arma::cx_double(g->P[j], g->Q[j]) * static_cast<double>(g->active[j]); };
  };
  out.S0.zeros(nbus);
  out.I0.zeros(nbus);
  out.Y0.zeros(nbus);
  arma::cx_vec from_generators(nbus, arma::fill::zeros);
  arma::cx_vec from_batteries(nbus, arma::fill::zeros);
  addPerBus(loads.C, load(loads.S), out.S0);
  // Constant-current and constant-admittance loads are often absent altogether.
  if (!allPositiveZeros(loads.I)) addPerBus(loads.C, load(loads.I), out.I0);
  if (!allPositiveZeros(loads.Y)) addPerBus(loads.C, load(loads.Y), out.Y0);
  addPerBus(generators.C, unit(generators), from_generators);
  addPerBus(batteries.C, unit(batteries), from_batteries);
  for (arma::uword b = 0; b < nbus; ++b) {
    out.S0[b] = dividedByBase((out.S0[b] + from_generators[b]) + from_batteries[b], Sbase);
    out.I0[b] = dividedByBase(out.I0[b], Sbase);
    out.Y0[b] = dividedByBase(out.Y0[b], Sbase);
  }
  return out;
}

}  // namespace tarvik
