/*
 * Exposes the step-by-step reduction of a node-breaker circuit to Python. A caller creates a
 * processor for nt steps, runs process or processInPlace for a step, and only then asks for that
 * step's nodes and groups or spreads results back to bus bars and connectivity nodes.
 * pybind11/stl.h converts standard containers by copying, so editing a returned list or dict does
 * not alter the processor.
 */
#include <pybind11/stl.h>

#include <cstdint>

#include "model/calculation_node.h"
#include "numeric/topology_processor.h"
#include "registration.h"

namespace tarvik::bindings {

void registerTopologyProcessorBindings(py::module_& m) {
  using C = TopologyProcessor;
  // Example: take bus bars 0 and 1, connectivity node a on bar 0, and nodes b and c on no bar. The
  // topology numbers are 0 and 1 for the bars, 2 for b and 3 for c. A closed breaker between a and
  // b gives the groups {0: [0, 2], 1: [1], 3: [3]}. expandResultsToCnAt then returns the value of
  // group 0 for both a and b, and that of group 3 for c. module_local keeps this registration
  // private to the extension module.
  py::class_<C>(m, "TopologyProcessor", py::module_local(),
                "Reduces a node-breaker model to calculation nodes, one time step at a time: bus "
                "bars and connectivity nodes joined by closed circuit breakers become one "
                "calculation node, and every device is linked to the node of its connectivity "
                "node at that step. Topology nodes are numbered bus bars first, then the "
                "connectivity nodes of no bus bar, each in list order.")
      .def(py::init<uint64_t>(), py::arg("nt") = uint64_t{1},
           "A processor with room for the results of nt time steps (t = 0 .. nt-1).")
      .def("processInPlace", &C::processInPlace, py::arg("t"), py::arg("circuit"),
           "Reduce the circuit at step t, changing it: the calculation nodes of the groups are "
           "added to it (a node of the same uuid already there is reused) and every device's "
           "calc_node at t is set. Everything is checked first: IndexError for a step past nt "
           "or the circuit, or for a connectivity node or bus bar the circuit does not list; "
           "RuntimeError for a device or closed breaker without a connectivity node.")
      .def("process", &C::process, py::arg("t"), py::arg("circuit"),
           "As processInPlace, on a copy of the circuit with copied devices; returns the reduced "
           "HybridCircuit and leaves the given one unchanged.")
      .def("expandResultsToBusAt", &C::expandResultsToBusAt, py::arg("t"), py::arg("val"),
           "Spread per-calculation-node values of step t to the bus bars: val holds one complex "
           "value per calculation node of step t, in getCalculationNodesAt(t) order; returns one "
           "per entry of the circuit's bus_bars (its group's value). ValueError for another "
           "length; RuntimeError when step t was not processed.")
      .def("expandResultsToCnAt", &C::expandResultsToCnAt, py::arg("t"), py::arg("val"),
           "As expandResultsToBusAt, returning one value per entry of the circuit's "
           "connectivity_nodes.")
      .def("getCalculationNodesAt", &C::getCalculationNodesAt, py::arg("t"),
           "The calculation nodes step t produced, one per group, in group order. RuntimeError "
           "when step t was not processed.")
      .def("getGroupsAt", &C::getGroupsAt, py::arg("t"),
           "The groups of step t: a dict from each group's smallest topology node number to "
           "its topology node numbers, ascending. RuntimeError when step t was not processed.");
}

}  // namespace tarvik::bindings
