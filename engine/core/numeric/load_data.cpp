// The load block. Per bus, with the load-bus incidence C and the in-service flags a:
//   as injections   -C (S o a), -C (I o a), -C (Y o a)   (consumption enters negated)
//   as consumption   C S,        C I,        C Y         (every entry, in service or not)
// in MW and MVAr (I and Y at 1 p.u. voltage).
#include "numeric/load_data.h"

#include "common/assert.h"
#include "common/utils.h"
#include "numeric/column_helpers.h"

namespace tarvik {

namespace {

arma::cx_vec perBus(const UwordSpMat& C, const arma::cx_vec& values, const arma::uvec& active, bool as_injection) {
  if (!as_injection) return multiply(C, values);
  return multiply(C, arma::cx_vec(-masked(values, active)));
}

}  // namespace

LoadData::LoadData(uint64_t nload, uint64_t nbus) : LoadData(nload, nbus, makeIndexColumn(nload)) {}

LoadData::LoadData(uint64_t nload, uint64_t nbus, const arma::uvec& original_indices_)
    : InjectionData(nload, nbus),
      original_indices(original_indices_),
      S(nload, arma::fill::zeros),
      I(nload, arma::fill::zeros),
      Y(nload, arma::fill::zeros),
      cost(nload, arma::fill::zeros) {
  checkOriginalIndices("LoadData", original_indices, nload);
}

void LoadData::setPAt(uint64_t index, double load_p) { elementAt(S, index).real(load_p); }
void LoadData::setQAt(uint64_t index, double load_q) { elementAt(S, index).imag(load_q); }
void LoadData::setP(const arma::vec& val) { setRealParts(S, val); }
void LoadData::setQ(const arma::vec& val) { setImagParts(S, val); }
arma::vec LoadData::getP() const { return arma::real(S); }
arma::vec LoadData::getQ() const { return arma::imag(S); }

arma::cx_vec LoadData::Sbus(bool as_injection) const { return perBus(C, S, active, as_injection); }
arma::cx_vec LoadData::getIbus(bool as_injection) const { return perBus(C, I, active, as_injection); }
arma::cx_vec LoadData::getYbus(bool as_injection) const { return perBus(C, Y, active, as_injection); }

LoadData LoadData::slice(const arma::uvec& entry_positions, const arma::uvec& bus_positions) const {
  checkPositions(entry_positions, nelm);
  LoadData out(entry_positions.n_elem, bus_positions.n_elem, entry_positions);
  sliceInto(out, entry_positions, bus_positions);
  out.S = pick(S, entry_positions);
  out.I = pick(I, entry_positions);
  out.Y = pick(Y, entry_positions);
  out.cost = pick(cost, entry_positions);
  return out;
}

}  // namespace tarvik
