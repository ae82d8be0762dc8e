// Python classes of the seven data blocks of a numeric circuit. Every array a member returns is a
// new copy; the per-element methods check their positions (IndexError) and every whole-column
// write needs one entry per element ("Tarvik assertion error").
#include <pybind11/stl.h>

#include "numeric/branch_data.h"
#include "numeric/bus_data.h"
#include "numeric/generator_data.h"
#include "numeric/hvdc_data.h"
#include "numeric/load_data.h"
#include "numeric/shunt_data.h"
#include "registration.h"

namespace tarvik::bindings {

namespace {

template <typename Block, typename... Bases>
using BlockClass = py::class_<Block, Bases..., std::unique_ptr<Block>>;

// The members every injection block shows alike: count, names, the active column and C.
template <typename Block, typename... Bases>
void defineInjectionCommon(BlockClass<Block, Bases...>& cls) {
  cls.def_readonly("nelm", &Block::nelm)
      .def_readonly("names", &Block::names)
      .def_property("active", [](const Block& b) { return b.active; }, &Block::setActive);
}

}  // namespace

void registerBusDataBindings(py::module_& m) {
  BlockClass<BusData>(m, "BusData", py::module_local())
      .def(py::init<uint64_t>(), py::arg("nbus"))
      .def_readonly("nelm", &BusData::nelm)
      .def_readonly("names", &BusData::names)
      .def_property("active", [](const BusData& b) { return b.active; }, &BusData::setActive)
      .def_readonly("v0", &BusData::v0)
      .def_readonly("types", &BusData::types)
      .def_readonly("installed_power", &BusData::installed_power)
      .def_readonly("original_indices", &BusData::original_indices)
      .def_readonly("Vnom", &BusData::Vnom)
      .def_readonly("vm_max", &BusData::vm_max)
      .def_readonly("vm_min", &BusData::vm_min)
      .def_readonly("va_max", &BusData::va_max)
      .def_readonly("va_min", &BusData::va_min)
      .def_readonly("area_indices", &BusData::area_indices)
      .def_readonly("zone_indices", &BusData::zone_indices)
      .def("getOriginalIdxAt", &BusData::getOriginalIdxAt, py::arg("t"))
      .def("setOriginalIdxAt", &BusData::setOriginalIdxAt, py::arg("t"), py::arg("val"))
      .def("getNamesAt", &BusData::getNamesAt, py::arg("t"))
      .def("setNamesAt", &BusData::setNamesAt, py::arg("t"), py::arg("val"))
      .def("getActiveAt", &BusData::getActiveAt, py::arg("t"))
      .def("setActiveAt", &BusData::setActiveAt, py::arg("t"), py::arg("val"))
      .def("getV0At", &BusData::getV0At, py::arg("t"))
      .def("setV0At", &BusData::setV0At, py::arg("t"), py::arg("val"))
      .def("getTypesAt", &BusData::getTypesAt, py::arg("t"))
      .def("setTypesAt", &BusData::setTypesAt, py::arg("t"), py::arg("val"))
      .def("getInstalledPowerAt", &BusData::getInstalledPowerAt, py::arg("t"))
      .def("setInstalledPowerAt", &BusData::setInstalledPowerAt, py::arg("t"), py::arg("val"));
}

void registerBranchDataBindings(py::module_& m) {
  BlockClass<BranchData> cls(m, "BranchData", py::module_local());
  cls.def(py::init<uint64_t, uint64_t>(), py::arg("nbr"), py::arg("nbus"))
      .def_readonly("nelm", &BranchData::nelm)
      .def_readonly("names", &BranchData::names)
      .def_property("active", [](const BranchData& b) { return b.active; }, &BranchData::setActive)
      .def_readonly("monitored", &BranchData::monitored)
      .def_readonly("contingency_enabled", &BranchData::contingency_enabled)
      .def_property_readonly("F", [](const BranchData& b) { return b.getF(); })
      .def_property_readonly("T", [](const BranchData& b) { return b.getT(); });
  // The real columns, in the order Python lists them.
  const std::pair<const char*, arma::vec BranchData::*> real_columns[] = {
      {"rates", &BranchData::rates},
      {"contingency_rates", &BranchData::contingency_rates},
      {"r", &BranchData::r},
      {"x", &BranchData::x},
      {"g", &BranchData::g},
      {"b", &BranchData::b},
      {"r0", &BranchData::r0},
      {"x0", &BranchData::x0},
      {"g0", &BranchData::g0},
      {"b0", &BranchData::b0},
      {"r2", &BranchData::r2},
      {"x2", &BranchData::x2},
      {"g2", &BranchData::g2},
      {"b2", &BranchData::b2},
      {"tap_module", &BranchData::tap_module},
      {"tap_module_min", &BranchData::tap_module_min},
      {"tap_module_max", &BranchData::tap_module_max},
      {"tap_angle", &BranchData::tap_angle},
      {"tap_angle_min", &BranchData::tap_angle_min},
      {"tap_angle_max", &BranchData::tap_angle_max},
      {"k", &BranchData::k},
      {"beq", &BranchData::beq},
      {"beq_min", &BranchData::beq_min},
      {"beq_max", &BranchData::beq_max},
      {"G0sw", &BranchData::G0sw},
      {"alpha1", &BranchData::alpha1},
      {"alpha2", &BranchData::alpha2},
      {"alpha3", &BranchData::alpha3},
      {"vtap_f", &BranchData::vtap_f},
      {"vtap_t", &BranchData::vtap_t},
      {"Pfset", &BranchData::Pfset},
      {"Qfset", &BranchData::Qfset},
      {"Qtset", &BranchData::Qtset},
      {"Vmfset", &BranchData::Vmfset},
      {"Vmtset", &BranchData::Vmtset},
  };
  for (const auto& [name, column] : real_columns) cls.def_readonly(name, column);
  cls.def_readonly("device_types", &BranchData::device_types)
      .def_readonly("control_modes", &BranchData::control_modes)
      .def_readonly("original_indices", &BranchData::original_indices)
      .def_readonly("connection_from", &BranchData::connection_from)
      .def_readonly("connection_to", &BranchData::connection_to)
      .def_readonly("overload_cost", &BranchData::overload_cost)
      .def_property_readonly("Cf", [](const BranchData& b) { return b.getCf(); })
      .def_property_readonly("Ct", [](const BranchData& b) { return b.getCt(); })
      .def("getContingencyIndices", &BranchData::getContingencyIndices)
      .def("setNameAt", &BranchData::setNameAt, py::arg("index"), py::arg("branch_name"))
      .def("setActiveAt", &BranchData::setActiveAt, py::arg("index"), py::arg("branch_active"));
  const std::pair<const char*, void (BranchData::*)(uint64_t, double)> real_setters[] = {
      {"setRAt", &BranchData::setRAt},
      {"setXAt", &BranchData::setXAt},
      {"setGAt", &BranchData::setGAt},
      {"setBAt", &BranchData::setBAt},
      {"setVirtualTapFAt", &BranchData::setVirtualTapFAt},
      {"setVirtualTapTAt", &BranchData::setVirtualTapTAt},
      {"setTapModuleAt", &BranchData::setTapModuleAt},
      {"setTapAngleAt", &BranchData::setTapAngleAt},
  };
  for (const auto& [name, setter] : real_setters) cls.def(name, setter, py::arg("index"), py::arg("val"));
  cls.def("setFAt", &BranchData::setFAt, py::arg("index"), py::arg("val"))
      .def("setTAt", &BranchData::setTAt, py::arg("index"), py::arg("val"))
      .def("setRateAt", &BranchData::setRateAt, py::arg("index"), py::arg("val"))
      .def("setContingencyRateAt", &BranchData::setContingencyRateAt, py::arg("index"), py::arg("val"))
      .def("setCfValue", &BranchData::setCfValue, py::arg("row"), py::arg("col"), py::arg("branch_bus_f"))
      .def("setCtValue", &BranchData::setCtValue, py::arg("row"), py::arg("col"), py::arg("branch_bus_t"));
}

void registerLoadDataBindings(py::module_& m) {
  BlockClass<LoadData> cls(m, "LoadData", py::module_local());
  cls.def(py::init<uint64_t, uint64_t>(), py::arg("nload"), py::arg("nbus"));
  defineInjectionCommon(cls);
  cls.def_readonly("S", &LoadData::S)
      .def_readonly("I", &LoadData::I)
      .def_readonly("Y", &LoadData::Y)
      .def("Sbus", &LoadData::Sbus)  // positional only
      .def_readonly("C", &LoadData::C)
      .def("setP", &LoadData::setP, py::arg("val"))
      .def("setQ", &LoadData::setQ, py::arg("val"))
      .def("setNameAt", &LoadData::setNameAt, py::arg("index"), py::arg("load_name"))
      .def("setActiveAt", &LoadData::setActiveAt, py::arg("index"), py::arg("load_active"))
      .def("setPAt", &LoadData::setPAt, py::arg("index"), py::arg("load_p"))
      .def("setQAt", &LoadData::setQAt, py::arg("index"), py::arg("load_q"))
      .def("setConnectivityValue", &LoadData::setConnectivityValue, py::arg("row"), py::arg("col"),
           py::arg("C_bus_load"))
      .def("get_calc_node_indices", &LoadData::get_calc_node_indices);
}

void registerShuntDataBindings(py::module_& m) {
  BlockClass<ShuntData> cls(m, "ShuntData", py::module_local());
  cls.def(py::init<uint64_t, uint64_t>(), py::arg("nshunt"), py::arg("nbus"));
  defineInjectionCommon(cls);
  cls.def_readonly("S", &ShuntData::S)
      .def_readonly("C", &ShuntData::C)
      .def_property_readonly("Sbus", &ShuntData::getYbus)
      .def("setP", &ShuntData::setP, py::arg("val"))
      .def("setQ", &ShuntData::setQ, py::arg("val"))
      .def("setNameAt", &ShuntData::setNameAt, py::arg("index"), py::arg("name"))
      .def("setActiveAt", &ShuntData::setActiveAt, py::arg("index"), py::arg("active"))
      .def("setYshAt", &ShuntData::setYshAt, py::arg("index"), py::arg("admittance"))
      .def("setConnectivityValue", &ShuntData::setConnectivityValue, py::arg("row"), py::arg("col"),
           py::arg("C_bus_shunt"))
      .def("get_calc_node_indices", &ShuntData::get_calc_node_indices);
}

void registerGeneratorDataBindings(py::module_& m) {
  BlockClass<GeneratorData> cls(m, "GeneratorData", py::module_local());
  cls.def(py::init<uint64_t, uint64_t>(), py::arg("ngen"), py::arg("nbus"));
  defineInjectionCommon(cls);
  cls.def_readonly("original_idx", &GeneratorData::original_idx)
      .def_property("P", [](const GeneratorData& g) { return g.P; }, &GeneratorData::setP)
      .def_property("Q", [](const GeneratorData& g) { return g.Q; }, &GeneratorData::setQ)
      .def_readonly("Pmax", &GeneratorData::Pmax)
      .def_readonly("Pmin", &GeneratorData::Pmin)
      .def_property_readonly("S", &GeneratorData::S)
      .def_property_readonly("Sbus", &GeneratorData::Sbus)
      .def_property("vset", [](const GeneratorData& g) { return g.vset; }, &GeneratorData::setVset)
      .def_readonly("Qmax", &GeneratorData::Qmax)
      .def_readonly("Qmin", &GeneratorData::Qmin)
      .def_property_readonly("Qmax_bus", &GeneratorData::Qmax_bus)
      .def_property_readonly("Qmin_bus", &GeneratorData::Qmin_bus)
      .def_readonly("controllable", &GeneratorData::controllable)
      .def_readonly("C", &GeneratorData::C)
      .def_readonly("r", &GeneratorData::r)
      .def_readonly("x", &GeneratorData::x)
      .def_readonly("r0", &GeneratorData::r0)
      .def_readonly("x0", &GeneratorData::x0)
      .def_readonly("r2", &GeneratorData::r2)
      .def_readonly("x2", &GeneratorData::x2)
      .def_readonly("cost_a", &GeneratorData::cost_a)
      .def_readonly("cost_b", &GeneratorData::cost_b)
      .def_readonly("cost_c", &GeneratorData::cost_c)
      .def("setNameAt", &GeneratorData::setNameAt, py::arg("index"), py::arg("name"))
      .def("setActiveAt", &GeneratorData::setActiveAt, py::arg("index"), py::arg("active"))
      .def("setControllableAt", &GeneratorData::setControllableAt, py::arg("index"), py::arg("controllable"))
      .def("setPAt", &GeneratorData::setPAt, py::arg("index"), py::arg("p"))
      .def("setQAt", &GeneratorData::setQAt, py::arg("index"), py::arg("pf"))
      .def("setVsetAt", &GeneratorData::setVsetAt, py::arg("index"), py::arg("double"))
      .def("setPminAt", &GeneratorData::setPminAt, py::arg("index"), py::arg("val"))
      .def("setPmaxAt", &GeneratorData::setPmaxAt, py::arg("index"), py::arg("val"))
      .def("setQminAt", &GeneratorData::setQminAt, py::arg("index"), py::arg("qmin"))
      .def("setQmaxAt", &GeneratorData::setQmaxAt, py::arg("index"), py::arg("qmax"))
      .def("setConnectivityValue", &GeneratorData::setConnectivityValue, py::arg("row"), py::arg("col"),
           py::arg("C_bus_gen"))
      .def("get_calc_node_indices", &GeneratorData::get_calc_node_indices);
}

void registerBatteryDataBindings(py::module_& m) {
  BlockClass<BatteryData, GeneratorData>(m, "BatteryData", py::module_local())
      .def(py::init<uint64_t, uint64_t>(), py::arg("nbatt"), py::arg("nbus"))
      .def_readonly("Emax", &BatteryData::Emax)
      .def_readonly("Emin", &BatteryData::Emin)
      .def_readonly("efficiency", &BatteryData::efficiency)
      .def_readonly("charge_efficiency", &BatteryData::charge_efficiency);
}

void registerHvdcDataBindings(py::module_& m) {
  BlockClass<HvdcData>(m, "HvdcData", py::module_local())
      .def(py::init<uint64_t, uint64_t>(), py::arg("nhvdc"), py::arg("nbus"))
      .def_readonly("nelm", &HvdcData::nelm)
      .def_readonly("names", &HvdcData::names)
      .def_readonly("active", &HvdcData::active)
      .def_readonly("rates", &HvdcData::rates)
      .def_readonly("Pset", &HvdcData::Pset)
      .def_readonly("control_mode", &HvdcData::control_mode)
      .def_readonly("vset_f", &HvdcData::vset_f)
      .def_readonly("vset_t", &HvdcData::vset_t)
      .def_readonly("r", &HvdcData::r)
      .def_readonly("angle_droop", &HvdcData::angle_droop)
      .def_readonly("F", &HvdcData::F)
      .def_readonly("T", &HvdcData::T)
      .def_readonly("Vnf", &HvdcData::Vnf)
      .def_readonly("Vnt", &HvdcData::Vnt)
      .def_readonly("Qmin_f", &HvdcData::Qmin_f)
      .def_readonly("Qmax_f", &HvdcData::Qmax_f)
      .def_readonly("Qmin_t", &HvdcData::Qmin_t)
      .def_readonly("Qmax_t", &HvdcData::Qmax_t)
      .def_property_readonly("Qmax_bus_f", &HvdcData::Qmax_bus_f)
      .def_property_readonly("Qmax_bus_t", &HvdcData::Qmax_bus_t)
      .def_property_readonly("Qmin_bus_f", &HvdcData::Qmin_bus_f)
      .def_property_readonly("Qmin_bus_t", &HvdcData::Qmin_bus_t)
      .def("Pbus", &HvdcData::Pbus)  // positional only
      .def_readonly("Cf", &HvdcData::Cf)
      .def_readonly("Ct", &HvdcData::Ct)
      .def("setNameAt", &HvdcData::setNameAt, py::arg("index"), py::arg("val"))
      .def("setActiveAt", &HvdcData::setActiveAt, py::arg("index"), py::arg("val"))
      .def("setRateAt", &HvdcData::setRateAt, py::arg("index"), py::arg("val"))
      .def("setVsetFAt", &HvdcData::setVsetFAt, py::arg("index"), py::arg("val"))
      .def("setVsetTAt", &HvdcData::setVsetTAt, py::arg("index"), py::arg("val"))
      .def("setQminFAt", &HvdcData::setQminFAt, py::arg("index"), py::arg("val"))
      .def("setQmaxFAt", &HvdcData::setQmaxFAt, py::arg("index"), py::arg("val"))
      .def("setQminTAt", &HvdcData::setQminTAt, py::arg("index"), py::arg("val"))
      .def("setQmaxTAt", &HvdcData::setQmaxTAt, py::arg("index"), py::arg("val"))
      .def("setCfValue", &HvdcData::setCfValue, py::arg("row"), py::arg("col"), py::arg("val"))
      .def("setCtValue", &HvdcData::setCtValue, py::arg("row"), py::arg("col"), py::arg("val"));
}

}  // namespace tarvik::bindings
