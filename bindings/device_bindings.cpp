/*
 * Exposes the planning-state enumeration and the two lowest layers of the model class hierarchy to
 * Python. The registrations run from the enumeration to the base class to the class derived from
 * it, since each later one refers to types that pybind11 must already know. Properties go through
 * the engine's getters and setters, so Python reads and writes the object's own state and not a
 * separate copy of it. The derived class adds only its build status and costs; identity and step
 * count reach it by inheritance.
 */
#include <string>

#include "model/installable_device.h"
#include "enum_support.h"
#include "model_support.h"
#include "registration.h"

namespace tarvik::bindings {

void registerDeviceBindings(py::module_& m) {
  // Registered ahead of the property that uses it, so that generated signatures show the Python
  // name and not the C++ one. module_local keeps the registration to this extension, and
  // export_values also puts the members directly in the module: BuildStatusPlanned is reachable
  // there as well as through BuildStatus. registerEnumValueGuards finds enumerations by scanning
  // the module, so it must run after this.
  withIntegerEquality(py::enum_<BuildStatus>(m, "BuildStatus", py::module_local(),
                                              "Planning state of equipment that can be built or retired "
                                              "(InstallableDevice.build_status)."))
      .value("BuildStatusCommissioned", BuildStatus::BuildStatusCommissioned, "In service")
      .value("BuildStatusDecommissioned", BuildStatus::BuildStatusDecommissioned, "Retired")
      .value("BuildStatusPlanned", BuildStatus::BuildStatusPlanned, "Decided, not yet built")
      .value("BuildStatusCandidate", BuildStatus::BuildStatusCandidate, "A candidate for an investment study")
      .value("BuildStatusPlannedDecommission", BuildStatus::BuildStatusPlannedDecommission,
             "In service, retirement decided")
      .export_values();

  auto device = modelClass<Device>(
      m, "Device",
      "The base of every model object: identity (uuid, secondary_id, name) and the number of time "
      "steps its profiles hold. str() and repr() give the name.");
  // The three strings share one type, so swapping them by position raises no error; the keyword
  // names keep them apart and are part of the Python interface. time_steps is unsigned: passing -1
  // fails with TypeError instead of wrapping to a huge count.
  device.def(py::init<std::string, std::string, std::string, uint64_t>(), py::arg("uuid"),
             py::arg("secondary_id"), py::arg("name"), py::arg("time_steps"),
             "A bare object with this identity and number of time steps.");
  defNameText(device);
  device.def_property("uuid", &Device::getUuid, &Device::setUuid,
                      "Universally unique identifier (str); no two objects of one list of a "
                      "circuit share it. A constructor given a uuid that is not 32 characters long "
                      "(\"\" included) makes a new one.");
  device.def_property("secondary_id", &Device::getSecondaryId, &Device::setSecondaryId,
                      "A second identifier (str), e.g. the id in the source the object came from.");
  device.def_property("name", &Device::getName, &Device::setName,
                      "Display name (str); results and tables label rows and columns with it.");
  device.def_property("time_steps", &Device::getTimeSteps, &Device::setTimeSteps,
                      "Number of time steps; every object of a circuit must have the circuit's. "
                      "Setting it changes only this number, not the profiles: resize a whole "
                      "circuit by assigning HybridCircuit.time_array.");

  // Naming Device as the base makes its properties available here and lets these objects pass
  // where a Device is expected. Device must be registered first, or pybind11 fails on the unknown
  // base when the module is imported.
  auto installable = modelClass<InstallableDevice, Device>(
      m, "InstallableDevice",
      "The base of equipment that can be built or retired (branches and injections): a build "
      "status and its costs.");
  // The constructor bound on Device builds only a Device, so this class needs its own, with the
  // same arguments in the same order.
  installable.def(py::init<std::string, std::string, std::string, uint64_t>(), py::arg("uuid"),
                  py::arg("secondary_id"), py::arg("name"), py::arg("time_steps"),
                  "A bare object with this identity and number of time steps.");
  defNameText(installable);
  installable.def_property("build_status", &InstallableDevice::getBuildStatus,
                           setterRefusingNone(installable, &InstallableDevice::setBuildStatus),
                           "Planning state (BuildStatus); stored and saved, no analysis reads it.");
  installable.def_property("capex", &InstallableDevice::getCapex, &InstallableDevice::setCapex,
                           "Capital expenditure of building it (€); stored and saved, no "
                           "analysis reads it.");
  installable.def_property("opex", &InstallableDevice::getOpex, &InstallableDevice::setOpex,
                           "Operating expenditure (€); stored and saved, no analysis reads it.");
}

}  // namespace tarvik::bindings
