/*
 * Builds, edits, aggregates and slices the generator block and the battery block derived from it.
 * The table kRealColumns drives both construction and slicing, so a real column listed there gets
 * its size, its initial value and its copy into slices from one entry. Per-bus results first zero
 * the inactive units and then multiply by C, which gathers element values onto buses. Slicing goes
 * through sliceGeneratorInto, which the battery block reuses before adding its own columns.
 */
#include "numeric/generator_data.h"

#include <array>
#include <stdexcept>
#include <utility>

#include "common/assert.h"
#include "common/utils.h"
#include "numeric/column_helpers.h"

namespace tarvik {

namespace {

// A ramp no unit reaches: no ramp limit.
constexpr double kUnlimitedRamp = 1e20;

// Every per-element real column of the generator block with its initial value.
const std::array<std::pair<arma::vec GeneratorData::*, double>, 24> kRealColumns{{
    {&GeneratorData::availability, 1.0},  {&GeneratorData::Pmax, 0.0},
    {&GeneratorData::Pmin, 0.0},          {&GeneratorData::installed_power, 0.0},
    {&GeneratorData::P, 0.0},             {&GeneratorData::Q, 0.0},
    {&GeneratorData::vset, 1.0},          {&GeneratorData::Qmin, 0.0},
    {&GeneratorData::Qmax, 0.0},          {&GeneratorData::r, 0.0},
    {&GeneratorData::r0, 0.0},            {&GeneratorData::r2, 0.0},
    {&GeneratorData::x, 0.0},             {&GeneratorData::x0, 0.0},
    {&GeneratorData::x2, 0.0},            {&GeneratorData::cost_a, 0.0},
    {&GeneratorData::cost_b, 1.0},        {&GeneratorData::cost_c, 0.0},
    {&GeneratorData::startup_cost, 1.0},  {&GeneratorData::shutdown_cost, 1.0},
    {&GeneratorData::ramp_up, kUnlimitedRamp}, {&GeneratorData::ramp_down, kUnlimitedRamp},
    {&GeneratorData::min_time_on, 0.0},   {&GeneratorData::min_time_off, 0.0},
}};

}  // namespace

GeneratorData::GeneratorData(uint64_t ngen, uint64_t nbus) : GeneratorData(ngen, nbus, makeIndexColumn(ngen)) {}

// The integer columns are sized in the initializer list, while the real columns start empty and
// get their length in the loop over kRealColumns. A new arma::vec member missing from that table
// would keep zero length unless it is set here separately.
GeneratorData::GeneratorData(uint64_t ngen, uint64_t nbus, const arma::uvec& original_idx_)
    : InjectionData(ngen, nbus),
      original_idx(original_idx_),
      controllable(ngen, arma::fill::zeros),
      dispatchable(ngen, arma::fill::ones) {
  checkOriginalIndices("GeneratorData", original_idx, ngen);
  for (const auto& [column, initial] : kRealColumns) this->*column = arma::vec(ngen, arma::fill::value(initial));
}

void GeneratorData::setControllableAt(uint64_t index, uint64_t value) { elementAt(controllable, index) = value; }
void GeneratorData::setPAt(uint64_t index, double p) { elementAt(P, index) = p; }
// The argument is stored in Q as it is, with no conversion, despite its name.
void GeneratorData::setQAt(uint64_t index, double pf) { elementAt(Q, index) = pf; }
void GeneratorData::setVsetAt(uint64_t index, double value) { elementAt(vset, index) = value; }
void GeneratorData::setPminAt(uint64_t index, double val) { elementAt(Pmin, index) = val; }
void GeneratorData::setPmaxAt(uint64_t index, double val) { elementAt(Pmax, index) = val; }
void GeneratorData::setQminAt(uint64_t index, double qmin) { elementAt(Qmin, index) = qmin; }
void GeneratorData::setQmaxAt(uint64_t index, double qmax) { elementAt(Qmax, index) = qmax; }
uint64_t GeneratorData::getDispatchableAt(uint64_t index) const { return elementAt(dispatchable, index); }

void GeneratorData::setP(const arma::vec& value) { replaceColumn(P, value, nelm); }
void GeneratorData::setQ(const arma::vec& value) { replaceColumn(Q, value, nelm); }
void GeneratorData::setVset(const arma::vec& value) { replaceColumn(vset, value, nelm); }

// An inactive unit keeps its stored P and Q but counts as zero here, so switching it back on needs
// no restoring of values.
arma::cx_vec GeneratorData::S() const { return masked(arma::cx_vec(P, Q), active); }
arma::cx_vec GeneratorData::Sbus() const { return multiply(C, S()); }
arma::vec GeneratorData::getPbus() const { return multiply(C, masked(P, active)); }
// Limits of inactive units are masked out before the sum. With unit entries in C, two units at one
// bus with Qmax 30 and 20 give 50, or 30 when the second is inactive.
arma::vec GeneratorData::Qmax_bus() const { return multiply(C, masked(Qmax, active)); }
arma::vec GeneratorData::Qmin_bus() const { return multiply(C, masked(Qmin, active)); }

arma::cx_vec GeneratorData::getSequenceAdmittance(int sequence) const {
  if (sequence < 0 || sequence > 2) throw std::runtime_error("Sequence must be 0, 1, 2");
  // Sequence 1 uses the columns without a suffix, r and x. The range check above leaves 2 as the
  // only value that reaches the last branch.
  const arma::vec& resistance = sequence == 0 ? r0 : sequence == 1 ? r : r2;
  const arma::vec& reactance = sequence == 0 ? x0 : sequence == 1 ? x : x2;
  arma::cx_vec out(nelm);
  // The active flag is the numerator: r = 0 and x = 0.2 give -5j for a unit in service.
  for (arma::uword i = 0; i < nelm; ++i)
    out[i] = static_cast<double>(active[i]) / std::complex<double>(resistance[i], reactance[i]);
  return out;
}

// The result is a vector with one entry per bus, not a matrix; the admittances of units sharing a
// bus add up through C.
arma::cx_vec GeneratorData::getSequenceYbus(int sequence) const {
  return multiply(C, getSequenceAdmittance(sequence));
}

// `power` is matched to the cost columns by position, hence the length check; the active flags
// play no part, so inactive units are priced too.
arma::vec GeneratorData::getCost(const arma::vec& power, bool per_unit_of_power) const {
  assertTrue(power.n_elem == nelm);
  arma::vec out(nelm);
  for (arma::uword i = 0; i < nelm; ++i) {
    const double p = power[i];
    // With a = 0.01, b = 20, c = 100 and p = 50 the total is 25 + 1000 + 100 = 1125, and the
    // per-unit form gives 0.5 + 20 + 2 = 22.5, which is 1125 / 50. At p = 0 the constant term is
    // dropped to avoid dividing by zero, leaving b.
    if (per_unit_of_power) out[i] = cost_a[i] * p + cost_b[i] + (p != 0.0 ? cost_c[i] / p : 0.0);
    else out[i] = cost_a[i] * p * p + cost_b[i] * p + cost_c[i];
  }
  return out;
}

// Fills an `out` that the caller has already constructed for the selected entries and buses. It
// does not set original_idx, which comes from that construction. Columns outside kRealColumns,
// such as the two flags here, need their own line to reach a slice.
void GeneratorData::sliceGeneratorInto(GeneratorData& out, const arma::uvec& entry_positions,
                                       const arma::uvec& bus_positions) const {
  sliceInto(out, entry_positions, bus_positions);
  out.controllable = pick(controllable, entry_positions);
  out.dispatchable = pick(dispatchable, entry_positions);
  for (const auto& entry : kRealColumns) out.*entry.first = pick(this->*entry.first, entry_positions);
}

GeneratorData GeneratorData::slice(const arma::uvec& entry_positions, const arma::uvec& bus_positions) const {
  checkPositions(entry_positions, nelm);
  // Passing entry_positions as original_idx makes each sliced row point back to its row in this
  // block, not to this block's own original_idx. Slicing rows 4 and 7 yields original_idx 4, 7.
  GeneratorData out(entry_positions.n_elem, bus_positions.n_elem, entry_positions);
  sliceGeneratorInto(out, entry_positions, bus_positions);
  return out;
}

BatteryData::BatteryData(uint64_t nbatt, uint64_t nbus) : BatteryData(nbatt, nbus, makeIndexColumn(nbatt)) {}

// The generator part is built and checked first. Until the columns are written, both efficiencies
// are 1, meaning no loss, and both energy limits are 0.
BatteryData::BatteryData(uint64_t nbatt, uint64_t nbus, const arma::uvec& original_idx_)
    : GeneratorData(nbatt, nbus, original_idx_),
      efficiency(nbatt, arma::fill::ones),
      charge_efficiency(nbatt, arma::fill::ones),
      Emax(nbatt, arma::fill::zeros),
      Emin(nbatt, arma::fill::zeros) {}

// Repeats the steps of the generator slice on a BatteryData, because the inherited one returns a
// plain GeneratorData without the four columns picked below. A new battery column has to be added
// here as well as in the constructor.
BatteryData BatteryData::slice(const arma::uvec& entry_positions, const arma::uvec& bus_positions) const {
  checkPositions(entry_positions, nelm);
  BatteryData out(entry_positions.n_elem, bus_positions.n_elem, entry_positions);
  sliceGeneratorInto(out, entry_positions, bus_positions);
  out.efficiency = pick(efficiency, entry_positions);
  out.charge_efficiency = pick(charge_efficiency, entry_positions);
  out.Emax = pick(Emax, entry_positions);
  out.Emin = pick(Emin, entry_positions);
  return out;
}

}  // namespace tarvik
