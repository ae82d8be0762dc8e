#include <pybind11/stl.h>

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "model/area.h"
#include "model/hybrid_circuit.h"
#include "opf/linear_opf_driver.h"
#include "opf/linear_opf_options.h"
#include "opf/linear_opf_results.h"
#include "registration.h"

namespace tarvik::bindings {

namespace {

using AreaList = std::vector<std::shared_ptr<Area>>;

// A None item would stand for no area at all: refused like any other item that is not an Area.
AreaList checkedAreas(AreaList areas) {
  for (const auto& area : areas) {
    if (!area) throw py::type_error("every item of an area list must be an Area");
  }
  return areas;
}

}  // namespace

void registerLinearOpfOptionsBindings(py::module_& m) {
  using O = LinearOpfOptions;
  py::class_<O>(m, "LinearOpfOptions", py::module_local())
      .def(py::init<LpSolvers, TimeGrouping, bool, bool, bool, PowerFlowOptions>(), py::arg("solver") = Highs,
           py::arg("grouping") = NoGrouping, py::arg("unit_commitment") = true, py::arg("compute_flows") = true,
           py::arg("check_with_power_flow") = true, py::arg("pf_options") = PowerFlowOptions())
      .def_property("solver", [](const O& o) { return o.solver; }, &O::setSolver)
      .def_property("grouping", [](const O& o) { return o.grouping; }, &O::setGrouping)
      .def_readwrite("unit_commitment", &O::unit_commitment)
      .def_readwrite("compute_flows", &O::compute_flows)
      .def_readwrite("check_with_power_flow", &O::check_with_power_flow)
      // Reading gives a view of the member; writing copies into it.
      .def_readwrite("pf_options", &O::pf_options)
      .def_readwrite("add_contingencies", &O::add_contingencies)
      .def_readwrite("skip_generation_limits", &O::skip_generation_limits)
      .def_readwrite("maximize_area_exchange", &O::maximize_area_exchange)
      .def_readwrite("use_ramp_constraints", &O::use_ramp_constraints)
      .def_readwrite("lodf_threshold", &O::lodf_threshold)
      .def_property("cost_segments", [](const O& o) { return o.cost_segments; }, &O::setCostSegments,
                    "Segments of the piecewise-linear model of each quadratic cost curve")
      .def_property("areas_from", [](const O& o) { return o.areas_from; },
                    [](O& o, AreaList areas) { o.areas_from = checkedAreas(std::move(areas)); })
      .def_property("areas_to", [](const O& o) { return o.areas_to; },
                    [](O& o, AreaList areas) { o.areas_to = checkedAreas(std::move(areas)); });
}

#define TARVIK_OPF_RESULT(name) .def_property_readonly(#name, [](const R& r) { return r.name; })

void registerLinearOpfResultsBindings(py::module_& m) {
  using R = LinearOpfResults;
  const auto flags = [](const arma::uvec& column) {
    py::array_t<bool> out(static_cast<py::ssize_t>(column.n_elem));
    auto view = out.mutable_unchecked<1>();
    for (arma::uword i = 0; i < column.n_elem; ++i) view(static_cast<py::ssize_t>(i)) = column[i] != 0;
    return out;
  };
  py::class_<R>(m, "LinearOpfResults", py::module_local())
      .def(py::init<uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t>(), py::arg("n_time"),
           py::arg("n_bus"), py::arg("n_branch"), py::arg("n_gen"), py::arg("n_load"), py::arg("n_batt"),
           py::arg("n_hvdc"))
      TARVIK_OPF_RESULT(generator_active)
      TARVIK_OPF_RESULT(generator_starting_up)
      TARVIK_OPF_RESULT(generator_shutting_down)
      TARVIK_OPF_RESULT(generator_power)
      TARVIK_OPF_RESULT(generator_shedding)
      TARVIK_OPF_RESULT(generator_cost)
      TARVIK_OPF_RESULT(battery_active)
      TARVIK_OPF_RESULT(battery_starting_up)
      TARVIK_OPF_RESULT(battery_shutting_down)
      TARVIK_OPF_RESULT(battery_power)
      TARVIK_OPF_RESULT(battery_energy)
      TARVIK_OPF_RESULT(battery_cost)
      TARVIK_OPF_RESULT(load_shedding)
      TARVIK_OPF_RESULT(load_shedding_cost)
      TARVIK_OPF_RESULT(voltage_module)
      TARVIK_OPF_RESULT(voltage_angle)
      TARVIK_OPF_RESULT(nodal_shadow_prices)
      TARVIK_OPF_RESULT(branch_flows)
      TARVIK_OPF_RESULT(branch_overloads)
      TARVIK_OPF_RESULT(branch_loading)
      TARVIK_OPF_RESULT(branch_tap_angle)
      TARVIK_OPF_RESULT(branch_shadow_prices)
      TARVIK_OPF_RESULT(branch_overloads_cost)
      TARVIK_OPF_RESULT(hvdc_flows)
      TARVIK_OPF_RESULT(hvdc_loading)
      TARVIK_OPF_RESULT(rates)
      .def_property_readonly("optimal", [flags](const R& r) { return flags(r.optimal); })
      .def_property_readonly("relaxed", [flags](const R& r) { return flags(r.relaxed); })
      .def_property_readonly("log", [](const R& r) { return r.logger.lines; });
}

#undef TARVIK_OPF_RESULT

void registerLinearOpfFunctions(py::module_& m) {
  // The default run does not ask for a power-flow check, unlike a default-built options object.
  m.def("runLinearOpf", &runLinearOpf, py::arg("circuit"),
        py::arg("options") = LinearOpfOptions(Highs, NoGrouping, true, true, false, PowerFlowOptions()),
        py::arg("time_indices") = std::vector<std::uint64_t>{0}, py::arg("n_threads") = std::uint64_t{0},
        py::arg("mute_pg_bar") = false);
}

}  // namespace tarvik::bindings
