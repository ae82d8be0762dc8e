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
void defSequence(ModelClass<Series>& cls) {
  cls.def(py::init<uint64_t, T>(), py::arg("n_elem"), valueArg<T>("default_value"));
  cls.def(
      "fill", [](Series& self, const T& value) { self.fill(value); }, valueArg<T>("value"), "");
  cls.def("resample", &Series::resample, py::arg("indices"), "");
  cls.def("resize", &Series::resize, py::arg("resize"), "");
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
  cls.def(
      "__ne__", [](const Series& self, const Series* other) { return !other || !(self == *other); },
      py::is_operator());
}

template <typename T>
void registerSparseArray(py::module_& m, const char* name) {
  auto cls = modelClass<SparseArray<T>>(m, name);
  defSequence<SparseArray<T>, T>(cls);
  cls.def_property_readonly("default_value", [](const SparseArray<T>& self) -> T {
    return self.getDefaultValue();
  });
  cls.def_property_readonly("data", &SparseArray<T>::data);
}

template <typename T>
void registerProfile(py::module_& m, const char* name) {
  auto cls = modelClass<Profile<T>>(m, name);
  defSequence<Profile<T>, T>(cls);
  cls.def_property_readonly(
      "sparse_array", [](Profile<T>& self) -> SparseArray<T>& { return self.getSparseArray(); });
  cls.def_property_readonly("dense_array", &Profile<T>::getDenseArray,
                            py::return_value_policy::copy);
  cls.def_property_readonly("is_sparse", &Profile<T>::isSparse);
}

using NodePtr = std::shared_ptr<CalculationNode>;

}  // namespace

void registerProfileBindings(py::module_& m) {
  registerSparseArray<double>(m, "DoubleSparseArray");
  registerSparseArray<arma::uword>(m, "UwordSparseArray");
  registerSparseArray<NodePtr>(m, "CalculationNodeSparseArray");
  registerSparseArray<HvdcControlMode>(m, "HvdcControlModeSparseArray");
  registerSparseArray<BranchControlModes>(m, "BranchControlModeSparseArray");
  registerProfile<double>(m, "DoubleProfile");
  registerProfile<arma::uword>(m, "UwordProfile");
  registerProfile<NodePtr>(m, "CalculationNodeProfile");
  registerProfile<HvdcControlMode>(m, "HvdcControlModeProfile");
  registerProfile<BranchControlModes>(m, "BranchControlModeProfile");
}

}  // namespace tarvik::bindings
