// A test-only module that applies the grid-model support layer (bindings/model_support.h) to a
// probe device with the three kinds of time-series property that device classes have: a double
// series, a node-like profile read as a live view, and an enumeration profile read as a copy.
#include <memory>
#include <string>

#include "model/installable_device.h"
#include "model/profile_accessors.h"
#include "model_support.h"

namespace tarvik {
namespace {

// Builds a small Python extension around a device whose three time series share one length, given
// at construction. The macros generate the accessors for each series, and the module body passes
// the profile getters to the shared binding helpers. The two enumeration series have the same type
// and starting value, so a test can compare reading by view with reading by copy.
class ProbeDevice : public InstallableDevice {
 public:
  explicit ProbeDevice(uint64_t time_steps)
      : InstallableDevice("", "", "probe", time_steps),
        rates(time_steps, 9999.0),
        modes(time_steps, HvdcControlMode::HvdcControlPfix),
        copied_modes(time_steps, HvdcControlMode::HvdcControlPfix) {}

  TARVIK_SERIES_MEMBER(double, rates, getRatesProfile, setRates, getRatesAt, setRatesAt,
                       setAllRates, getRates, setRatesValues)
  TARVIK_PROFILE_MEMBER(HvdcControlMode, modes, getModesProfile, setModes, getModesAt, setModesAt,
                        setAllModes)
  TARVIK_PROFILE_MEMBER(HvdcControlMode, copied_modes, getCopiedModesProfile, setCopiedModes,
                        getCopiedModesAt, setCopiedModesAt, setAllCopiedModes)

 private:
  Profile<double> rates;
  Profile<HvdcControlMode> modes;
  Profile<HvdcControlMode> copied_modes;
};

}  // namespace
}  // namespace tarvik

namespace tv = tarvik;
using namespace tarvik::bindings;

PYBIND11_MODULE(_tarvik_model_support_check, m) {
  // Module-local registration keeps this enum from clashing with another extension that binds the
  // same C++ type in one interpreter.
  py::enum_<tv::HvdcControlMode>(m, "Mode", py::module_local())
      .value("HvdcControlPfix", tv::HvdcControlMode::HvdcControlPfix)
      .value("HvdcControlAngleDroop", tv::HvdcControlMode::HvdcControlAngleDroop);
  auto profile = modelClass<tv::Profile<tv::HvdcControlMode>>(m, "ModeProfile");
  profile.def(py::init<uint64_t, tv::HvdcControlMode>());
  // The unsigned parameter means a negative Python index such as -1 fails conversion with a
  // TypeError instead of counting from the end.
  profile.def("__getitem__", [](const tv::Profile<tv::HvdcControlMode>& self, uint64_t i) {
    checkIndex(i, self.size());
    return self.getAt(i);
  });
  profile.def("__setitem__", &tv::Profile<tv::HvdcControlMode>::setAt);
  profile.def("__len__", &tv::Profile<tv::HvdcControlMode>::size);

  // Bases come before derived classes because pybind11 must already know a base type when a class
  // names it.
  auto device = modelClass<tv::Device>(m, "Device");
  auto installable = modelClass<tv::InstallableDevice, tv::Device>(m, "InstallableDevice");
  installable.def_property(
      "build_status", &tv::InstallableDevice::getBuildStatus,
      setterRefusingNone(installable, &tv::InstallableDevice::setBuildStatus), "Build status");
  // Registering this after the property that uses it works because pybind11 looks up type
  // converters when the accessor is called.
  py::enum_<tv::BuildStatus>(m, "BuildStatus", py::module_local())
      .value("BuildStatusCommissioned", tv::BuildStatus::BuildStatusCommissioned)
      .value("BuildStatusPlanned", tv::BuildStatus::BuildStatusPlanned);

  using P = tv::ProbeDevice;
  auto probe = modelClass<P, tv::InstallableDevice>(m, "ProbeDevice");
  probe.def(py::init<uint64_t>(), py::arg("time_steps"));
  defNameText(probe);
  defSeries(probe, "rates", "Rates", &P::getRatesProfile,
            {"Rates profile", "Set all rates", "Get the rate at t", "Set the rate at t"});
  // Being a view, `device.modes[0] = x` changes the device's own series.
  defProfile(probe, "modes", &P::getModesProfile, "Modes (view)");
  defSeriesAt(probe, "Modes", &P::getModesProfile);
  // Here `device.copied_modes[0] = x` changes only the temporary copy, leaving the device as it
  // was.
  defProfile(probe, "copied_modes", &P::getCopiedModesProfile, "Modes (copy)", ProfileRead::Copy);
}
