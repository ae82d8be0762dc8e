/*
 * Gives Python list-like access to values that vary by time step, in a sparse form and in a
 * profile that can be sparse or dense. One template defines the sequence behaviour for both, and
 * two more add what is particular to each kind; the last function instantiates them for every
 * supported value type. A profile hands out its inner sparse storage by reference, so the two
 * Python objects share state.
 */
#include <string>

#include "model/calculation_node.h"
#include "model/enums.h"
#include "model/profile.h"
#include "model_support.h"
#include "registration.h"

namespace tarvik::bindings {

namespace {

// The members shared by both time-series kinds: construction, fill, resize, resample, item
// access and equality. Python derives iteration, `in`, reversed() and truth from __len__ and
// __getitem__; defining __eq__ leaves the instances unhashable.
template <typename Series, typename T>
void defSequence(ModelClass<Series>& cls, const char* resample_doc, const char* resize_doc) {
  // The step count is unsigned, so a negative n_elem fails conversion with TypeError and never
  // reaches the constructor.
  cls.def(py::init<uint64_t, T>(), py::arg("n_elem"), valueArg<T>("default_value"),
          "A series of n_elem steps, each reading default_value.");
  cls.def(
      "fill", [](Series& self, const T& value) { self.fill(value); }, valueArg<T>("value"),
      "Set every step to value: it becomes the default and no step keeps a value of its own.");
  cls.def("resample", &Series::resample, py::arg("indices"), resample_doc);
  cls.def("resize", &Series::resize, py::arg("resize"), resize_doc);
  // The index check comes before the read, and it must raise IndexError past the end, because that
  // is how Python's iteration through __getitem__ learns to stop. A negative index does not
  // convert to uint64_t: series[-1] raises TypeError instead of counting from the end. The item is
  // returned by value; for a shared pointer that copies the pointer, so the caller gets the same
  // node.
  cls.def("__getitem__", [](const Series& self, uint64_t i) -> T {
    checkIndex(i, self.size());
    return self.getAt(i);
  });
  cls.def(
      "__setitem__", [](Series& self, uint64_t i, const T& value) { self.setAt(i, value); },
      py::arg("arg0"), valueArg<T>("arg1"));
  cls.def("__len__", &Series::size);
  // Taken by pointer, so None (or a view) compares unequal instead of failing the call.
  cls.def(
      "__eq__", [](const Series& self, const Series* other) { return other && self == *other; },
      py::is_operator());
  // The exact negation of __eq__, with None comparing as different. is_operator makes an operand
  // of an unrelated type yield NotImplemented, so Python falls back to its own comparison and
  // series != 3 is True without an exception.
  cls.def(
      "__ne__", [](const Series& self, const Series* other) { return !other || !(self == *other); },
      py::is_operator());
}

// The joined description is a temporary string that lives only until the statement ends, so the
// pointer from c_str() must not be kept beyond the call.
template <typename T>
void registerSparseArray(py::module_& m, const char* name, const char* item) {
  auto cls = modelClass<SparseArray<T>>(
      m, name,
      (std::string("Sparse storage of one value per time step (") + item +
       "): a default value and the steps that differ from it. A profile's `sparse_array` gives "
       "the one it holds.")
          .c_str());
  defSequence<SparseArray<T>, T>(
      cls,
      "Keep the steps at the given positions: step i takes the value of step indices[i]; an "
      "index past the end reads the default. The length becomes len(indices).",
      "Change the number of steps to resize: values past it are dropped; new steps read the "
      "default.");
  cls.def_property_readonly(
      "default_value", [](const SparseArray<T>& self) -> T { return self.getDefaultValue(); },
      "The value of every step without a value of its own.");
  cls.def_property_readonly("data", &SparseArray<T>::data,
                            "Every step's value, as a new list of len(self) items.");
}

template <typename T>
void registerProfile(py::module_& m, const char* name, const char* item) {
  auto cls = modelClass<Profile<T>>(
      m, name,
      (std::string("One value per time step (") + item +
       ") of a device property, stored sparse (a default plus the steps that differ) or dense "
       "(every value). Index it like a list. Device properties such as `calc_node` or "
       "`control_mode` give one; the constructor builds one for assigning.")
          .c_str());
  defSequence<Profile<T>, T>(
      cls,
      "Keep the steps at the given positions: step i takes the value of step indices[i] "
      "(IndexError for an index past the end). The length becomes len(indices).",
      "Change the number of steps to resize: values past it are dropped; new steps read the "
      "default while sparse, repeat the last value while dense.");
  // The lambda returns a reference, and the default policy for property getters,
  // reference_internal, wraps it without copying and keeps the profile alive while the storage is
  // in use. self is non-const because the caller may write through the result.
  cls.def_property_readonly(
      "sparse_array", [](Profile<T>& self) -> SparseArray<T>& { return self.getSparseArray(); },
      "The profile's own sparse storage (writes through it change the profile); it holds the "
      "values only while is_sparse.");
  // The copy policy applies to the list's elements too. Under the property default,
  // reference_internal, wrapped enum items could point into the profile's own storage and be left
  // dangling when it is resized.
  cls.def_property_readonly("dense_array", &Profile<T>::getDenseArray,
                            py::return_value_policy::copy,
                            "A new list of every step's value while the profile is dense; empty "
                            "while is_sparse.");
  cls.def_property_readonly("is_sparse", &Profile<T>::isSparse,
                            "True while the profile is stored as a default plus the steps that "
                            "differ, False while it holds every value.");
}

using NodePtr = std::shared_ptr<CalculationNode>;

}  // namespace

void registerProfileBindings(py::module_& m) {
  // Sparse arrays are registered ahead of the profiles so that the signature pybind11 generates
  // for sparse_array shows the Python class name instead of the C++ type. A new value type needs a
  // line in both groups, or reading sparse_array fails.
  registerSparseArray<double>(m, "DoubleSparseArray", "float");
  registerSparseArray<arma::uword>(m, "UwordSparseArray", "unsigned int");
  registerSparseArray<NodePtr>(m, "CalculationNodeSparseArray", "CalculationNode or None");
  registerSparseArray<HvdcControlMode>(m, "HvdcControlModeSparseArray", "HvdcControlMode");
  registerSparseArray<BranchControlModes>(m, "BranchControlModeSparseArray",
                                          "BranchControlModes");
  registerProfile<double>(m, "DoubleProfile", "float");
  registerProfile<arma::uword>(m, "UwordProfile", "unsigned int");
  registerProfile<NodePtr>(m, "CalculationNodeProfile", "CalculationNode or None");
  registerProfile<HvdcControlMode>(m, "HvdcControlModeProfile", "HvdcControlMode");
  registerProfile<BranchControlModes>(m, "BranchControlModeProfile", "BranchControlModes");
}

}  // namespace tarvik::bindings
