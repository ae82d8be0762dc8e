/*
 * Exposes the continuation power flow to Python: enums, settings, start data, the run function and
 * its results. A caller fills an inputs object, adds options and a compiled circuit, and gets back
 * a results object whose entries each hold the trace of one island. Numeric arrays of a trace go
 * out through viewOf, while names, flags and log lines are returned by value. Registration order
 * matters, because pybind11 converts default arguments to Python objects as soon as a constructor
 * or function is defined, so the enums come before the options class and the options class before
 * the run function.
 */
#include <pybind11/stl.h>

#include <cstdint>
#include <string>
#include <vector>

#include "analyses/continuation_power_flow.h"
#include "model/hybrid_circuit.h"
#include "registration.h"
#include "results_views.h"
#include "run_guard.h"

namespace tarvik::bindings {

// Meant to run once per module, since pybind11 refuses to register the same type twice.
// PowerFlowOptions, used below as a default argument, has to be registered before this function is
// called; otherwise its conversion to a Python object fails at import.
void registerContinuationPowerFlowBindings(py::module_& m) {
  // export_values also places Natural, ArcLength and PseudoArcLength directly in the module, where
  // a later enum exporting the same name would replace them. module_local limits the registration
  // to this extension module, so another extension can bind the same C++ type without a clash.
  py::enum_<CpfParametrization>(m, "CpfParametrization",
                                "The equation that closes a continuation power flow's extended system "
                                "(ContinuationPowerFlowOptions approximation_order).",
                                py::module_local())
      .value("Natural", CpfParametrization::Natural, "Each step moves lambda by the step length.")
      .value("ArcLength", CpfParametrization::ArcLength,
             "Each step moves the state (angles, magnitudes, lambda) by the step length.")
      .value("PseudoArcLength", CpfParametrization::PseudoArcLength,
             "Each step moves the state by the step length along the previous tangent.")
      .export_values();
  // Exported after ContingencyAnalysisMode: the module attribute Full is CpfStopAt.Full.
  py::enum_<CpfStopAt>(m, "CpfStopAt", "When a continuation power flow's trace ends (ContinuationPowerFlowOptions "
                       "stop_at).", py::module_local())
      .value("Nose", CpfStopAt::Nose, "At the first point past the nose of the curve.")
      .value("Full", CpfStopAt::Full, "Over the nose and back down to lambda = 0.")
      .value("ExtraOverloads", CpfStopAt::ExtraOverloads,
             "When more branches than inputs.base_overload_number are loaded above their rating.")
      .export_values();

  // Registered ahead of CpfFinalResults so that the generated signature of that class's
  // constructor shows the Python name instead of a raw C++ type name.
  py::class_<CpfResults>(m, "CpfResults",
                         "The raw points of one traced island, as the engine collects them; Python sees no field. "
                         "CpfResults() is empty and only serves CpfFinalResults' constructor.",
                         py::module_local())
      .def(py::init<>());

  using F = CpfFinalResults;
  // The columns of all bus arrays share one order, and so do those of all branch arrays. If
  // original_idx is [4, 7], column 1 of voltages belongs to bus_names[1] and to the bus at
  // position 7 of the circuit. Loading is a fraction, so 1.05 means 5 % above the rating. The name
  // lists are copied at each access, so editing one in Python leaves the results as they were.
  py::class_<F>(m, "CpfFinalResults",
                "The trace of one island of a continuation power flow (an entry of "
                "ContinuationPowerFlowResults.results): one row per accepted point, one column per bus or branch "
                "of the island. CpfFinalResults(res, bus_idx, branch_idx, bus_names, branch_names) builds one from "
                "raw points and the island's positions in the circuit.",
                py::module_local())
      .def(py::init([](const CpfResults& res, const arma::uvec& bus_idx, const arma::uvec& branch_idx,
                       std::vector<std::string> bus_names, std::vector<std::string> branch_names) {
             // The two name lists are this call's own copies and can be moved. The index vectors
             // are held by pybind11 only until the call returns, so the result must not keep
             // references to them.
             return F(res, bus_idx, branch_idx, std::move(bus_names), std::move(branch_names));
           }),
           py::arg("res"), py::arg("bus_idx"), py::arg("branch_idx"), py::arg("bus_names"), py::arg("branch_names"))
      .def_property_readonly("voltages", viewOf<F>(&F::voltages),
                             "Complex bus voltages (p.u.), points x island buses.")
      .def_property_readonly("power_injections", viewOf<F>(&F::power_injections),
                             "Computed complex bus power injections (p.u. of the system base), points x island "
                             "buses.")
      .def_property_readonly("branch_flows", viewOf<F>(&F::branch_flows),
                             "Complex power entering each branch at its from end (MW + j MVAr), points x island "
                             "branches.")
      .def_property_readonly("branch_loading", viewOf<F>(&F::branch_loading),
                             "Re(branch flow) as a fraction of the branch rating, points x island branches.")
      .def_property_readonly("lmbda", viewOf<F>(&F::lmbda),
                             "Loading parameter of each point: 0 = Sbus_base, 1 = Sbus_target.")
      .def_property_readonly("bus_names", [](const F& r) { return r.bus_names; },
                             "Names of the island's buses, in column order.")
      .def_property_readonly("branch_names", [](const F& r) { return r.branch_names; },
                             "Names of the island's branches, in column order.")
      .def_property_readonly("original_idx", viewOf<F>(&F::original_idx),
                             "Position in the whole compiled circuit of each island bus (column).")
      .def_property_readonly("original_branch_idx", viewOf<F>(&F::original_branch_idx),
                             "Position in the whole compiled circuit of each island branch (column).")
      .def_property_readonly("error", [](const F& r) { return r.error; },
                             "Mismatch norm of the last accepted point (p.u.).")
      .def_property_readonly("convergedAt", [](const F& r) { return r.convergedAt; },
                             "Whether the corrector converged at the last accepted point (a bool property, not a "
                             "method); with reactive limits (Direct), whether the trace reached its stop rule "
                             "(the log of the results says why not).");

  using R = ContinuationPowerFlowResults;
  py::class_<R>(m, "ContinuationPowerFlowResults",
                "Returned by runContinuationPowerFlowAt: one CpfFinalResults per traced island.",
                py::module_local())
      .def(py::init<>())
      // Each entry is a view into the results, which it keeps alive.
      .def_property_readonly("results",
                             [](py::object self) {
                               // The getter takes the Python object itself, not a const R&,
                               // because that object is needed below as the parent to keep alive.
                               // The cast yields a reference to the C++ object inside it; a copy
                               // would leave the entries pointing at a local that is gone on
                               // return.
                               R& r = self.cast<R&>();
                               py::list out;
                               // Iterates by reference because the address of each element is
                               // handed to Python. These addresses hold only while r.results is
                               // neither resized nor replaced, and this class gives Python no
                               // setter that does so.
                               for (F& island : r.results) {
                                 // The policy has to be given per element, because a return policy
                                 // on the property does not reach into a list that is already
                                 // built. Each entry holds a reference to self, so
                                 // runContinuationPowerFlowAt(...).results[0] stays valid after
                                 // the results object has lost its last name.
                                 out.append(py::cast(&island, py::return_value_policy::reference_internal, self));
                               }
                               // A new list is built at each access, so appending to it or
                               // removing from it does not change the results.
                               return out;
                             },
                             "List of CpfFinalResults, one per island traced (those with a slack bus and another "
                             "bus), in island order.")
      .def_property_readonly("elapsed", [](const R& r) { return r.elapsed; }, "Duration of the run (s).")
      .def_property_readonly("logger", [](const R& r) { return r.logger.lines; },
                             "Lines of text (list of str): for each island whose trace ended before its stop "
                             "rule, why (a corrector that did not converge, the point limit).");

  // Names and defaults pair with the init types purely by position. The four doubles after
  // adapt_step are step_min, step_max, error_tol and tol; swapping two of them would still
  // compile. max_it is unsigned, so a negative value is refused with a TypeError during
  // conversion. With Natural, a step of 0.01 and adapt_step off, lambda needs 100 steps to go from
  // 0 to 1.
  py::class_<ContinuationPowerFlowOptions>(
      m, "ContinuationPowerFlowOptions",
      "Settings of runContinuationPowerFlowAt, fixed at construction (no readable fields). step: initial step "
      "length of the parametrisation (> 0); approximation_order: CpfParametrization; adapt_step: adapt the step "
      "to the error; step_min, step_max: bounds of the adapted step (0 < step_min <= step_max); error_tol: "
      "target of the step adaptation's error measure; tol: corrector tolerance (p.u. mismatch); max_it: "
      "corrector iterations per point; stop_at: CpfStopAt; verbose: print a Lambda line per point (default True "
      "here, False in the run's default options). ValueError for an enum value out of range (at construction) or "
      "bad step bounds (when the run starts).",
      py::module_local())
      .def(py::init<double, CpfParametrization, bool, double, double, double, double, uint32_t, CpfStopAt, bool>(),
           py::arg("step") = 0.01, py::arg("approximation_order") = CpfParametrization::Natural,
           py::arg("adapt_step") = true, py::arg("step_min") = 0.0001, py::arg("step_max") = 0.2,
           py::arg("error_tol") = 0.001, py::arg("tol") = 1e-6, py::arg("max_it") = uint32_t{20},
           py::arg("stop_at") = CpfStopAt::Nose, py::arg("verbose") = true);

  using I = ContinuationPowerFlowInputs;
  // Getters and setters copy. inputs.Sbus_target[3] = s therefore changes only a temporary array;
  // assign the whole vector instead. With base_overload_number = 2, it is the third overloaded
  // branch that ends an ExtraOverloads trace.
  py::class_<I>(m, "ContinuationPowerFlowInputs",
                "The start point and transfer direction of a continuation power flow: build it empty and set "
                "the three vectors, each with one entry per calculation node of the compiled circuit (in circuit "
                "order) at least.",
                py::module_local())
      .def(py::init<>())
      .def_property(
          "voltage", [](const I& i) { return i.voltage; }, [](I& i, const arma::cx_vec& v) { i.voltage = v; },
          "Complex start voltages (p.u.), e.g. a converged power flow's voltage row.")
      .def_property(
          "Sbus_target", [](const I& i) { return i.Sbus_target; },
          [](I& i, const arma::cx_vec& v) { i.Sbus_target = v; },
          "Complex bus injections at lambda = 1 (p.u. of the system base, generation positive).")
      .def_property(
          "Sbus_base", [](const I& i) { return i.Sbus_base; }, [](I& i, const arma::cx_vec& v) { i.Sbus_base = v; },
          "Complex bus injections at lambda = 0 (p.u. of the system base, generation positive).")
      .def_property(
          "base_overload_number", [](const I& i) { return i.base_overload_number; },
          [](I& i, uint64_t n) { i.base_overload_number = n; },
          "Overloaded branches tolerated before CpfStopAt.ExtraOverloads ends the trace (default 0).");

  // The argument names matter: once nameArrayArgumentsInErrors has wrapped the module, a negative
  // t is reported by a check that looks for t in functions whose names start with run and reads
  // time_steps from the argument called circuit. For 24 steps, t = -1 gives an IndexError naming
  // the range 0 to 23. The default objects are created once at import and shared by later calls.
  // The options default repeats the ten constructor values, so a change to one list must be made
  // in the other too, apart from verbose.
  m.def("runContinuationPowerFlowAt", released<&runContinuationPowerFlowAt>(), py::arg("t"), py::arg("circuit"),
        py::arg("inputs"),
        py::arg("options") = ContinuationPowerFlowOptions(0.01, CpfParametrization::Natural, true, 0.0001, 0.2,
                                                          0.001, 1e-6, 20, CpfStopAt::Nose, false),
        py::arg("pf_options") = PowerFlowOptions(),
        "Continuation power flow of step t: the injections move from inputs.Sbus_base (lambda = 0) towards "
        "inputs.Sbus_target (lambda = 1), both complex per unit per bus, from inputs.voltage, until options.stop_at. "
        "Returns one ContinuationPowerFlowResults entry per island with its points (lmbda, voltages in p.u., "
        "branch flows in MVA). options.verbose prints a Lambda line per point (ContinuationPowerFlowOptions() sets "
        "it; this function's default options do not). The GIL is released while it runs; Ctrl-C stops it between "
        "points with KeyboardInterrupt.");
}

}  // namespace tarvik::bindings
