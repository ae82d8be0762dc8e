/*
 * Exposes the short-circuit run, the options that describe its fault and the results it returns. A
 * call passes through released, which records the arguments as being read, frees the GIL around
 * the engine function and hands its return value back to Python. Both classes are registered
 * before the function, so that pybind11 can write their Python names into its signature.
 */
#include <pybind11/complex.h>
#include <pybind11/stl.h>

#include <complex>
#include <cstdint>
#include <vector>

#include "analyses/short_circuit.h"
#include "flow_results_support.h"
#include "model/hybrid_circuit.h"
#include "power_flow/power_flow_results.h"
#include "registration.h"
#include "results_views.h"
#include "run_guard.h"

namespace tarvik::bindings {

void registerShortCircuitBindings(py::module_& m) {
  using R = ShortCircuitResults;
  // The guard set up by registerModelEditGuards skips classes whose name ends in Results, so a
  // setter added here, or a method named like a mutator, would not be refused during a run.
  py::class_<R> results(m, "ShortCircuitResults",
                        "Post-fault state returned by runShortCircuit: one row per requested time step, one "
                        "column per bus, branch or HVDC link in circuit order. Voltages in p.u., powers in "
                        "MW + j MVAr (complex MVA), currents in p.u. of the system base; the HVDC values are "
                        "those of the pre-fault power flow, and tap_module, tap_angle, Beq and bus_types are "
                        "zeros.",
                        py::module_local());
  // Runs before the properties below are defined: pybind11 stores a property as a class attribute,
  // so where both define the same name, the later definition is the one Python sees.
  defineFlowResultMembers(results);
  results.def_property_readonly("voltage0", viewOf<R>(&R::voltage0),
                                "Zero-sequence post-fault bus voltages (p.u.), steps x buses.")
      .def_property_readonly("voltage1", viewOf<R>(&R::voltage1),
                             "Positive-sequence post-fault bus voltages (p.u.), steps x buses.")
      .def_property_readonly("voltage2", viewOf<R>(&R::voltage2),
                             "Negative-sequence post-fault bus voltages (p.u.), steps x buses.")
      .def_property_readonly("SCC", viewOf<R>(&R::SCC),
                             "Three-phase short-circuit power of each bus k (complex MVA), steps x buses: Sbase "
                             "|U_k|^2 / conj(Z1_kk), from the bus's pre-fault (power-flow) voltage U_k and the "
                             "positive-sequence Thevenin impedance Z1_kk at that bus. It is the strength of the grid "
                             "at every bus, the same whatever fault the options apply (kind, bus, impedance); the "
                             "current of the applied fault is in fault_currents.")
      .def_property_readonly("fault_currents", viewOf<R>(&R::fault_currents),
                             "Sequence currents I0, I1, I2 (columns 0, 1, 2) flowing from the faulted bus into the "
                             "applied fault (complex, p.u. of the system base current), steps x 3; zeros in a step "
                             "whose fault bus lies in no island. Phase currents a, b, c: A @ I012 with A = [[1, 1, "
                             "1], [1, a^2, a], [1, a, a^2]], a = exp(j 2 pi / 3); in kA times Sbase / (sqrt(3) "
                             "nominal_voltage) with the circuit's Sbase (MVA) and the bus's nominal_voltage (kV).")
      .def_property_readonly("bus_types", viewOf<R>(&R::bus_types),
                             "Kept for the shape of the power-flow results: zeros, steps x buses.");

  // The default of tpe is converted to a Python object while this definition runs, so
  // ShortCircuitType must already be registered with pybind11 at that point, or loading the module
  // fails. The chain defines no property, so another fault means building another options object.
  py::class_<ShortCircuitOptions>(m, "ShortCircuitOptions",
                                   "The fault that runShortCircuit applies: ShortCircuitOptions(tpe, bus_idx, "
                                   "fault_impedance), where tpe is a ShortCircuitType, bus_idx the faulted bus's "
                                   "position among the calculation nodes and fault_impedance a complex per-unit "
                                   "impedance (default 0.01j).",
                                   py::module_local())
      .def(py::init([](ShortCircuitType tpe, std::uint64_t bus_idx, std::complex<double> fault_impedance) {
             // The kind is handed to the engine as an int32_t, hence the cast from the enum. A
             // real impedance is accepted as well: 0.1 arrives as 0.1 + 0j.
             return ShortCircuitOptions(static_cast<int32_t>(tpe), bus_idx, fault_impedance);
           }),
           py::arg("tpe") = ShortCircuitType::ThreePhase, py::arg("bus_idx") = std::uint64_t{0},
           py::arg("fault_impedance") = std::complex<double>(0.0, 0.01),
           "One fault: its kind, its bus (a position among the calculation nodes) and its impedance in per "
           "unit, which must be a finite number");

  // The arguments are converted under the GIL and then entered in a ReadSet by their C++ type: a
  // circuit with every object of its lists, another class object by its own bytes, numbers and
  // flags not at all. Setting a property of one of the circuit's devices from another thread
  // meanwhile raises RuntimeError. If the interpreter's exit stops the run, the caller gets
  // RuntimeError rather than KeyboardInterrupt, because callReleased checks for the exit first.
  m.def("runShortCircuit", released<&runShortCircuit>(), py::arg("circuit"), py::arg("options"), py::arg("pf_results"),
        py::arg("time_indices"), py::arg("n_threads") = std::uint64_t{0}, py::arg("mute_pg_bar") = false,
        "The post-fault state at each requested step (positions; [] = every step), superposed on the power flow "
        "pf_results of the same steps: rows = requested steps, voltages in p.u., powers in MVA. ValueError when a "
        "unit or branch of the faulted island has no impedance in a sequence the fault needs, naming it and the "
        "sequence, or when the power flow of a step did not converge on the faulted island. The GIL is released "
        "while it runs; Ctrl-C stops it with KeyboardInterrupt.");
}

}  // namespace tarvik::bindings
