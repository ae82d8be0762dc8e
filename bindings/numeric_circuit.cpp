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
  // The explicit Block& return type makes the property a view. A lambda without it would return
  // the block by value, so a call such as nc.bus_data.setV0At(0, v) would change a temporary copy
  // and leave the circuit as it was. The lambda stores the member pointer by value, so it stays
  // valid after blockView returns. The circuit comes in as a non-const reference because the
  // blocks have setters. Keeping the circuit alive comes from pybind11's default policy for
  // property getters, reference_internal, so a return policy added to these properties would
  // replace that guarantee.
  return [block](NumericCircuit& nc) -> Block& { return nc.*block; };
}

}  // namespace

// Adds the class to module m. The methods form a chain: getConnectivity() gives the conn that the
// matrix methods take, getInjections().S0 feeds getSimulationIndices(), and its result supplies
// the types for getFastDecoupledAdmittances(). Their documented check compares sizes, so the
// caller must pass results that come from this circuit in its present state; after an in-service
// flag of a branch changes, conn has to be fetched again. The seven block classes are registered
// by other functions, and they must be known to pybind11 before Python first reads a block
// property, or that read raises TypeError.
void registerNumericCircuitBindings(py::module_& m) {
  // The unique_ptr holder gives each Python circuit sole ownership of its C++ object, while the
  // block views only refer into it. In the constructor seven of the eight arguments have the same
  // type, so a swapped pair of names would still compile: the py::arg order must follow the C++
  // constructor, with nload, ngen, nbatt, although the class docstring lists batteries before
  // generators. As an example of applyChange, "perc" with 50 turns a load of 10 + 4j into 5 + 2j,
  // and "active" with 0.5 truncates to 0 and takes the element out of service.
  py::class_<NumericCircuit, std::unique_ptr<NumericCircuit>>(
      m, "NumericCircuit", py::module_local(),
      "The compiled snapshot of a grid at one time step: seven data blocks (buses, branches, HVDC links, loads, "
      "batteries, generators, shunts), each one entry per element in circuit order, plus the base power. Powers "
      "stay in MW and MVAr in the blocks; the matrices and injections it builds are p.u. on the base power.\n"
      "Get one with compileAt(circuit, t) or compile(circuit, t0, t1); split it with splitIntoIslands(). A "
      "circuit is a value: copy() is deep, and a circuit belongs to one thread at a time.")
      .def(py::init<uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, double>(),
           py::arg("nbus"), py::arg("nbranch"), py::arg("nhvdc"), py::arg("nload"), py::arg("ngen"),
           py::arg("nbatt"), py::arg("nshunt"), py::arg("sBase"),
           "An empty circuit with blocks of the given sizes (buses, branches, HVDC links, loads, generators, "
           "batteries, shunts), their defaults and base power sBase (MVA).")
      .def_property_readonly("bus_data", blockView(&NumericCircuit::bus_data),
                             "The bus block (BusData), a view: changes through it change this circuit.")
      .def_property_readonly("branch_data", blockView(&NumericCircuit::branch_data),
                             "The branch block (BranchData), a view: changes through it change this circuit.")
      .def_property_readonly("hvdc_data", blockView(&NumericCircuit::hvdc_data),
                             "The HVDC-link block (HvdcData), a view: changes through it change this circuit.")
      .def_property_readonly("load_data", blockView(&NumericCircuit::load_data),
                             "The load block (LoadData), a view: changes through it change this circuit.")
      .def_property_readonly("battery_data", blockView(&NumericCircuit::battery_data),
                             "The battery block (BatteryData), a view: changes through it change this circuit.")
      .def_property_readonly("generator_data", blockView(&NumericCircuit::generator_data),
                             "The generator block (GeneratorData), a view: changes through it change this "
                             "circuit.")
      .def_property_readonly("shunt_data", blockView(&NumericCircuit::shunt_data),
                             "The shunt block (ShuntData), a view: changes through it change this circuit.")
      .def("getSimulationIndices", &NumericCircuit::getSimulationIndices, py::arg("Sbus"), py::arg("verbose") = false,
           py::arg("pv2pq") = false,
           "Classify the buses into PQ, PV and slack and find the controlling branches.\n"
           "Sbus: complex bus injections in p.u., one per bus (getInjections().S0); used to choose a slack "
           "among the PV buses when none is set. verbose: add the bus counts to logger. pv2pq: treat every "
           "PV bus as PQ for this classification (the bus block is not changed). Returns SimulationIndices; "
           "raises ValueError when Sbus does not have one entry per bus.")
      .def("getConnectivity", &NumericCircuit::getConnectivity,
           "The branch-bus incidence of the branches in service (ConnectivityMatrices, branches x buses), to "
           "pass to the matrix methods.")
      .def("getAdmittances", &NumericCircuit::getAdmittances, py::arg("conn"),
           "The admittance matrices Ybus, Yf and Yt (AdmittanceMatrices, p.u.) for conn, this circuit's "
           "getConnectivity(). Raises ValueError when conn has another circuit's sizes.")
      .def("getSeriesAdmittances", &NumericCircuit::getSeriesAdmittances, py::arg("conn"),
           "The series admittance matrix and the bus shunt admittances (SeriesAdmittanceMatrices, p.u.) for "
           "conn, this circuit's getConnectivity(). Raises ValueError when conn has another circuit's sizes.")
      .def("getLinearMatrices", &NumericCircuit::getLinearMatrices, py::arg("conn"),
           "The DC power-flow susceptance matrices Bbus, Bf and Bt (LinearMatrices, p.u.) for conn, this "
           "circuit's getConnectivity(). Raises ValueError when conn has another circuit's sizes.")
      .def("getFastDecoupledAdmittances", &NumericCircuit::getFastDecoupledAdmittances, py::arg("conn"),
           py::arg("types"),
           "The fast-decoupled matrices B1 (over types.no_slack) and B2 (over types.pq) (FastDecoupledMatrices, "
           "p.u.). conn: this circuit's getConnectivity(); types: this circuit's getSimulationIndices(...). "
           "Raises ValueError when either belongs to a circuit of other sizes.")
      .def("getInjections", &NumericCircuit::getInjections,
           "The specified ZIP bus injections S0, I0, Y0 of the loads, generators and batteries in service, "
           "p.u. on the base power, positive into the grid (Injections, one entry per bus).")
      .def("getQLimits", &NumericCircuit::getQLimits, py::arg("verbose") = false,
           "The reactive limits of the generators, batteries and HVDC link ends in service summed per bus, "
           "p.u. on the base power (QLimits). verbose: trace the steps in logger.")
      .def("getBusInfoTable", &NumericCircuit::getBusInfoTable,
           "A console table of the buses with their injections (TabulateTable; str() renders it).")
      .def("getBranchInfoTable", &NumericCircuit::getBranchInfoTable,
           "A console table of the branches (TabulateTable; str() renders it).")
      .def("initializeSearchers", &NumericCircuit::initializeSearchers,
           "Initialize the structures for the use of the functions that use the UUID to change the state: the "
           "UUID look-up of every block (the first element with a UUID wins). applyChange and revertAllChanges "
           "build them when needed.")
      .def("applyChange", &NumericCircuit::applyChange,
           "Apply a change in any structure using the UUID. Supported properties are active and perc.\n"
           "prop \"active\": set the in-service flag of the element with that uuid to value (truncated to a "
           "whole number; ValueError when negative or not finite). prop \"perc\": scale the power of that "
           "HVDC link (Pset), generator (P), shunt (admittance) or load (S) by value / 100. Any other prop "
           "raises RuntimeError; an unknown uuid changes nothing. revertAllChanges undoes every change.",
           py::arg("prop"), py::arg("uuid"), py::arg("value"))
      .def("revertAllChanges", &NumericCircuit::revertAllChanges,
           "Revert all changes made with applyChange: every changed value is restored exactly.")
      .def_property_readonly("logger", [](const NumericCircuit& nc) { return nc.logger.lines; },
                             "The circuit's log: compilation warnings and traces, a list of str (a copy).")
      .def("print", &NumericCircuit::print,
           "Print the bus and branch tables (getBusInfoTable, getBranchInfoTable) to standard output.")
      .def_property_readonly("Vbus", [](const NumericCircuit& nc) { return nc.bus_data.v0; },
                             "The bus voltages bus_data.v0, complex p.u. (complex128 array, one per bus, a copy).")
      .def("splitIntoIslands", &NumericCircuit::splitIntoIslands,
           "Returns a list of new circuits, one per electrical island of the buses and branches in service, "
           "ordered by each island's smallest bus; each keeps in bus_data.original_indices and "
           "branch_data.original_indices the positions of its buses and branches in this circuit.\n"
           "A function to split a NumericCircuit instance into its islands")
      .def("copy", &NumericCircuit::copy,
           "Returns a new circuit that shares nothing with this one (blocks, log and pending changes "
           "copied).\nDeep copy of this");
}

}  // namespace tarvik::bindings
