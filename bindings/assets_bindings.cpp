#include <memory>
#include <string>

#include "model/ac_dc_converter.h"
#include "model/ac_line.h"
#include "model/area.h"
#include "model/assets.h"
#include "model/battery.h"
#include "model/bus_bar.h"
#include "model/calculation_node.h"
#include "model/capacitor.h"
#include "model/capacitor_bank.h"
#include "model/circuit_breaker.h"
#include "model/community.h"
#include "model/connectivity_node.h"
#include "model/contingencies_group.h"
#include "model/contingency.h"
#include "model/country.h"
#include "model/dc_line.h"
#include "model/device_technology.h"
#include "model/external_grid.h"
#include "model/generator.h"
#include "model/grid_change.h"
#include "model/grid_change_group.h"
#include "model/hvdc_line.h"
#include "model/investment.h"
#include "model/investments_group.h"
#include "model/load.h"
#include "model/municipality.h"
#include "model/power_electronics_injection.h"
#include "model/region.h"
#include "model/series_reactance.h"
#include "model/substation.h"
#include "model/transformer_2w.h"
#include "model/transformer_2w_full.h"
#include "model/transformer_2w_phase_shifter.h"
#include "model/transformer_2w_voltage_regulator.h"
#include "model/transformer_3w.h"
#include "model/upfc.h"
#include "model/voltage_level.h"
#include "model/zone.h"
#include "model_support.h"
#include "registration.h"

namespace tarvik::bindings {

namespace {

using A = Assets;

template <typename T>
using ListGetter = const AssetList<T>& (A::*)() const;

// The Python names of one list's members; a null name leaves that member out.
struct ListNames {
  const char* list;
  const char* doc;
  const char* count;
  const char* add;
  const char* remove;
  const char* remove_at;
  const char* remove_arg = "val";
};

// The members of one list, in the order list, count, add, delete, delete at. The list reads as a
// new Python list of the container's own objects. An add refuses None (TypeError); a delete of
// None, or of an object not in the list, does nothing; a position outside the list is an
// IndexError.
template <typename T, typename Class>
void defAssetList(Class& cls, const ListNames& names, ListGetter<T> get,
                  uint64_t (A::*count)() const, void (A::*add)(const std::shared_ptr<T>&),
                  bool (A::*remove)(const std::shared_ptr<T>&), void (A::*remove_at)(int32_t)) {
  cls.def_property_readonly(names.list, get, names.doc);
  if (names.count) cls.def(names.count, count, "");
  cls.def(names.add, add, required("val"), "");
  cls.def(
      names.remove, [remove](A& self, const std::shared_ptr<T>& val) { (self.*remove)(val); },
      py::arg(names.remove_arg), "");
  if (names.remove_at) cls.def(names.remove_at, remove_at, py::arg("i"), "");
}

// One regular row: the list's engine members under their own names.
#define TARVIK_PY_ASSET_LIST(T, member, doc, Get, Number, Add, Delete, DeleteAt)                 \
  defAssetList<T>(cls, {#member, doc, #Number, #Add, #Delete, #DeleteAt},                        \
                  static_cast<ListGetter<T>>(&A::Get), &A::Number, &A::Add, &A::Delete,          \
                  &A::DeleteAt)

}  // namespace

void registerAssetsBindings(py::module_& m) {
  auto cls = modelClass<A, Device>(m, "Assets");
  cls.def(py::init<std::string, std::string, uint64_t>(), py::arg("uuid") = "",
          py::arg("name") = "", py::arg("time_steps") = 1);
  cls.def("getBusMap", &A::getBusMap);
  cls.def("getCnMap", &A::getCnMap);
  cls.def("getCalculationBranchNumber", &A::getCalculationBranchNumber);
  cls.def("getCalculationBranchNames", &A::getCalculationBranchNames);
  // Defined here and again with the node list, so it shows two identical overloads.
  cls.def("getCalculationNodeNumber", &A::getCalculationNodeNumber);
  cls.def("getCalculationNodeNames", &A::getCalculationNodeNames);
  cls.def("getCalculationLoadNumber", &A::getCalculationLoadNumber);
  cls.def("getCalculationLoadNames", &A::getCalculationLoadNames);
  cls.def("getHvdcLineNames", &A::getHvdcLineNames);

  TARVIK_PY_ASSET_LIST(CalculationNode, calculation_nodes, "Array of calculation nodes",
                       getCalculationNodes, getCalculationNodeNumber, addCalculationNode,
                       deleteCalculationNode, deleteCalculationNodeAt);
  TARVIK_PY_ASSET_LIST(Area, areas, "Array of areas", getAreas, getAreaNumber, addArea,
                       deleteArea, deleteAreaAt);
  TARVIK_PY_ASSET_LIST(Zone, zones, "Array of zones", getZones, getZoneNumber, addZone,
                       deleteZone, deleteZoneAt);
  TARVIK_PY_ASSET_LIST(Region, regions, "Array of regions", getRegions, getRegionNumber,
                       addRegion, deleteRegion, deleteRegionAt);
  TARVIK_PY_ASSET_LIST(Municipality, municipalities, "Array of municipalities",
                       getMunicipalities, getMunicipalityNumber, addMunicipality,
                       deleteMunicipality, deleteMunicipalityAt);
  // Communities: no delete by position, and the delete's argument is named i.
  defAssetList<Community>(
      cls,
      {"communities", "Array of communities", "getCommunityNumber", "addCommunity",
       "deleteCommunity", nullptr, "i"},
      static_cast<ListGetter<Community>>(&A::getCommunities), &A::getCommunityNumber,
      &A::addCommunity, &A::deleteCommunity, nullptr);
  TARVIK_PY_ASSET_LIST(Country, countries, "Array of countries", getCountries, getCountryNumber,
                       addCountry, deleteCountry, deleteCountryAt);
  TARVIK_PY_ASSET_LIST(DeviceTechnology, device_technologies, "Array of technologies",
                       getDeviceTechnologies, getDeviceTechnologyNumber, addDeviceTechnology,
                       deleteDeviceTechnology, deleteDeviceTechnologyAt);
  TARVIK_PY_ASSET_LIST(Generator, generators, "Array of generators", getGenerators,
                       getGeneratorNumber, addGenerator, deleteGenerator, deleteGeneratorAt);
  TARVIK_PY_ASSET_LIST(Battery, batteries, "Array of batteries", getBatteries, getBatteryNumber,
                       addBattery, deleteBattery, deleteBatteryAt);
  TARVIK_PY_ASSET_LIST(Load, loads, "Array of loads", getLoads, getLoadNumber, addLoad,
                       deleteLoad, deleteLoadAt);
  TARVIK_PY_ASSET_LIST(ExternalGrid, external_grids, "Array of external grids", getExternalGrids,
                       getExternalGridNumber, addExternalGrid, deleteExternalGrid,
                       deleteExternalGridAt);
  TARVIK_PY_ASSET_LIST(Capacitor, capacitors, "Array of capacitors", getCapacitors,
                       getCapacitorNumber, addCapacitor, deleteCapacitor, deleteCapacitorAt);
  TARVIK_PY_ASSET_LIST(CapacitorBank, capacitor_banks, "Array of capacitor banks",
                       getCapacitorBanks, getCapacitorBankNumber, addCapacitorBank,
                       deleteCapacitorBank, deleteCapacitorBankAt);
  // Power-electronics injections: the list again by a method, in place of a count.
  defAssetList<PowerElectronicsInjection>(
      cls,
      {"power_electronics_injections", "Array of power electronic injection devices", nullptr,
       "addPowerElectronicsInjection", "deletePowerElectronicsInjections",
       "deletePowerElectronicsInjectionsAt"},
      static_cast<ListGetter<PowerElectronicsInjection>>(&A::getPowerElectronicsInjections),
      nullptr, &A::addPowerElectronicsInjection, &A::deletePowerElectronicsInjections,
      &A::deletePowerElectronicsInjectionsAt);
  cls.def("getPowerElectronicsInjections",
          static_cast<ListGetter<PowerElectronicsInjection>>(&A::getPowerElectronicsInjections));
  TARVIK_PY_ASSET_LIST(AcLine, ac_lines, "Array of ac-lines", getAcLines, getAcLineNumber,
                       addAcLine, deleteAcLine, deleteAcLineAt);
  TARVIK_PY_ASSET_LIST(DcLine, dc_lines, "Array of dc-lines", getDcLines, getDcLineNumber,
                       addDcLine, deleteDcLine, deleteDcLineAt);
  TARVIK_PY_ASSET_LIST(HvdcLine, hvdc_lines, "Array of hvdc-lines", getHvdcLines,
                       getHvdcLineNumber, addHvdcLine, deleteHvdcLine, deleteHvdcLineAt);
  TARVIK_PY_ASSET_LIST(AcDcConverter, ac_dc_converters, "Array of ac-dc converters",
                       getAcDcConverters, getAcDcConverterNumber, addAcDcConverter,
                       deleteAcDcConverter, deleteAcDcConverterAt);
  TARVIK_PY_ASSET_LIST(SeriesReactance, series_reactances, "Array of series reactances",
                       getSeriesReactances, getSeriesReactanceNumber, addSeriesReactance,
                       deleteSeriesReactance, deleteSeriesReactanceAt);
  TARVIK_PY_ASSET_LIST(Transformer2W, transformers_2w,
                       "Array of non-controllable 2-winding transformers", getTransformers2w,
                       getTransformer2WNumber, addTransformer2W, deleteTransformer2W,
                       deleteTransformer2WAt);
  TARVIK_PY_ASSET_LIST(Transformer2WFull, transformers_2w_full,
                       "Array of fully controllable 2-winding transformers",
                       getTransformers2wFull, getTransformers2wFulNumber, addTransformers2wFul,
                       deleteTransformers2wFul, deleteTransformers2wFulAt);
  // Three-winding transformers come and go with their star points and windings.
  cls.def_property_readonly("transformers_3w", &A::getTransformers3w,
                            "Array of 3-winding transformers");
  cls.def("getTransformers3wNumber", &A::getTransformers3wNumber, "");
  cls.def("addTransformers3w", &A::addTransformers3w, required("val"),
          py::arg("add_central_node") = true, "");
  cls.def("deleteTransformers3w", &A::deleteTransformers3w, py::arg("val"), "");
  cls.def("deleteTransformers3wAt", &A::deleteTransformers3wAt, py::arg("i"), "");
  TARVIK_PY_ASSET_LIST(Transformer2WPhaseShifter, transformers_phase_shifters,
                       "Array of phase shift 2-winding transformers",
                       getTransformersPhaseShifters, getTransformersPhaseShifterNumber,
                       addTransformersPhaseShifter, deleteTransformersPhaseShifter,
                       deleteTransformersPhaseShifterAt);
  TARVIK_PY_ASSET_LIST(Transformer2WVoltageRegulator, transformers_voltage_regulators,
                       "Array of voltage regulated 2-winding transformers",
                       getTransformersVoltageRegulators, getTransformersVoltageRegulatorNumber,
                       addTransformersVoltageRegulator, deleteTransformersVoltageRegulator,
                       deleteTransformersVoltageRegulatorAt);
  TARVIK_PY_ASSET_LIST(Upfc, upfc, "Array of unified power flow controllers", getUpfc,
                       getUpfcNumber, addUpfc, deleteUpfc, deleteUpfcAt);
  TARVIK_PY_ASSET_LIST(BusBar, bus_bars, "Array of bus bars", getBusBars, getBusBarNumber,
                       addBusBar, deleteBusBar, deleteBusBarAt);
  TARVIK_PY_ASSET_LIST(CircuitBreaker, circuit_breakers, "Array of circuit breakers",
                       getCircuitBreakers, getCircuitBreakerNumber, addCircuitBreaker,
                       deleteCircuitBreaker, deleteCircuitBreakerAt);
  TARVIK_PY_ASSET_LIST(ConnectivityNode, connectivity_nodes, "Array of connectivity nodes",
                       getConnectivityNodes, getConnectivityNodeNumber, addConnectivityNode,
                       deleteConnectivityNode, deleteConnectivityNodeAt);
  TARVIK_PY_ASSET_LIST(Substation, substations, "Array of substations", getSubstations,
                       getSubstationNumber, addSubstation, deleteSubstation, deleteSubstationAt);
  TARVIK_PY_ASSET_LIST(VoltageLevel, voltage_levels, "Array of voltage levels", getVoltageLevels,
                       getVoltageLevelNumber, addVoltageLevel, deleteVoltageLevel,
                       deleteVoltageLevelAt);
  TARVIK_PY_ASSET_LIST(ContingenciesGroup, contingency_groups, "Array of contingency groups",
                       getContingencyGroups, getContingenciesGroupNumber, addContingenciesGroup,
                       deleteContingenciesGroup, deleteContingenciesGroupAt);
  TARVIK_PY_ASSET_LIST(Contingency, contingencies, "Array of contingencies", getContingencies,
                       getContingencyNumber, addContingency, deleteContingency,
                       deleteContingencyAt);
  TARVIK_PY_ASSET_LIST(InvestmentsGroup, investment_groups, "Array of investment groups",
                       getInvestmentGroups, getInvestmentsGroupNumber, addInvestmentsGroup,
                       deleteInvestmentsGroup, deleteInvestmentsGroupAt);
  TARVIK_PY_ASSET_LIST(Investment, investments, "Array of investments", getInvestments,
                       getInvestmentsNumber, addInvestment, deleteInvestment, deleteInvestmentAt);

  cls.def("applyChange", &A::applyChange, required("change"), "Apply grid change");
  cls.def("applyChangeGroup", &A::applyChangeGroup, required("changes_group"),
          "Apply grid changes");
}

}  // namespace tarvik::bindings
