// The module functions that compile a grid model into numeric circuits.
#include <pybind11/stl.h>

#include "model/hybrid_circuit.h"
#include "numeric/circuit_compiler.h"
#include "registration.h"

namespace tarvik::bindings {

void registerCompileFunctions(py::module_& m) {
  // For a circuit of 24 steps, compile(circuit) gives 24 circuits and compile(circuit, 5, 5) gives
  // 19, for steps 5 to 23. compile(circuit, 5) raises, because t1 stays 0 and lies below t0.
  m.def("compile", &compile, py::arg("circuit"), py::arg("t0") = 0, py::arg("t1") = 0,
        "Compile the HybridCircuit circuit at the time steps t0 <= t < t1 into a list of NumericCircuit, one "
        "per step in order; t1 equal to t0 (both 0 by default) stands for the circuit's number of time steps.\n"
        "Raises RuntimeError when t1 < t0 or a device is not connected at a step, IndexError when t1 lies "
        "beyond the time steps, ValueError when a value that enters the equations is not finite or out of "
        "range (the message names the device).");
  // For a single step this avoids the special meaning of t1 equal to t0: compileAt(circuit, 5)
  // gives one circuit, not a list, for the same step as compile(circuit, 5, 6).
  m.def("compileAt", &compileAt, py::arg("circuit"), py::arg("t") = 0,
        "Compile the HybridCircuit circuit at time step t into one NumericCircuit.\n"
        "Raises IndexError when t lies beyond the time steps, RuntimeError when a device is not connected at "
        "t, ValueError when a value that enters the equations is not finite or out of range.");
}

}  // namespace tarvik::bindings
