// A test-only module that sends every converted type across the boundary and back, so the
// converters are checked before (and independently of) the bindings that use them.
#include "converters.h"

#include <string>

namespace py = pybind11;

namespace {

template <typename T>
T echo(const T& value) {
  return value;
}

// Keeps a column the way the grid-model bindings keep profiles: read and written as a property.
struct Holder {
  arma::vec values{1.0, 2.0, 3.0};
};

}  // namespace

PYBIND11_MODULE(_tarvik_converter_check, m) {
  m.def("echo_vec", &echo<arma::vec>, py::arg("value"));
  m.def("echo_cx_vec", &echo<arma::cx_vec>, py::arg("value"));
  m.def("echo_uvec", &echo<arma::uvec>, py::arg("value"));
  m.def("echo_mat", &echo<arma::mat>, py::arg("value"));
  m.def("echo_cx_mat", &echo<arma::cx_mat>, py::arg("value"));
  m.def("echo_sp_mat", &echo<arma::sp_mat>, py::arg("value"));
  m.def("echo_sp_cx_mat", &echo<arma::sp_cx_mat>, py::arg("value"));

  // An engine matrix whose element (i, j) is 10 i + j, to check the layout seen from Python.
  m.def("make_mat", [](arma::uword rows, arma::uword cols) {
    arma::mat out(rows, cols);
    out.imbue([&, k = arma::uword{0}]() mutable {
      const arma::uword i = k % rows, j = k / rows;
      ++k;
      return 10.0 * static_cast<double>(i) + static_cast<double>(j);
    });
    return out;
  });
  // Sparse engine matrices of each element type with the pattern of a dense matrix.
  m.def("make_sp_mat", [](const arma::mat& dense) { return arma::sp_mat(dense); });
  m.def("make_sp_cx_mat", [](const arma::cx_mat& dense) { return arma::sp_cx_mat(dense); });
  m.def("make_sp_umat", [](const arma::mat& dense) {
    return arma::SpMat<arma::uword>(arma::conv_to<arma::umat>::from(dense));
  });
  // A sparse matrix edited element by element, so its values still sit in Armadillo's cache.
  m.def("make_edited_sp_mat", []() {
    arma::sp_mat out(3, 2);
    out(2, 1) = 4.0;
    out(0, 0) = 1.5;
    return out;
  });

  // Overloads: the first pass without implicit conversion picks the one matching the dtype.
  m.def("kind", [](const arma::vec&) { return std::string("vec"); }, py::arg("value"));
  m.def("kind", [](const arma::cx_vec&) { return std::string("cx_vec"); }, py::arg("value"));

  py::class_<Holder>(m, "Holder")
      .def(py::init<>())
      .def_readwrite("values", &Holder::values);

  tarvik::bindings::nameArrayArgumentsInErrors(m);
}
