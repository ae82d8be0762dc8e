#include "power_flow/solver_inputs.h"

#include <stdexcept>
#include <string>

namespace tarvik {

void requireSize(arma::uword actual, std::size_t expected, const char* what) {
  if (actual != expected) {
    throw std::invalid_argument(std::string("Power flow: ") + what + " has " +
                                std::to_string(actual) + " entries, expected " +
                                std::to_string(expected));
  }
}

void requireBusIndices(const arma::uvec& indices, std::size_t nbus, const char* what) {
  if (!indices.is_empty() && indices.max() >= nbus) {
    throw std::out_of_range(std::string("Power flow: ") + what + " holds a bus index out of range");
  }
}

}  // namespace tarvik
