#pragma once

// Results hand their arrays to Python in place: a read-only numpy array over the member's own
// storage, whose base is the results object, so reading a property costs no copy (an hourly loop
// over a year's voltage rows reads 8760 rows, not 8760 copies of the whole matrix) and the array
// stays valid after the results object's last Python name is gone. A results object never changes
// once a run function has returned it; numpy refuses writes into the arrays.

#include <pybind11/pybind11.h>

#include <armadillo>

#include "converters.h"

namespace tarvik::bindings {

template <ArrayElement T>
py::array arrayView(const arma::Mat<T>& mat, py::handle owner) {
  return matView(mat, owner);
}

template <ArrayElement T>
py::array arrayView(const arma::Col<T>& col, py::handle owner) {
  return colView(col, owner);
}

// The getter of a read-only property of the Python class of R that shows the array member
// `member` in place (R named explicitly: the member may belong to a base without a Python class).
template <typename R, typename Base, typename M>
auto viewOf(M Base::*member) {
  return [member](py::handle self) {
    const R& results = self.cast<const R&>();
    return arrayView(results.*member, self);
  };
}

}  // namespace tarvik::bindings
