#include <memory>
#include <string>

#include "io/model_container.h"
#include "model/hybrid_circuit.h"
#include "model/time_groups.h"
#include "model_support.h"
#include "registration.h"

namespace tarvik::bindings {

void registerTimeGroupingEnum(py::module_& m) {
  // Weekly is declared before Monthly, whatever their values.
  py::enum_<TimeGrouping>(m, "TimeGrouping", py::module_local())
      .value("NoGrouping", NoGrouping)
      .value("Weekly", Weekly)
      .value("Monthly", Monthly)
      .value("Daily", Daily)
      .value("Hourly", Hourly)
      .value("MAX", MAX)
      .export_values();
}

void registerHybridCircuitBindings(py::module_& m) {
  using C = HybridCircuit;
  auto cls = modelClass<C, Assets>(m, "HybridCircuit");
  cls.def(py::init<std::string, std::string, uint64_t, double, double>(), py::arg("uuid") = "",
          py::arg("name") = "", py::arg("time_steps") = 1, py::arg("Sbase") = 100.0,
          py::arg("frequency") = 50.0);
  cls.def_property("Sbase", &C::getSbase, &C::setSbase);
  cls.def_property("Fbase", &C::getFbase, &C::setFbase);
  cls.def_property("comment", &C::getComment, &C::setComment);
  // Assigning stamps of another length first resizes every object of the circuit to it.
  cls.def_property("time_array", &C::getTimeArray, &C::setTimeArray);
  cls.def("copy", &C::copy,
          "Get a shallow copy of this circuit: new lists holding the same device objects, and "
          "copies of the time array, the base values and the comment. A device changed through "
          "either circuit changes in both; use copy.deepcopy(circuit) for an independent circuit.");
  const auto deep = [](const C& circuit) { return std::make_shared<C>(copyModelDeep(circuit)); };
  cls.def("__deepcopy__", [deep](const C& circuit, const py::dict&) { return deep(circuit); }, py::arg("memo"),
          "An independent circuit (copy.deepcopy): every device, node and record is a new object with the "
          "same values and the same references between them, as saving and reopening the circuit gives.");
  cls.def("__copy__", &C::copy, "The same as copy(): new lists holding the same device objects.");
}

}  // namespace tarvik::bindings
