#pragma once

#include <armadillo>

namespace tarvik {

struct BatteryData;
struct GeneratorData;
struct LoadData;

// The specified bus injections of the ZIP model, per unit, positive into the grid: generation and
// batteries add, loads (consumption) subtract.
struct Injections {
  arma::cx_vec S0;  // constant power
  arma::cx_vec I0;  // constant current
  arma::cx_vec Y0;  // constant admittance
};

// The active elements' injections summed per bus and divided by Sbase.
Injections computeInjections(const LoadData& loads, const GeneratorData& generators, const BatteryData& batteries,
                             double Sbase);

}  // namespace tarvik
