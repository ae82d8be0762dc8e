#include <pybind11/stl.h>

#include <cstdint>
#include <string>
#include <vector>

#include "analyses/continuation_power_flow.h"
#include "model/hybrid_circuit.h"
#include "registration.h"
#include "run_guard.h"

namespace tarvik::bindings {

void registerContinuationPowerFlowBindings(py::module_& m) {
  py::enum_<CpfParametrization>(m, "CpfParametrization", py::module_local())
      .value("Natural", CpfParametrization::Natural)
      .value("ArcLength", CpfParametrization::ArcLength)
      .value("PseudoArcLength", CpfParametrization::PseudoArcLength)
      .export_values();
  // Exported after ContingencyAnalysisMode: the module attribute Full is CpfStopAt.Full.
  py::enum_<CpfStopAt>(m, "CpfStopAt", py::module_local())
      .value("Nose", CpfStopAt::Nose)
      .value("Full", CpfStopAt::Full)
      .value("ExtraOverloads", CpfStopAt::ExtraOverloads)
      .export_values();

  py::class_<CpfResults>(m, "CpfResults", py::module_local()).def(py::init<>());

  using F = CpfFinalResults;
  py::class_<F>(m, "CpfFinalResults", py::module_local())
      .def(py::init([](const CpfResults& res, const arma::uvec& bus_idx, const arma::uvec& branch_idx,
                       std::vector<std::string> bus_names, std::vector<std::string> branch_names) {
             return F(res, bus_idx, branch_idx, std::move(bus_names), std::move(branch_names));
           }),
           py::arg("res"), py::arg("bus_idx"), py::arg("branch_idx"), py::arg("bus_names"), py::arg("branch_names"))
      .def_property_readonly("voltages", [](const F& r) { return r.voltages; })
      .def_property_readonly("power_injections", [](const F& r) { return r.power_injections; })
      .def_property_readonly("branch_flows", [](const F& r) { return r.branch_flows; })
      .def_property_readonly("branch_loading", [](const F& r) { return r.branch_loading; })
      .def_property_readonly("lmbda", [](const F& r) { return r.lmbda; })
      .def_property_readonly("bus_names", [](const F& r) { return r.bus_names; })
      .def_property_readonly("branch_names", [](const F& r) { return r.branch_names; })
      .def_property_readonly("original_idx", [](const F& r) { return r.original_idx; })
      .def_property_readonly("original_branch_idx", [](const F& r) { return r.original_branch_idx; })
      .def_property_readonly("error", [](const F& r) { return r.error; })
      .def_property_readonly("convergedAt", [](const F& r) { return r.convergedAt; });

  using R = ContinuationPowerFlowResults;
  py::class_<R>(m, "ContinuationPowerFlowResults", py::module_local())
      .def(py::init<>())
      // Each entry is a view into the results, which it keeps alive.
      .def_property_readonly("results",
                             [](py::object self) {
                               R& r = self.cast<R&>();
                               py::list out;
                               for (F& island : r.results) {
                                 out.append(py::cast(&island, py::return_value_policy::reference_internal, self));
                               }
                               return out;
                             })
      .def_property_readonly("elapsed", [](const R& r) { return r.elapsed; });

  py::class_<ContinuationPowerFlowOptions>(m, "ContinuationPowerFlowOptions", py::module_local())
      .def(py::init<double, CpfParametrization, bool, double, double, double, double, uint32_t, CpfStopAt, bool>(),
           py::arg("step") = 0.01, py::arg("approximation_order") = CpfParametrization::Natural,
           py::arg("adapt_step") = true, py::arg("step_min") = 0.0001, py::arg("step_max") = 0.2,
           py::arg("error_tol") = 0.001, py::arg("tol") = 1e-6, py::arg("max_it") = uint32_t{20},
           py::arg("stop_at") = CpfStopAt::Nose, py::arg("verbose") = true);

  using I = ContinuationPowerFlowInputs;
  py::class_<I>(m, "ContinuationPowerFlowInputs", py::module_local())
      .def(py::init<>())
      .def_property(
          "voltage", [](const I& i) { return i.voltage; }, [](I& i, const arma::cx_vec& v) { i.voltage = v; })
      .def_property(
          "Sbus_target", [](const I& i) { return i.Sbus_target; },
          [](I& i, const arma::cx_vec& v) { i.Sbus_target = v; })
      .def_property(
          "Sbus_base", [](const I& i) { return i.Sbus_base; }, [](I& i, const arma::cx_vec& v) { i.Sbus_base = v; })
      .def_property(
          "base_overload_number", [](const I& i) { return i.base_overload_number; },
          [](I& i, uint64_t n) { i.base_overload_number = n; });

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
