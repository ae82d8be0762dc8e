#pragma once

// Conversions between the engine's Armadillo columns and matrices and numpy arrays or
// scipy.sparse.csc_matrix objects. Arrays coming in are copied: no engine object points into
// Python memory. Arrays going out are copies, except the read-only views of colView and matView.
// Included by every binding source, so that any function or property taking or returning these
// types converts through here.

#include <pybind11/complex.h>
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <armadillo>
#include <array>
#include <complex>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace tarvik::bindings {

namespace py = pybind11;

// An array with more dimensions than the argument takes (a steps x buses matrix where one vector
// is expected). In Python it is a ValueError that is also a RuntimeError ("Incompatible buffer
// dimensions", as before), and the call that received the array names the argument.
class ArrayShapeError : public std::invalid_argument {
 public:
  ArrayShapeError(std::size_t expected_dimensions, std::vector<py::ssize_t> given_shape);

  // The same error, its text naming what received the array ("the argument 'V0' of solve()").
  ArrayShapeError naming(const std::string& receiver) const;

  std::size_t expected_dimensions;
  std::vector<py::ssize_t> given_shape;
  PyObject* source = nullptr;  // the Python object refused, when a loader knows it (borrowed)

 private:
  ArrayShapeError(const std::string& text, std::size_t expected_dimensions, std::vector<py::ssize_t> given_shape);
};

// Registers ArrayShapeError's Python type and makes every function and method of the module
// (overloads, constructors, static methods and property setters included) name the argument
// that received the refused array. Called once, after every other registration.
void nameArrayArgumentsInErrors(py::module_& m);

// The shape of an incoming array: [rows] for a column, [rows, columns] for a matrix. Entries the
// array does not have keep the value 1 (a 0-d array is one element; a 1-d array one column).
template <std::size_t N>
using DimensionList = std::array<std::int32_t, N>;

// The element types that cross the boundary: double, complex double, unsigned 64-bit.
template <typename T>
concept ArrayElement = std::is_same_v<T, double> || std::is_same_v<T, std::complex<double>> ||
                       std::is_same_v<T, arma::uword>;

// Engine to Python. Each returns a new object owning a copy of the data.
template <ArrayElement T>
py::array colToNumpy(const arma::Col<T>& col);
template <ArrayElement T>
py::array matToNumpy(const arma::Mat<T>& mat);  // two-dimensional, column-major
template <ArrayElement T>
py::object spMatToCsc(const arma::SpMat<T>& mat);

// Engine to Python without a copy: a read-only array over the column's or the matrix's own
// storage (a matrix column-major, as in matToNumpy), whose numpy base is `owner`, the Python
// object that holds the engine object, so that the storage outlives every array that shows it.
// Only for storage that no longer changes once Python can reach it (the members of results).
template <ArrayElement T>
py::array colView(const arma::Col<T>& col, py::handle owner);
template <ArrayElement T>
py::array matView(const arma::Mat<T>& mat, py::handle owner);

// Python to engine.
//   colFromNumpy / matFromNumpyLoader: the loaders; answer whether the object was taken.
//   copyNumpyToCol / matFromNumpy:      copy an array already of the element's dtype.
//   checkColBuffer / checkMatBuffer:    format, item size and dimension checks of a buffer.
//   spMatFromCsc:                       validated loader of scipy sparse matrices.
template <ArrayElement T>
bool colFromNumpy(py::handle src, bool convert, arma::Col<T>& out);
template <ArrayElement T>
bool matFromNumpyLoader(py::handle src, bool convert, arma::Mat<T>& out);
template <ArrayElement T>
arma::Col<T> copyNumpyToCol(const py::array& array);
template <ArrayElement T>
arma::Mat<T> matFromNumpy(const py::array& array);
template <ArrayElement T>
DimensionList<1> checkColBuffer(const py::buffer_info& info);
template <ArrayElement T>
DimensionList<2> checkMatBuffer(const py::buffer_info& info);
template <ArrayElement T>
bool spMatFromCsc(py::handle src, bool convert, arma::SpMat<T>& out);

// The named converters, one per engine type.
inline constexpr auto& doubleColToNumpy = colToNumpy<double>;
inline constexpr auto& complexColToNumpy = colToNumpy<std::complex<double>>;
inline constexpr auto& uwordColToNumpy = colToNumpy<arma::uword>;
inline constexpr auto& doubleMatToNumpy = matToNumpy<double>;
inline constexpr auto& complexMatToNumpy = matToNumpy<std::complex<double>>;
inline constexpr auto& doubleSpMatToCsc = spMatToCsc<double>;
inline constexpr auto& complexSpMatToCsc = spMatToCsc<std::complex<double>>;
inline constexpr auto& uwordSpMatToCsc = spMatToCsc<arma::uword>;

inline constexpr auto& doubleColFromNumpy = colFromNumpy<double>;
inline constexpr auto& complexColFromNumpy = colFromNumpy<std::complex<double>>;
inline constexpr auto& uwordColFromNumpy = colFromNumpy<arma::uword>;
inline constexpr auto& copyNumpyToDoubleCol = copyNumpyToCol<double>;
inline constexpr auto& copyNumpyToComplexCol = copyNumpyToCol<std::complex<double>>;
inline constexpr auto& copyNumpyToUwordCol = copyNumpyToCol<arma::uword>;
inline constexpr auto& checkDoubleColBuffer = checkColBuffer<double>;
inline constexpr auto& checkComplexColBuffer = checkColBuffer<std::complex<double>>;
inline constexpr auto& checkUwordColBuffer = checkColBuffer<arma::uword>;
inline constexpr auto& doubleMatFromNumpy = matFromNumpy<double>;
inline constexpr auto& complexMatFromNumpy = matFromNumpy<std::complex<double>>;
inline constexpr auto& checkDoubleMatBuffer = checkMatBuffer<double>;
inline constexpr auto& checkComplexMatBuffer = checkMatBuffer<std::complex<double>>;
inline constexpr auto& doubleSpMatFromCsc = spMatFromCsc<double>;
inline constexpr auto& complexSpMatFromCsc = spMatFromCsc<std::complex<double>>;

}  // namespace tarvik::bindings

namespace pybind11::detail {

template <typename Engine, auto load_fn, auto cast_fn>
struct ArmaDenseCaster {
  PYBIND11_TYPE_CASTER(Engine, const_name("Numpy.ndarray[]"));
  bool load(handle src, bool convert) { return load_fn(src, convert, value); }
  static handle cast(const Engine& src, return_value_policy, handle) {
    return cast_fn(src).release();
  }
};

template <typename T>
struct ArmaColCaster
    : ArmaDenseCaster<arma::Col<T>, tarvik::bindings::colFromNumpy<T>,
                      tarvik::bindings::colToNumpy<T>> {};

template <typename T>
struct ArmaMatCaster
    : ArmaDenseCaster<arma::Mat<T>, tarvik::bindings::matFromNumpyLoader<T>,
                      tarvik::bindings::matToNumpy<T>> {};

template <typename T>
struct ArmaSpMatCaster {
  PYBIND11_TYPE_CASTER(arma::SpMat<T>, const_name("scipy.sparse.csc_matrix"));
  bool load(handle src, bool convert) {
    if constexpr (std::is_same_v<T, arma::uword>) {
      return false;  // index matrices only travel from the engine to Python
    } else {
      return tarvik::bindings::spMatFromCsc<T>(src, convert, value);
    }
  }
  static handle cast(const arma::SpMat<T>& src, return_value_policy, handle) {
    return tarvik::bindings::spMatToCsc<T>(src).release();
  }
};

template <>
struct type_caster<arma::vec> : ArmaColCaster<double> {};
template <>
struct type_caster<arma::cx_vec> : ArmaColCaster<std::complex<double>> {};
template <>
struct type_caster<arma::uvec> : ArmaColCaster<arma::uword> {};
template <>
struct type_caster<arma::mat> : ArmaMatCaster<double> {};
template <>
struct type_caster<arma::cx_mat> : ArmaMatCaster<std::complex<double>> {};
template <>
struct type_caster<arma::sp_mat> : ArmaSpMatCaster<double> {};
template <>
struct type_caster<arma::sp_cx_mat> : ArmaSpMatCaster<std::complex<double>> {};
template <>
struct type_caster<arma::SpMat<arma::uword>> : ArmaSpMatCaster<arma::uword> {};

}  // namespace pybind11::detail
