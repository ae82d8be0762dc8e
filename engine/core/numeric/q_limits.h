#pragma once

#include <armadillo>

namespace tarvik {

// Reactive-power limits of the voltage-controlling equipment, summed per bus, per unit.
struct QLimits {
  arma::vec qmax_bus;
  arma::vec qmin_bus;
};

}  // namespace tarvik
