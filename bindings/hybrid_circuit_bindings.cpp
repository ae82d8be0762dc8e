/*
 * Binds the circuit, which holds the devices and the time axis, and the enumeration that groups
 * its steps. Two properties act on the time axis: time_array can resize the circuit's objects,
 * while time_steps moves the count within the stamps present. Copies come in two depths: copy and
 * __copy__ share the devices, and __deepcopy__ rebuilds them through copyModelDeep.
 */
#include <memory>
#include <string>

#include "io/model_container.h"
#include "model/hybrid_circuit.h"
#include "model/time_groups.h"
#include "enum_support.h"
#include "model_support.h"
#include "registration.h"

namespace tarvik::bindings {

// MAX is a member like the rest and is exported with them, so Python code that loops over the
// members must leave it out.
void registerTimeGroupingEnum(py::module_& m) {
  // Weekly is declared before Monthly, whatever their values.
  withIntegerEquality(py::enum_<TimeGrouping>(m, "TimeGrouping", py::module_local(),
                                               "How the time steps of a circuit are grouped by their time stamps."))
      .value("NoGrouping", TimeGrouping::NoGrouping, "All requested steps together in one problem")
      .value("Weekly", TimeGrouping::Weekly, "Steps of the same week together")
      .value("Monthly", TimeGrouping::Monthly, "Steps of the same month together")
      .value("Daily", TimeGrouping::Daily, "Steps of the same day together")
      .value("Hourly", TimeGrouping::Hourly, "Steps of the same hour together")
      .value("MAX", TimeGrouping::MAX, "The number of groupings; not a grouping itself")
      .export_values();
}

void registerHybridCircuitBindings(py::module_& m) {
  using C = HybridCircuit;
  auto cls = modelClass<C, Assets>(
      m, "HybridCircuit",
      "A grid model over a series of time steps: every list of Assets, the time stamps of the "
      "steps, the system base power and frequency. Every analysis takes one. Get one from "
      "openFile, an importer or the repository, or build it: HybridCircuit(time_steps=24), then "
      "add nodes and devices of the same time_steps.");
  // time_steps = 3 gives the stamps 0, 3600 and 7200. uuid comes first, so a single positional
  // text sets the uuid and not the name.
  cls.def(py::init<std::string, std::string, uint64_t, double, double>(), py::arg("uuid") = "",
          py::arg("name") = "", py::arg("time_steps") = 1, py::arg("Sbase") = 100.0,
          py::arg("frequency") = 50.0,
          "An empty circuit of time_steps steps stamped hourly from 0 (step k at k x 3600 Unix "
          "seconds), with the base power Sbase (MVA) and the system frequency (Hz).");
  // With Sbase = 100 a power of 50 MW is 0.5 p.u.; with 200 it is 0.25.
  cls.def_property("Sbase", &C::getSbase, &C::setSbase,
                   "System base power (MVA) of the per-unit values. Any value is stored; "
                   "compiling refuses one that is not a positive finite number (ValueError).");
  cls.def_property("Fbase", &C::getFbase, &C::setFbase,
                   "System frequency (Hz). Stored and saved; no analysis reads it.");
  cls.def_property("comment", &C::getComment, &C::setComment, "Free text kept with the model.");
  // With 24 stamps in time_array, 12 and 24 are accepted and 25 raises ValueError. The stamps
  // themselves stay, so a later return from 12 to 24 works.
  cls.def_property("time_steps", &C::getTimeSteps, &C::setTimeStepsWithinAxis,
                   "Number of time steps; every object of the circuit must have as many. Setting it "
                   "changes only this number, up to the length of time_array (ValueError beyond); "
                   "resize the circuit by assigning time_array.");
  // Assigning stamps of another length first resizes every object of the circuit to it.
  cls.def_property("time_array", &C::getTimeArray, &C::setTimeArray,
                   "Time stamp of each step (Unix seconds, numpy array of time_steps values). "
                   "Assigning stamps of another length first resizes every object of the "
                   "circuit to it.");
  cls.def("copy", &C::copy,
          "Get a shallow copy of this circuit: new lists holding the same device objects, and "
          "copies of the time array, the base values and the comment. A device changed through "
          "either circuit changes in both; use copy.deepcopy(circuit) for an independent circuit.");
  const auto deep = [](const C& circuit) { return std::make_shared<C>(copyModelDeep(circuit)); };
  // copy.deepcopy calls this with its memo dictionary, so the parameter must exist even though the
  // copy does not read it. References between the circuit's own objects are kept by copyModelDeep,
  // not by the memo.
  cls.def("__deepcopy__", [deep](const C& circuit, const py::dict&) { return deep(circuit); }, py::arg("memo"),
          "An independent circuit (copy.deepcopy): every device, node and record is a new object with the "
          "same values and the same references between them, as saving and reopening the circuit gives.");
  // copy.copy looks for __copy__; binding it to the same method as copy() keeps the two from
  // drifting apart.
  cls.def("__copy__", &C::copy, "The same as copy(): new lists holding the same device objects.");
}

}  // namespace tarvik::bindings
