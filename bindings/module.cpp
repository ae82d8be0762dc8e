#include "registration.h"

namespace py = pybind11;

namespace {
constexpr const char* kVersion = "2.2.0";
}

PYBIND11_MODULE(tarvikpa, m) {
  using namespace tarvik::bindings;
  m.def("get_version", []() { return kVersion; });
  registerTabulateTableBindings(m);
  registerReturnValueBoolBindings(m);
  registerReactivePowerControlModeEnum(m);
  registerTapsControlModeEnum(m);
  registerSolverTypeEnum(m);
  registerPowerFlowOptionsBindings(m);
  registerPowerFlowMathFunctions(m);
}
