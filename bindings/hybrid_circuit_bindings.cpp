#include <string>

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
          "copies of the time array, the base values and the comment");
}

}  // namespace tarvik::bindings
