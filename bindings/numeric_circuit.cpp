// Python class of the numeric circuit: its seven blocks as views into the circuit, its log and
// voltages as copies, and the changes by device UUID.
#include <pybind11/stl.h>

#include "common/table.h"
#include "numeric/numeric_circuit.h"
#include "registration.h"

namespace tarvik::bindings {

namespace {

// A block property: the circuit's own block, whose Python object keeps the circuit alive.
template <typename Block>
auto blockView(Block NumericCircuit::*block) {
  return [block](NumericCircuit& nc) -> Block& { return nc.*block; };
}

}  // namespace

void registerNumericCircuitBindings(py::module_& m) {
  py::class_<NumericCircuit, std::unique_ptr<NumericCircuit>>(m, "NumericCircuit", py::module_local())
      .def(py::init<uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, double>(),
           py::arg("nbus"), py::arg("nbranch"), py::arg("nhvdc"), py::arg("nload"), py::arg("ngen"),
           py::arg("nbatt"), py::arg("nshunt"), py::arg("sBase"))
      .def_property_readonly("bus_data", blockView(&NumericCircuit::bus_data))
      .def_property_readonly("branch_data", blockView(&NumericCircuit::branch_data))
      .def_property_readonly("hvdc_data", blockView(&NumericCircuit::hvdc_data))
      .def_property_readonly("load_data", blockView(&NumericCircuit::load_data))
      .def_property_readonly("battery_data", blockView(&NumericCircuit::battery_data))
      .def_property_readonly("generator_data", blockView(&NumericCircuit::generator_data))
      .def_property_readonly("shunt_data", blockView(&NumericCircuit::shunt_data))
      .def("getSimulationIndices", &NumericCircuit::getSimulationIndices, py::arg("Sbus"), py::arg("verbose") = false,
           py::arg("pv2pq") = false)
      .def("getConnectivity", &NumericCircuit::getConnectivity)
      .def("getAdmittances", &NumericCircuit::getAdmittances, py::arg("conn"))
      .def("getSeriesAdmittances", &NumericCircuit::getSeriesAdmittances, py::arg("conn"))
      .def("getInjections", &NumericCircuit::getInjections)
      .def("getQLimits", &NumericCircuit::getQLimits, py::arg("verbose") = false)
      .def("getBusInfoTable", &NumericCircuit::getBusInfoTable)
      .def("getBranchInfoTable", &NumericCircuit::getBranchInfoTable)
      .def("initializeSearchers", &NumericCircuit::initializeSearchers,
           "Initialize the structures for the use of the functions that use the UUID to change the state")
      .def("applyChange", &NumericCircuit::applyChange,
           "Apply a change in any structure using the UUID. Supported properties are active and perc",
           py::arg("prop"), py::arg("uuid"), py::arg("value"))
      .def("revertAllChanges", &NumericCircuit::revertAllChanges, "Revert all changes made with applyChange")
      .def_property_readonly("logger", [](const NumericCircuit& nc) { return nc.logger.lines; })
      .def("print", &NumericCircuit::print)
      .def_property_readonly("Vbus", [](const NumericCircuit& nc) { return nc.bus_data.v0; })
      .def("splitIntoIslands", &NumericCircuit::splitIntoIslands,
           "A function to split a NumericCircuit instance into its islands")
      .def("copy", &NumericCircuit::copy, "Deep copy of this");
}

}  // namespace tarvik::bindings
