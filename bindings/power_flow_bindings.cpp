/*
 * Exposes the power-flow engine to Python: enums, an options object built from them, two run
 * functions, and stand-alone matrix and vector helpers. A Python call passes through pybind11's
 * argument conversion and then into the engine; the helpers that take several arrays check shapes
 * and positions in between. The order of registration matters, because pybind11 turns default
 * arguments into Python objects while a function is being defined: the enums must exist before
 * PowerFlowOptions, and PowerFlowOptions before runPowerFlow. The stl.h header supplies the
 * conversion between Python lists and vectors, and between None and an empty optional.
 */
#include <pybind11/stl.h>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "model/hybrid_circuit.h"
#include "numeric/numeric_circuit.h"
#include "power_flow/circuit_queries.h"
#include "power_flow/power_flow_driver.h"
#include "power_flow/power_flow_equations.h"
#include "power_flow/power_flow_options.h"
#include "enum_support.h"
#include "registration.h"
#include "run_guard.h"

namespace tarvik::bindings {

namespace {

// Throws std::invalid_argument, which pybind11 hands to Python as ValueError. The text in what
// opens the message, so callers pass the Python function's name: counts 3 and 2 from calcZipModel
// give "calcZipModel: arrays of different lengths (3 and 2)".
void requireEqualLengths(arma::uword a, arma::uword b, const char* what) {
  if (a != b) {
    throw std::invalid_argument(std::string(what) + ": arrays of different lengths (" +
                                std::to_string(a) + " and " + std::to_string(b) + ")");
  }
}

// Rejects a position that does not exist among n buses; std::out_of_range reaches Python as
// IndexError. Testing the maximum is enough because arma::uvec is unsigned and has no lower bound
// to check. With n = 3, {0, 2} passes while {0, 3} fails and the message names 3. Order and
// duplicates are not examined.
void requireIndicesBelow(const arma::uvec& indices, arma::uword n, const char* what) {
  // The empty test must come first, since max() of an empty Armadillo vector is an error. An empty
  // set, such as pq in a grid without PQ buses, is valid and passes.
  if (!indices.is_empty() && indices.max() >= n) {
    throw std::out_of_range(std::string(what) + ": index " + std::to_string(indices.max()) +
                            " out of range for " + std::to_string(n) + " buses");
  }
}

}  // namespace

// module_local keeps the type's registration inside this extension module, so another pybind11
// module in the same process can bind the same C++ enum without a conflict.
void registerReactivePowerControlModeEnum(py::module_& m) {
  py::enum_<ReactivePowerControlMode>(m, "ReactivePowerControlMode",
                                      "Whether a power flow holds the generators' reactive power within their "
                                      "limits (PowerFlowOptions.control_q_mode, NonlinearOpfOptions.control_q_mode).",
                                      py::module_local())
      .value("NoControl", ReactivePowerControlMode::NoControl, "Reactive limits are not enforced.")
      .value("Direct", ReactivePowerControlMode::Direct,
             "A PV bus whose unit reaches a reactive limit is switched to PQ at that limit.")
      .export_values();
}

// The enum has to be registered even though its value is not read: PowerFlowOptions takes it as a
// constructor argument and uses NoControl as the default.
void registerTapsControlModeEnum(py::module_& m) {
  py::enum_<TapsControlMode>(m, "TapsControlMode",
                             "Value of PowerFlowOptions.tap_control_mode, which no analysis reads: controlled "
                             "taps follow their transformers' own control modes.",
                             py::module_local())
      .value("NoControl", TapsControlMode::NoControl, "No tap control asked for.")
      .value("Direct", TapsControlMode::Direct, "Direct tap control asked for (not read).")
      .export_values();
}

void registerSolverTypeEnum(py::module_& m) {
  // The value calls chain on what withIntegerEquality returns, so it has to hand the enum back.
  // export_values also places each name in the module itself, which makes a solver reachable both
  // as SolverType.NR and as plain NR.
  withIntegerEquality(py::enum_<SolverType>(m, "SolverType",
                                            "Power-flow method (PowerFlowOptions.solver_type, SimulationStats.solver).",
                                            py::module_local()))
      .value("NR", SolverType::NR, "Newton-Raphson (with backtracking; moves controlled taps and converters).")
      .value("DC", SolverType::DC, "Linear DC power flow: angles only (magnitudes kept at their start values), lossless flows.")
      .value("HELM", SolverType::HELM, "Holomorphic embedding.")
      .value("IWAMOTO", SolverType::IWAMOTO, "Newton-Raphson with Iwamoto's optimal step multiplier.")
      .value("LM", SolverType::LM, "Levenberg-Marquardt.")
      .value("LACPF", SolverType::LACPF, "Linearised AC power flow: one linear solve around the flat profile.")
      .value("FD", SolverType::FD, "Fast-decoupled.")
      .export_values();
}

// Settings given to the constructor have getters only, so another solver or tolerance means a new
// object. The two loading flags are the reverse: the constructor does not take them, and a caller
// turns them on by assignment afterwards.
void registerPowerFlowOptionsBindings(py::module_& m) {
  // The types in py::init are matched to the constructor by position, and the py::arg names to
  // those types likewise. Neighbours of one type, such as the first three bools or the last two
  // doubles, could be swapped without a compile error, so a change to the constructor has to be
  // repeated in both lists in the same order. Because max_iter is unsigned, a negative number
  // fails conversion with TypeError before the constructor runs.
  py::class_<PowerFlowOptions>(m, "PowerFlowOptions",
                                "Settings of an AC power flow, passed to runPowerFlow and runSingleTimePowerFlow and "
                                "nested in the options of the contingency analysis and the linear OPF. Every "
                                "argument of the constructor is optional; only use_real_flow_for_loading and "
                                "use_contingency_ratings can change after construction.",
                                py::module_local())
      .def(py::init<SolverType, bool, bool, bool, double, std::uint64_t, ReactivePowerControlMode,
                    TapsControlMode, bool, bool, double, double>(),
           py::arg("solver_type") = SolverType::NR, py::arg("retry_with_other_methods") = true,
           py::arg("verbose") = false, py::arg("initialize_with_existing_solution") = false,
           py::arg("tolerance") = 1e-6, py::arg("max_iter") = std::uint64_t{15},
           py::arg("control_q_mode") = ReactivePowerControlMode::NoControl,
           py::arg("tap_control_mode") = TapsControlMode::NoControl,
           py::arg("distributed_slack") = false, py::arg("ignore_single_node_islands") = false,
           py::arg("correction_parameter") = 0.5, py::arg("mu0") = 1.0)
      .def_property_readonly("solver_type", &PowerFlowOptions::solver_type,
                             "SolverType tried first (default NR).")
      .def_property_readonly("retry_with_other_methods", &PowerFlowOptions::retry_with_other_methods,
                             "When the first method fails on an island, try NR, IWAMOTO, HELM, FD, LM, LACPF "
                             "and DC in turn (SimulationStats records every attempt).")
      .def_property_readonly("verbose", &PowerFlowOptions::verbose,
                             "Print the solvers' iteration trace on the console.")
      .def_property_readonly("initialize_with_existing_solution",
                             &PowerFlowOptions::initialize_with_existing_solution,
                             "Start from the caller's V0 instead of the compiled bus voltages.")
      .def_property_readonly("tolerance", &PowerFlowOptions::tolerance,
                             "Convergence tolerance: largest power mismatch (p.u. of the system base).")
      .def_property_readonly("max_iter", &PowerFlowOptions::max_iter,
                             "Largest number of iterations of each solver run (HELM: series terms).")
      .def_property_readonly("control_q_mode", &PowerFlowOptions::control_q_mode,
                             "ReactivePowerControlMode: whether the generators' reactive limits are enforced "
                             "(NR, IWAMOTO and LM).")
      .def_property_readonly("tap_control_mode", &PowerFlowOptions::tap_control_mode,
                             "TapsControlMode, stored only: no analysis reads it.")
      .def_property_readonly("distributed_slack", &PowerFlowOptions::distributed_slack,
                             "Share the slack's power imbalance among the generators instead of the slack bus "
                             "alone.")
      .def_property_readonly("ignore_single_node_islands",
                             &PowerFlowOptions::ignore_single_node_islands,
                             "Leave out, without a log line, an island of a single bus with nothing attached "
                             "(it is de-energised either way).")
      .def_property_readonly("correction_parameter", &PowerFlowOptions::correction_parameter,
                             "Factor (0..1) by which Newton-Raphson's backtracking shrinks a step that does not "
                             "reduce the mismatch.")
      .def_property_readonly("mu0", &PowerFlowOptions::mu0,
                             "Initial step factor of Newton-Raphson's backtracking (1 = the full Newton step).")
      .def_property("use_real_flow_for_loading", &PowerFlowOptions::use_real_flow_for_loading,
                    &PowerFlowOptions::set_use_real_flow_for_loading,
                    "Branch loading from the active power Re(Sf) instead of |Sf| (default False); settable.")
      .def_property("use_contingency_ratings", &PowerFlowOptions::use_contingency_ratings,
                    &PowerFlowOptions::set_use_contingency_ratings,
                    "Branch loading against the contingency ratings instead of the normal ratings (default "
                    "False); settable.");
}

// Both runs go through released, so other Python threads can proceed meanwhile. Engine code
// reached from here must not touch Python objects while the lock is given up.
void registerPowerFlowFunctions(py::module_& m) {
  // The circuit is already compiled for one moment, so there are no time steps or threads to
  // choose. Unlike runPowerFlow, this call has no default for pf_options.
  m.def("runSingleTimePowerFlow", released<&runSingleTimePowerFlow>(), py::arg("numeric_circuit"), py::arg("pf_options"),
        py::arg("V0") = py::none(),
        "AC power flow of an already compiled circuit (compileAt). Returns PowerFlowResults with one row (time "
        "value 0) and one column per bus and branch of the numeric circuit. pf_options: PowerFlowOptions (solver, "
        "tolerance, reactive-limit control, verbose console trace). V0: optional complex start voltages (p.u.), one "
        "per bus, used only with pf_options.initialize_with_existing_solution. The GIL is released while it runs; "
        "Ctrl-C stops it.");
  // The default PowerFlowOptions() is converted once, when the function is defined, and a call
  // that omits pf_options receives that same object; if its class were not yet registered, the
  // import would fail. The default {0} is not the same as an empty list: on a circuit of 24 steps,
  // leaving out time_indices gives one row and [] gives 24. A request of [5, 2, 5] gives three
  // rows in that order.
  m.def("runPowerFlow", released<&runPowerFlow>(), py::arg("circuit"), py::arg("pf_options") = PowerFlowOptions(),
        py::arg("time_indices") = std::vector<std::uint64_t>{0}, py::arg("n_threads") = std::uint64_t{0},
        py::arg("mute_pg_bar") = false, py::arg("V0") = py::none(),
        "AC power flow of a HybridCircuit at the requested time steps. time_indices: step positions (not time "
        "stamps) solved in the order given, duplicates included; [] solves every step; the default solves step 0. "
        "n_threads: worker threads (0 = every core); the results do not depend on it. mute_pg_bar: hide the "
        "progress line. V0: optional complex start voltages (p.u.) per calculation node, used only with "
        "pf_options.initialize_with_existing_solution. Returns PowerFlowResults: row k belongs to time_indices[k], "
        "columns to the buses and branches in circuit order; powers in MW/MVAr, voltages in p.u. The GIL is "
        "released while it runs; Ctrl-C stops it between steps with KeyboardInterrupt.");
}

// These two are bound directly, without the released wrapper, so the binding itself does not give
// up the interpreter lock during the call.
void registerPowerFlowCircuitFunctions(py::module_& m) {
  m.def("getSbus", &getSbus, py::arg("circuit"),
        "Specified complex bus injections of every time step (p.u. of the system base): steps x calculation nodes.");
  // The size follows from the bus types: with one slack, two PV and three PQ buses, pv+pq has 5
  // entries and pq has 3, so the matrix is 8 x 8.
  m.def("getJacobian", &getJacobian, py::arg("nc"),
        "The polar AC power-flow Jacobian of a compiled circuit (whole circuit, not split into islands) at its "
        "start voltages, as scipy.sparse.csc_matrix: rows [dP at pv+pq buses; dQ at pq buses], columns [angle at "
        "pv+pq; magnitude at pq], per unit.");
}

// The lambdas check sizes before they call the engine function of the same name, so a mismatch is
// reported under the name the Python caller used.
void registerPowerFlowMathFunctions(py::module_& m) {
  m.def(
      "calcZipModel",
      [](const arma::cx_vec& S0, const arma::cx_vec& I0, const arma::cx_vec& Y0,
         const arma::vec& Vm) {
        // S0 serves as the reference length: once I0, Y0 and Vm each match it, all four agree. Its
        // count comes first in the message, so "(3 and 2)" means the other array has 2 entries.
        // Four empty arrays pass.
        requireEqualLengths(S0.n_elem, I0.n_elem, "calcZipModel");
        requireEqualLengths(S0.n_elem, Y0.n_elem, "calcZipModel");
        requireEqualLengths(S0.n_elem, Vm.n_elem, "calcZipModel");
        return calcZipModel(S0, I0, Y0, Vm);
      },
      py::arg("S0"), py::arg("I0"), py::arg("Y0"), py::arg("Vm"),
      "Specified bus powers of the ZIP load model at the magnitudes Vm: S0 + conj(I0) Vm + conj(Y0) Vm^2, all "
      "per unit, one entry per bus. ValueError when the four arrays differ in length.");
  m.def(
      "calcPower",
      [](const arma::sp_cx_mat& Y, const arma::cx_vec& V) {
        // Two tests are needed: the columns must fit the product Y V, and the rows must fit its
        // element-wise product with V. A 2 x 3 matrix with three voltages passes the first and
        // fails the second with "(2 and 3)".
        requireEqualLengths(Y.n_cols, V.n_elem, "calcPower");
        requireEqualLengths(Y.n_rows, V.n_elem, "calcPower");
        return calcPower(Y, V);
      },
      py::arg("Y"), py::arg("V"),
      "Complex power injected at each bus, V * conj(Y V) (p.u.), from a square bus admittance matrix Y "
      "(scipy.sparse) and the complex bus voltages V. ValueError when the sizes differ.");
  m.def(
      "calcFx",
      [](const arma::cx_vec& Scalc, const arma::cx_vec& Sbus, const arma::uvec& pvpq,
         const arma::uvec& pq) {
        // This test goes first so that Scalc.n_elem is the size of both power arrays; the position
        // lists can then be checked against that one number.
        requireEqualLengths(Scalc.n_elem, Sbus.n_elem, "calcFx");
        // The two lists may differ in length, as the result holds one entry per position of pvpq
        // followed by one per position of pq: 5 and 3 give 8, the same layout as the rows of
        // getJacobian.
        requireIndicesBelow(pvpq, Scalc.n_elem, "calcFx");
        requireIndicesBelow(pq, Scalc.n_elem, "calcFx");
        return calcFx(Scalc, Sbus, pvpq, pq);
      },
      py::arg("Scalc"), py::arg("Sbus"), py::arg("pvpq"), py::arg("pq"),
      "Power-flow mismatch vector: Re(Scalc - Sbus) at the bus positions pvpq, then Im(Scalc - Sbus) at pq "
      "(p.u.). ValueError for arrays of different lengths; IndexError for a position beyond the buses.");
  // A single array needs no shape check, so the engine function is bound as it is. For (0.02,
  // -0.05) the norm is 0.05, the sign dropping out.
  m.def("calcFxError", &calcFxError, py::arg("f"),
        "Infinity norm (largest magnitude) of a mismatch vector; 0 for an empty one.");
}

}  // namespace tarvik::bindings
