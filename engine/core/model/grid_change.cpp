/*
 * Extracts the integer a change assigns; a double holding 1.0 throws, as nothing is converted.
 */
#include "model/grid_change.h"

#include <stdexcept>

namespace tarvik {

arma::uword ChangeableValue::getUword() const {
  if (const auto* value = std::get_if<arma::uword>(this)) return *value;
  throw std::runtime_error("ChangeableValue does not contain an uword :(");
}

}  // namespace tarvik
