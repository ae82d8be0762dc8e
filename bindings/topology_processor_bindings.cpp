#include <pybind11/stl.h>

#include <cstdint>

#include "model/calculation_node.h"
#include "numeric/topology_processor.h"
#include "registration.h"

namespace tarvik::bindings {

void registerTopologyProcessorBindings(py::module_& m) {
  using C = TopologyProcessor;
  py::class_<C>(m, "TopologyProcessor", py::module_local())
      .def(py::init<uint64_t>(), py::arg("nt") = uint64_t{1})
      .def("processInPlace", &C::processInPlace, py::arg("t"), py::arg("circuit"))
      .def("process", &C::process, py::arg("t"), py::arg("circuit"))
      .def("expandResultsToBusAt", &C::expandResultsToBusAt, py::arg("t"), py::arg("val"))
      .def("expandResultsToCnAt", &C::expandResultsToCnAt, py::arg("t"), py::arg("val"))
      .def("getCalculationNodesAt", &C::getCalculationNodesAt, py::arg("t"))
      .def("getGroupsAt", &C::getGroupsAt, py::arg("t"));
}

}  // namespace tarvik::bindings
