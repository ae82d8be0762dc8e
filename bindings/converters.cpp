#include "converters.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>
#include <unordered_map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarvik::bindings {

namespace {

using Complex = std::complex<double>;

template <ArrayElement T>
constexpr const char* formatCode() {
  if constexpr (std::is_same_v<T, double>) {
    return "d";
  } else if constexpr (std::is_same_v<T, Complex>) {
    return "Zd";
  } else {
    return "Q";
  }
}

template <ArrayElement T>
bool formatMatches(const std::string& found) {
  if constexpr (std::is_same_v<T, arma::uword>) {
    // Where unsigned long is 64 bits wide (Linux), numpy reports uint64 as "L".
    return found == "Q" || found == "L";
  } else {
    return found == formatCode<T>();
  }
}

template <ArrayElement T, std::size_t N>
DimensionList<N> checkBuffer(const py::buffer_info& info) {
  if (!formatMatches<T>(info.format)) {
    throw std::runtime_error(
        std::string("The format descriptor strings are not the same. Are you using the right "
                    "template specialization?\nFound:") +
        info.format + "\nExpected:" + formatCode<T>());
  }
  if (info.itemsize != static_cast<py::ssize_t>(sizeof(T))) {
    throw std::runtime_error(
        "The type you are storing the data in does not contain the same number of of bytes as "
        "the type you are storing the data in.");
  }
  if (info.ndim > static_cast<py::ssize_t>(N)) {
    throw ArrayShapeError(N, std::vector<py::ssize_t>(info.shape.begin(), info.shape.end()));
  }
  DimensionList<N> dims;
  dims.fill(1);
  for (py::ssize_t i = 0; i < info.ndim; ++i) {
    if (info.shape[i] > std::numeric_limits<std::int32_t>::max()) {
      throw std::invalid_argument("Array dimension " + std::to_string(info.shape[i]) +
                                  " is too large: at most 2147483647 elements per dimension");
    }
    dims[i] = static_cast<std::int32_t>(info.shape[i]);
  }
  return dims;
}

// A new one-dimensional array holding a copy of n elements.
template <ArrayElement T>
py::array_t<T> copyToNumpy(const T* data, arma::uword n) {
  py::array_t<T> out(static_cast<py::ssize_t>(n));
  if (n != 0) std::memcpy(out.mutable_data(), data, n * sizeof(T));
  return out;
}

// A null array: the answer of a loader that does not take the object. (A default-constructed
// py::array is not null but an empty float64 array.)
py::array refused() { return py::reinterpret_steal<py::array>(py::handle()); }

// An unsigned 64-bit target takes only integer or boolean values, none negative: numpy's forced
// cast would silently turn -1 into 18446744073709551615 and 2.7 into 2. Null when refused.
py::array strictUwordArray(py::handle src) {
  py::array any = py::array::ensure(src);
  if (!any) return refused();
  if (any.size() != 0) {
    const char kind = any.dtype().kind();
    if (kind == 'i') {
      py::array_t<std::int64_t, py::array::c_style | py::array::forcecast> signed_values(any);
      const std::int64_t* first = signed_values.data();
      if (std::any_of(first, first + signed_values.size(), [](std::int64_t v) { return v < 0; })) {
        return refused();
      }
    } else if (kind != 'u' && kind != 'b') {
      return refused();
    }
  }
  return py::array_t<arma::uword, py::array::forcecast>::ensure(any);
}

// numpy's forced cast to float64 keeps only the real part of complex values (with a warning) and
// turns None inside an object array into NaN: both fail with TypeError instead.
void refuseLossyRealSource(py::handle src) {
  if (py::array_t<double>::check_(src)) return;
  const py::array any = py::array::ensure(src);
  if (!any) return;  // the cast below refuses it
  const char kind = any.dtype().kind();
  if (kind == 'c') throw py::type_error("complex values cannot be stored as real numbers");
  if (kind == 'O' && py::module_::import("numpy").attr("equal")(any, py::none()).attr("any")().cast<bool>())
    throw py::type_error("None is not a number: an array of real values cannot hold it");
}

// Steps 1 and 2 of every dense loader: the object as an array of T's dtype, or null when refused.
template <ArrayElement T>
py::array loadableArray(py::handle src, bool convert) {
  // numpy would turn None into NaN; a missing array is never a value.
  if (src.is_none()) return refused();
  // Without implicit conversion (the first pass over overloads) only arrays of T's dtype qualify.
  if (!convert && !py::array_t<T>::check_(src)) return refused();
  if constexpr (std::is_same_v<T, arma::uword>) {
    return strictUwordArray(src);
  } else {
    if constexpr (std::is_same_v<T, double>) refuseLossyRealSource(src);
    return py::array_t<T, py::array::forcecast>::ensure(src);
  }
}

py::object cscMatrixType() { return py::module_::import("scipy.sparse").attr("csc_matrix"); }

// An index array of a scipy matrix as unsigned 64-bit values.
arma::uvec cscIndexArray(const py::object& csc, const char* name) {
  py::array values = strictUwordArray(csc.attr(name));
  if (!values) {
    throw std::invalid_argument(std::string("CSC matrix ") + name +
                                " must hold non-negative integers");
  }
  return copyNumpyToCol<arma::uword>(values);
}

arma::uword cscDimension(const py::object& value) {
  const auto n = py::int_(value).cast<long long>();
  if (n < 0 || n > std::numeric_limits<std::int32_t>::max()) {
    throw std::invalid_argument("CSC matrix dimension " + std::to_string(n) +
                                " is out of range: 0 to 2147483647");
  }
  return static_cast<arma::uword>(n);
}

void validateCsc(arma::uword rows, arma::uword cols, const arma::uvec& indices,
                 const arma::uvec& indptr, arma::uword n_values) {
  if (indptr.n_elem != cols + 1) {
    throw std::invalid_argument("CSC matrix indptr has " + std::to_string(indptr.n_elem) +
                                " entries; expected columns + 1 = " + std::to_string(cols + 1));
  }
  if (indices.n_elem != n_values) {
    throw std::invalid_argument("CSC matrix indices (" + std::to_string(indices.n_elem) +
                                ") and data (" + std::to_string(n_values) +
                                ") differ in length");
  }
  if (indptr[0] != 0) throw std::invalid_argument("CSC matrix indptr must start at 0");
  for (arma::uword j = 0; j < cols; ++j) {
    if (indptr[j + 1] < indptr[j]) {
      throw std::invalid_argument("CSC matrix indptr decreases at column " + std::to_string(j));
    }
  }
  if (indptr[cols] != n_values) {
    throw std::invalid_argument("CSC matrix indptr ends at " + std::to_string(indptr[cols]) +
                                "; expected the number of stored values " +
                                std::to_string(n_values));
  }
  for (const arma::uword r : indices) {
    if (r >= rows) {
      throw std::invalid_argument("CSC matrix row index " + std::to_string(r) +
                                  " is out of range for " + std::to_string(rows) + " rows");
    }
  }
}

// Sorts the row indices within each column and sums duplicates, in place; returns the number of
// entries kept. Columns already in order (the usual case) are only scanned.
template <ArrayElement T>
arma::uword canonicaliseCsc(arma::uvec& indices, arma::uvec& indptr, arma::Col<T>& values) {
  std::vector<std::pair<arma::uword, T>> column;
  arma::uword kept = 0;
  arma::uword begin = 0;
  for (arma::uword j = 0; j + 1 < indptr.n_elem; ++j) {
    const arma::uword end = indptr[j + 1];
    bool ordered = true;
    for (arma::uword k = begin + 1; k < end && ordered; ++k) ordered = indices[k - 1] < indices[k];
    if (ordered) {
      for (arma::uword k = begin; k < end; ++k, ++kept) {
        indices[kept] = indices[k];
        values[kept] = values[k];
      }
    } else {
      column.clear();
      for (arma::uword k = begin; k < end; ++k) column.emplace_back(indices[k], values[k]);
      std::stable_sort(column.begin(), column.end(),
                       [](const auto& a, const auto& b) { return a.first < b.first; });
      for (std::size_t k = 0; k < column.size(); ++k) {
        if (k > 0 && column[k].first == column[k - 1].first) {
          values[kept - 1] += column[k].second;
        } else {
          indices[kept] = column[k].first;
          values[kept] = column[k].second;
          ++kept;
        }
      }
    }
    begin = end;
    indptr[j + 1] = kept;
  }
  return kept;
}

}  // namespace

template <ArrayElement T>
py::array colToNumpy(const arma::Col<T>& col) {
  return copyToNumpy(col.memptr(), col.n_elem);
}

template <ArrayElement T>
py::array matToNumpy(const arma::Mat<T>& mat) {
  py::array_t<T, py::array::f_style> out(
      {static_cast<py::ssize_t>(mat.n_rows), static_cast<py::ssize_t>(mat.n_cols)});
  if (mat.n_elem != 0) std::memcpy(out.mutable_data(), mat.memptr(), mat.n_elem * sizeof(T));
  return out;
}

namespace {

template <ArrayElement T>
py::array readOnlyView(const T* data, std::vector<py::ssize_t> shape, std::vector<py::ssize_t> strides,
                       py::handle owner) {
  // Without elements there is no storage to share: numpy allocates the empty array itself.
  py::array view(py::dtype::of<T>(), std::move(shape), std::move(strides), data, data ? owner : py::handle());
  py::detail::array_proxy(view.ptr())->flags &= ~py::detail::npy_api::NPY_ARRAY_WRITEABLE_;
  return view;
}

}  // namespace

template <ArrayElement T>
py::array colView(const arma::Col<T>& col, py::handle owner) {
  return readOnlyView<T>(col.n_elem != 0 ? col.memptr() : nullptr, {static_cast<py::ssize_t>(col.n_elem)},
                         {static_cast<py::ssize_t>(sizeof(T))}, owner);
}

template <ArrayElement T>
py::array matView(const arma::Mat<T>& mat, py::handle owner) {
  const auto rows = static_cast<py::ssize_t>(mat.n_rows);
  return readOnlyView<T>(mat.n_elem != 0 ? mat.memptr() : nullptr, {rows, static_cast<py::ssize_t>(mat.n_cols)},
                         {static_cast<py::ssize_t>(sizeof(T)), rows * static_cast<py::ssize_t>(sizeof(T))}, owner);
}

template <ArrayElement T>
py::object spMatToCsc(const arma::SpMat<T>& mat) {
  mat.sync();  // element edits may still sit in Armadillo's cache
  py::object csc_matrix = cscMatrixType();
  return csc_matrix(py::make_tuple(copyToNumpy(mat.values, mat.n_nonzero),
                                   copyToNumpy(mat.row_indices, mat.n_nonzero),
                                   copyToNumpy(mat.col_ptrs, mat.n_cols + 1)),
                    py::make_tuple(mat.n_rows, mat.n_cols));
}

template <ArrayElement T>
DimensionList<1> checkColBuffer(const py::buffer_info& info) {
  return checkBuffer<T, 1>(info);
}

template <ArrayElement T>
DimensionList<2> checkMatBuffer(const py::buffer_info& info) {
  return checkBuffer<T, 2>(info);
}

namespace {

// A column (N = 1) or a matrix (N = 2) of T.
template <ArrayElement T, std::size_t N>
using Dense = std::conditional_t<N == 1, arma::Col<T>, arma::Mat<T>>;

// The copy step: an array of T's dtype into a new column (row-major read) or matrix
// (column-major read). The buffer is checked before the array is made contiguous, so an oversized
// or wrongly shaped (possibly broadcast) array is refused before anything is copied.
template <ArrayElement T, std::size_t N>
Dense<T, N> copyFromNumpy(const py::array& array) {
  const DimensionList<N> dims = checkBuffer<T, N>(array.request());
  constexpr int layout = N == 1 ? py::array::c_style : py::array::f_style;
  const py::array_t<T, layout> contiguous(array);
  const auto rows = static_cast<arma::uword>(dims[0]);
  const auto cols = N == 2 ? static_cast<arma::uword>(dims[N - 1]) : arma::uword{1};
  Dense<T, N> out(rows, cols, arma::fill::none);
  if (out.n_elem != 0) std::memcpy(out.memptr(), contiguous.data(), out.n_elem * sizeof(T));
  return out;
}

template <ArrayElement T, std::size_t N>
bool loadFromNumpy(py::handle src, bool convert, Dense<T, N>& out) {
  const py::array array = loadableArray<T>(src, convert);
  if (!array) return false;
  try {
    out = copyFromNumpy<T, N>(array);
  } catch (ArrayShapeError& e) {
    e.source = src.ptr();  // so that the call can name the argument
    throw;
  }
  return true;
}

}  // namespace

template <ArrayElement T>
arma::Col<T> copyNumpyToCol(const py::array& array) {
  return copyFromNumpy<T, 1>(array);
}

template <ArrayElement T>
arma::Mat<T> matFromNumpy(const py::array& array) {
  return copyFromNumpy<T, 2>(array);
}

template <ArrayElement T>
bool colFromNumpy(py::handle src, bool convert, arma::Col<T>& out) {
  return loadFromNumpy<T, 1>(src, convert, out);
}

template <ArrayElement T>
bool matFromNumpyLoader(py::handle src, bool convert, arma::Mat<T>& out) {
  return loadFromNumpy<T, 2>(src, convert, out);
}

template <ArrayElement T>
bool spMatFromCsc(py::handle src, bool convert, arma::SpMat<T>& out) {
  if (src.is_none()) return false;
  const py::object csc_matrix = cscMatrixType();
  py::object csc;
  if (py::type::handle_of(src).is(csc_matrix)) {
    csc = py::reinterpret_borrow<py::object>(src);
  } else if (convert) {
    csc = csc_matrix(src);  // CSR, COO, dense arrays and nested lists
  } else {
    return false;
  }

  arma::Col<T> values = copyNumpyToCol<T>(py::array_t<T, py::array::forcecast>(csc.attr("data")));
  arma::uvec indices = cscIndexArray(csc, "indices");
  arma::uvec indptr = cscIndexArray(csc, "indptr");
  const py::tuple shape(csc.attr("shape"));
  if (shape.size() != 2) throw std::invalid_argument("CSC matrix shape must have two entries");
  const arma::uword rows = cscDimension(shape[0]);
  const arma::uword cols = cscDimension(shape[1]);

  validateCsc(rows, cols, indices, indptr, values.n_elem);
  const arma::uword kept = canonicaliseCsc(indices, indptr, values);
  // Armadillo's CSC constructor takes sorted, unique row indices and drops the exact zeros.
  out = arma::SpMat<T>(indices.head(kept), indptr, values.head(kept), rows, cols);
  return true;
}

namespace {

// "a one-dimensional array, shape (n,)".
std::string expectedShape(std::size_t dimensions) {
  return dimensions == 1 ? "a one-dimensional array, shape (n,)" : "a two-dimensional array, shape (rows, columns)";
}

// "shape (3, 14)", "shape (5,)".
std::string givenShape(const std::vector<py::ssize_t>& shape) {
  std::string text = "shape (";
  for (std::size_t i = 0; i < shape.size(); ++i) text += (i ? ", " : "") + std::to_string(shape[i]);
  return text + (shape.size() == 1 ? ",)" : ")");
}

}  // namespace

ArrayShapeError::ArrayShapeError(std::size_t expected_dimensions_, std::vector<py::ssize_t> given_shape_)
    : ArrayShapeError("Incompatible buffer dimensions: expected " + expectedShape(expected_dimensions_) + ", given " +
                          givenShape(given_shape_),
                      expected_dimensions_, std::move(given_shape_)) {}

ArrayShapeError::ArrayShapeError(const std::string& text, std::size_t expected_dimensions_,
                                 std::vector<py::ssize_t> given_shape_)
    : std::invalid_argument(text), expected_dimensions(expected_dimensions_), given_shape(std::move(given_shape_)) {}

ArrayShapeError ArrayShapeError::naming(const std::string& receiver) const {
  ArrayShapeError named("Incompatible buffer dimensions: " + receiver + " takes " + expectedShape(expected_dimensions) +
                            ", given " + givenShape(given_shape),
                        expected_dimensions, given_shape);
  named.source = source;
  return named;
}

namespace {

using FunctionRecord = py::detail::function_record;
using Impl = py::handle (*)(py::detail::function_call&);

// What a wrapped function record calls, the name of the property it sets, if any, and whether
// it is the function's only definition.
struct Wrapped {
  Impl original;
  std::string property;
  bool sole = false;
};

// Filled once at import, read only afterwards.
std::unordered_map<const FunctionRecord*, Wrapped>& wrappedRecords() {
  static auto* records = new std::unordered_map<const FunctionRecord*, Wrapped>();
  return *records;
}

PyObject* array_shape_error_type = nullptr;

// "the argument 'V0' of solve()", "the value of the property 'Sbus'", "argument 2 of f()".
std::string argumentName(const py::detail::function_call& call, const Wrapped& wrapped, std::size_t index) {
  const FunctionRecord& rec = call.func;
  const std::string function = rec.name ? rec.name : "";
  if (!wrapped.property.empty()) return "the value of the property '" + wrapped.property + "'";
  if (index < rec.args.size() && rec.args[index].name != nullptr && rec.args[index].name[0] != '\0')
    return "the argument '" + std::string(rec.args[index].name) + "' of " + function + "()";
  // Methods count self as argument 0; users count from their first argument.
  const std::size_t shown = rec.is_method ? index : index + 1;
  return "argument " + std::to_string(shown) + " of " + function + "()";
}

// The position of the refused array among the call's arguments: the object the loader named, or
// else the one argument that is an array of more dimensions than taken.
std::optional<std::size_t> refusedArgument(const py::detail::function_call& call, const ArrayShapeError& e) {
  for (std::size_t i = 0; i < call.args.size(); ++i)
    if (e.source != nullptr && call.args[i].ptr() == e.source) return i;
  std::optional<std::size_t> found;
  for (std::size_t i = 0; i < call.args.size(); ++i) {
    const py::handle arg = call.args[i];
    if (!arg || !py::isinstance<py::array>(arg)) continue;
    if (py::reinterpret_borrow<py::array>(arg).ndim() <= static_cast<py::ssize_t>(e.expected_dimensions)) continue;
    if (found) return std::nullopt;
    found = i;
  }
  return found;
}

// The value of an integer argument below 0 (a Python or numpy integer, not a bool), if it is one.
std::optional<long long> negativeInteger(py::handle value) {
  if (PyBool_Check(value.ptr()) || PyFloat_Check(value.ptr()) || !PyIndex_Check(value.ptr())) return std::nullopt;
  const auto index = py::reinterpret_steal<py::object>(PyNumber_Index(value.ptr()));
  if (!index) {
    PyErr_Clear();
    return std::nullopt;
  }
  int overflow = 0;
  const long long v = PyLong_AsLongLongAndOverflow(index.ptr(), &overflow);
  if (overflow < 0) return std::numeric_limits<long long>::min();
  return overflow == 0 && v < 0 ? std::optional<long long>(v) : std::nullopt;
}

// "step positions run from 0 to 23 (the circuit has 24 time steps)" when the call has a circuit.
std::string stepRange(const py::detail::function_call& call) {
  for (std::size_t i = 0; i < call.args.size() && i < call.func.args.size(); ++i) {
    const char* name = call.func.args[i].name;
    if (name == nullptr || std::string_view(name) != "circuit" || !py::hasattr(call.args[i], "time_steps")) continue;
    const auto n = call.args[i].attr("time_steps").cast<unsigned long long>();
    if (n == 0) return "the circuit has no time steps";
    return "step positions run from 0 to " + std::to_string(n - 1) + " (the circuit has " + std::to_string(n) +
           (n == 1 ? " time step)" : " time steps)");
  }
  return "step positions are 0 or more";
}

// Step positions and thread counts are unsigned: a negative one does not load, and the binding
// library would answer with the function's signature. Named instead, with the range it takes.
void refuseNegativeCounts(const py::detail::function_call& call) {
  const FunctionRecord& rec = call.func;
  const std::string function = std::string(rec.name ? rec.name : "") + "()";
  for (std::size_t i = 0; i < call.args.size() && i < rec.args.size(); ++i) {
    if (rec.args[i].name == nullptr) continue;
    const std::string_view name = rec.args[i].name;
    const py::handle value = call.args[i];
    if (name == "n_threads") {
      if (const auto v = negativeInteger(value))
        throw py::value_error("n_threads of " + function + " is " + std::to_string(*v) +
                              ": a thread count is 0 (every core) or more");
    } else if (name == "t" && function.rfind("run", 0) == 0) {
      if (const auto v = negativeInteger(value))
        throw py::index_error("t of " + function + " is " + std::to_string(*v) + ": " + stepRange(call));
    } else if (name == "time_indices" && PySequence_Check(value.ptr()) && !PyUnicode_Check(value.ptr()) &&
               !PyBytes_Check(value.ptr())) {
      const auto items = py::reinterpret_steal<py::object>(PySequence_Fast(value.ptr(), ""));
      if (!items) {
        PyErr_Clear();
        continue;
      }
      const py::ssize_t n = PySequence_Fast_GET_SIZE(items.ptr());
      for (py::ssize_t k = 0; k < n; ++k) {
        if (const auto v = negativeInteger(PySequence_Fast_GET_ITEM(items.ptr(), k)))
          throw py::index_error("time_indices of " + function + " holds " + std::to_string(*v) + " at position " +
                                std::to_string(k) + ": " + stepRange(call));
      }
    }
  }
}

py::handle namingImpl(py::detail::function_call& call) {
  const Wrapped& wrapped = wrappedRecords().at(&call.func);
  try {
    const py::handle result = wrapped.original(call);
    if (result.ptr() == PYBIND11_TRY_NEXT_OVERLOAD && wrapped.sole) refuseNegativeCounts(call);
    return result;
  } catch (const ArrayShapeError& e) {
    const auto index = refusedArgument(call, e);
    if (!index) throw;
    throw e.naming(argumentName(call, wrapped, *index));
  }
}

void wrapFunction(py::handle function, const std::string& property = "") {
  function = py::detail::get_function(function);
  if (!function || !PyCFunction_Check(function.ptr())) return;
  PyObject* self = PyCFunction_GET_SELF(function.ptr());
  if (self == nullptr) return;
  FunctionRecord* const first = py::detail::function_record_ptr_from_PyObject(self);
  for (FunctionRecord* rec = first; rec != nullptr; rec = rec->next) {
    if (rec->impl == &namingImpl) continue;
    wrappedRecords().emplace(rec, Wrapped{rec->impl, property, rec == first && rec->next == nullptr});
    rec->impl = &namingImpl;
  }
}

// A module or class attribute: a function, a method, a static method or a property.
void wrapAttribute(const std::string& name, py::handle value) {
  wrapFunction(value);
  for (const char* part : {"__func__", "fget", "fset"}) {
    if (!py::hasattr(value, part)) continue;
    const py::object inner = value.attr(part);
    if (!inner.is_none()) wrapFunction(inner, std::string_view(part) == "fset" ? name : "");
  }
}

}  // namespace

void nameArrayArgumentsInErrors(py::module_& m) {
  const py::tuple bases = py::make_tuple(py::handle(PyExc_ValueError), py::handle(PyExc_RuntimeError));
  array_shape_error_type = PyErr_NewException("tarvikpa.ArrayShapeError", bases.ptr(), nullptr);
  if (array_shape_error_type == nullptr) throw py::error_already_set();
  py::register_exception_translator([](std::exception_ptr error) {
    try {
      if (error) std::rethrow_exception(error);
    } catch (const ArrayShapeError& e) {
      PyErr_SetString(array_shape_error_type, e.what());
    }
  });
  const py::dict members = m.attr("__dict__");
  for (const auto& member : members) {
    const py::handle value = member.second;
    if (PyType_Check(value.ptr())) {
      // A class's __dict__ is a read-only mapping proxy.
      for (const py::handle item : value.attr("__dict__").attr("items")()) {
        const py::tuple pair = py::reinterpret_borrow<py::tuple>(item);
        wrapAttribute(py::str(pair[0]), pair[1]);
      }
    } else {
      wrapAttribute(py::str(member.first), value);
    }
  }
}

#define TARVIK_INSTANTIATE_CONVERTERS(T)                                                    \
  template py::array colToNumpy<T>(const arma::Col<T>&);                                    \
  template py::array matToNumpy<T>(const arma::Mat<T>&);                                    \
  template py::object spMatToCsc<T>(const arma::SpMat<T>&);                                 \
  template py::array colView<T>(const arma::Col<T>&, py::handle);                           \
  template py::array matView<T>(const arma::Mat<T>&, py::handle);                           \
  template bool colFromNumpy<T>(py::handle, bool, arma::Col<T>&);                           \
  template bool matFromNumpyLoader<T>(py::handle, bool, arma::Mat<T>&);                     \
  template arma::Col<T> copyNumpyToCol<T>(const py::array&);                                \
  template arma::Mat<T> matFromNumpy<T>(const py::array&);                                  \
  template DimensionList<1> checkColBuffer<T>(const py::buffer_info&);                      \
  template DimensionList<2> checkMatBuffer<T>(const py::buffer_info&);

TARVIK_INSTANTIATE_CONVERTERS(double)
TARVIK_INSTANTIATE_CONVERTERS(std::complex<double>)
TARVIK_INSTANTIATE_CONVERTERS(arma::uword)
template bool spMatFromCsc<double>(py::handle, bool, arma::SpMat<double>&);
template bool spMatFromCsc<std::complex<double>>(py::handle, bool, arma::SpMat<std::complex<double>>&);

}  // namespace tarvik::bindings
