/*
 * Holds the shunts' complex admittances and turns them into bus sums. The setters write into S,
 * and getYbus reads S and the active states afresh on each call, so a change needs no refresh
 * step.
 */
#include "numeric/shunt_data.h"

#include "common/assert.h"
#include "common/utils.h"
#include "numeric/column_helpers.h"

namespace tarvik {

namespace {
// The susceptance range of a shunt that gives none of its own, MVAr at 1 p.u. voltage.
constexpr double kSusceptanceLimit = 9999.0;
}  // namespace

ShuntData::ShuntData(uint64_t nshunt, uint64_t nbus) : ShuntData(nshunt, nbus, makeIndexColumn(nshunt)) {}

ShuntData::ShuntData(uint64_t nshunt, uint64_t nbus, const arma::uvec& original_indices_)
    : InjectionData(nshunt, nbus),
      original_indices(original_indices_),
      S(nshunt, arma::fill::zeros),
      Bmin(nshunt, arma::fill::value(-kSusceptanceLimit)),
      Bmax(nshunt, arma::fill::value(kSusceptanceLimit)),
      controllable(nshunt, arma::fill::zeros) {
  checkOriginalIndices("ShuntData", original_indices, nshunt);
}

void ShuntData::setYshAt(uint64_t index, std::complex<double> admittance) { elementAt(S, index) = admittance; }
void ShuntData::setP(const arma::vec& val) { setRealParts(S, val); }
void ShuntData::setQ(const arma::vec& val) { setImagParts(S, val); }

// Shunts of j10 and j5 at one bus give j15, or j10 with the second inactive. The sum keeps the
// units of S; buildSeriesAdmittanceMatrices divides it by Sbase.
arma::cx_vec ShuntData::getYbus() const { return multiply(C, masked(S, active)); }

ShuntData ShuntData::slice(const arma::uvec& entry_positions, const arma::uvec& bus_positions) const {
  checkPositions(entry_positions, nelm);
  // The new block's original indices are positions in this block, not this block's own original
  // indices.
  ShuntData out(entry_positions.n_elem, bus_positions.n_elem, entry_positions);
  sliceInto(out, entry_positions, bus_positions);
  out.S = pick(S, entry_positions);
  // A column not copied here would keep its constructor default, such as limits of -9999 and 9999.
  out.Bmin = pick(Bmin, entry_positions);
  out.Bmax = pick(Bmax, entry_positions);
  out.controllable = pick(controllable, entry_positions);
  return out;
}

}  // namespace tarvik
