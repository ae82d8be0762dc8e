#include <string>

#include "model/installable_device.h"
#include "model_support.h"
#include "registration.h"

namespace tarvik::bindings {

void registerDeviceBindings(py::module_& m) {
  py::enum_<BuildStatus>(m, "BuildStatus", py::module_local())
      .value("BuildStatusCommissioned", BuildStatusCommissioned)
      .value("BuildStatusDecommissioned", BuildStatusDecommissioned)
      .value("BuildStatusPlanned", BuildStatusPlanned)
      .value("BuildStatusCandidate", BuildStatusCandidate)
      .value("BuildStatusPlannedDecommission", BuildStatusPlannedDecommission)
      .export_values();

  auto device = modelClass<Device>(m, "Device");
  device.def(py::init<std::string, std::string, std::string, uint64_t>(), py::arg("uuid"),
             py::arg("secondary_id"), py::arg("name"), py::arg("time_steps"));
  defNameText(device);
  device.def_property("uuid", &Device::getUuid, &Device::setUuid, "Universal Unique Identifier");
  device.def_property("secondary_id", &Device::getSecondaryId, &Device::setSecondaryId,
                      "Get the secondary id of the device");
  device.def_property("name", &Device::getName, &Device::setName, "Device name");
  device.def_property("time_steps", &Device::getTimeSteps, &Device::setTimeSteps,
                      "Number of time steps. This must be consistent among all devices");

  auto installable = modelClass<InstallableDevice, Device>(m, "InstallableDevice");
  installable.def(py::init<std::string, std::string, std::string, uint64_t>(), py::arg("uuid"),
                  py::arg("secondary_id"), py::arg("name"), py::arg("time_steps"));
  defNameText(installable);
  installable.def_property("build_status", &InstallableDevice::getBuildStatus,
                           setterRefusingNone(installable, &InstallableDevice::setBuildStatus),
                           "Build status");
  installable.def_property("capex", &InstallableDevice::getCapex, &InstallableDevice::setCapex,
                           "Capital expenditures");
  installable.def_property("opex", &InstallableDevice::getOpex, &InstallableDevice::setOpex,
                           "Operational expenditures");
}

}  // namespace tarvik::bindings
