/*
 * Sizes the result matrices for a whole run and copies one solved step at a time into its row. The
 * constructor fixes the shape from the element counts and the requested times; fill() then checks
 * the row and every length against that shape before it writes. Values are copied as they stand,
 * so the solver must already have converted the state to the units of the results. The convergence
 * statistics are stored separately by the driver.
 */
#include "opf/ac_opf_results.h"

#include <initializer_list>
#include <stdexcept>
#include <utility>
#include <string>

#include "common/matrix_rows.h"
#include "opf/ac_opf_state.h"

namespace tarvik {

// The number of times sets the rows, also in the base class. The name lists start as empty
// strings, one per column, until their setters replace them.
NonlinearOpfResults::NonlinearOpfResults(arma::uword nbus, arma::uword nbr, arma::uword nhvdc, arma::uword ngen,
                                         arma::uword nbatt, arma::uword nload, const arma::uvec& times)
    : PowerFlowResults(nbus, nbr, nhvdc, times),
      bus_shadow_prices(times.n_elem, nbus, arma::fill::zeros),
      bus_voltage_deviation(times.n_elem, nbus, arma::fill::zeros),
      generator_p(times.n_elem, ngen, arma::fill::zeros),
      generator_q(times.n_elem, ngen, arma::fill::zeros),
      generator_shedding(times.n_elem, ngen, arma::fill::zeros),
      generator_cost(times.n_elem, ngen, arma::fill::zeros),
      battery_p(times.n_elem, nbatt, arma::fill::zeros),
      battery_q(times.n_elem, nbatt, arma::fill::zeros),
      battery_cost(times.n_elem, nbatt, arma::fill::zeros),
      load_p(times.n_elem, nload, arma::fill::zeros),
      load_q(times.n_elem, nload, arma::fill::zeros),
      load_shedding(times.n_elem, nload, arma::fill::zeros),
      load_shedding_cost(times.n_elem, nload, arma::fill::zeros),
      branch_overload(times.n_elem, nbr, arma::fill::zeros),
      rates(times.n_elem, nbr, arma::fill::zeros),
      contingency_rates(times.n_elem, nbr, arma::fill::zeros),
      branch_shadow_prices(times.n_elem, nbr, arma::fill::zeros),
      generator_names(ngen),
      battery_names(nbatt),
      load_names(nload) {}

namespace {

// A template so that real and complex matrices share one check. It compares columns only: 3
// entries for 2 columns throw.
template <typename Matrix, typename Column>
void requireFit(const Matrix& target, const Column& values, const char* what) {
  if (values.n_elem != target.n_cols) {
    throw std::out_of_range(std::string("AC OPF results: ") + what + " has " + std::to_string(values.n_elem) +
                            " entries for " + std::to_string(target.n_cols) + " columns");
  }
}

}  // namespace

void NonlinearOpfResults::fill(const AcOpfState& s, arma::uword row) {
  // The row is unsigned, so one upper bound is enough; results without rows refuse every call.
  if (row >= rowCount()) {
    throw std::out_of_range("AC OPF results: row " + std::to_string(row) + " beyond " +
                            std::to_string(rowCount()));
  }
  // Every size is checked before the first write, so a failed fill leaves the row as it was.
  using RealPair = std::pair<arma::mat*, const arma::vec*>;
  using ComplexPair = std::pair<arma::cx_mat*, const arma::cx_vec*>;
  // One list drives both the size check and the write, so a matrix added here gets both. The pairs
  // hold pointers and copy no data. Two matrices may take the same column, as load_p and
  // load_shedding do.
  const std::initializer_list<RealPair> pairs_real = {
      {&Loading, &s.loading}, {&tap_module, &s.tap_module},
      {&tap_angle, &s.tap_angle}, {&Beq, &s.Beq}, {&generator_p, &s.generator_p},
      {&generator_q, &s.generator_q}, {&generator_cost, &s.generator_cost},
      {&generator_shedding, &s.generator_shedding}, {&battery_p, &s.battery_p}, {&battery_q, &s.battery_q},
      {&battery_cost, &s.battery_cost}, {&load_p, &s.load_shedding}, {&load_q, &s.load_q_shedding},
      {&load_shedding, &s.load_shedding}, {&load_shedding_cost, &s.load_shedding_cost},
      {&bus_shadow_prices, &s.bus_shadow_prices}, {&bus_voltage_deviation, &s.bus_voltage_deviation},
      {&branch_overload, &s.branch_overload}, {&rates, &s.rates}, {&contingency_rates, &s.contingency_rates},
      {&branch_shadow_prices, &s.branch_shadow_prices}, {&hvdc_Pf, &s.hvdc_flows}, {&hvdc_Pt, &s.hvdc_flows},
      {&hvdc_loading, &s.hvdc_loading}};
  const std::initializer_list<ComplexPair> pairs_complex = {{&Scalc, &s.Scalc},
                              {&voltage, &s.V}, {&Sf, &s.Sf}, {&St, &s.St}, {&Losses, &s.losses}};
  for (const auto& [target, values] : pairs_real) requireFit(*target, *values, "a state column");
  for (const auto& [target, values] : pairs_complex) requireFit(*target, *values, "a state column");
  // The bus types are no matrix column, so they need a check of their own, still ahead of the
  // first write.
  if (s.bus_types.size() != voltage.n_cols) {
    throw std::out_of_range("AC OPF results: the state's bus types do not match the buses");
  }

  for (const auto& [target, values] : pairs_real) setRow(*target, row, *values);
  for (const auto& [target, values] : pairs_complex) setRow(*target, row, *values);
  // Must follow the loop above, which put the unsigned-changed flow in this row only because the
  // pair was needed for the size check. A link has no losses here: a flow of 50 MW gives 50 in
  // hvdc_Pf and -50 in hvdc_Pt.
  setRow(hvdc_Pt, row, arma::vec(-s.hvdc_flows));
  // Gives the row one entry per bus whatever length it had; the loop then overwrites every
  // placeholder with the type cast from the state's integer code.
  bus_types[row].assign(s.bus_types.size(), BusType::PQ);
  for (std::size_t k = 0; k < s.bus_types.size(); ++k) bus_types[row][k] = static_cast<BusType>(s.bus_types[k]);
}

}  // namespace tarvik
