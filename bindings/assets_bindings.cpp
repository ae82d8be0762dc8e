/*
 * Makes the lists of a grid model available to Python, one group of members per kind of object. A
 * template helper takes a record of Python names and a set of member-function pointers, and
 * defines the list property with its count, add and delete methods. A macro writes that call for
 * the regular lists; a few irregular ones call the helper directly, and three-winding
 * transformers, whose add takes a second argument, are bound by hand. Around the lists come the
 * queries that give names, counts and positions in circuit order, and the two methods that apply
 * grid changes.
 */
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

// Casting a getter to this type selects the const overload by its exact signature, which lets the
// address be taken even where the engine declares a non-const getter of the same name.
template <typename T>
using ListGetter = const AssetList<T>& (A::*)() const;

// The Python names of one list's members; a null name leaves that member out.
struct ListNames {
  // Name of the Python property, also quoted in the help texts of the other members. It is joined
  // into a std::string, so it must not be null.
  const char* list;
  // Opening words of the property's help text, written without a final full stop because the
  // helper continues the sentence with a comma.
  const char* doc;
  // May be null: the helper tests it and then defines no count method.
  const char* count;
  // Must be set, since the helper uses it without a test.
  const char* add;
  // Must be set as well; the helper does not test it.
  const char* remove;
  // May be null, as for communities, which then have no delete by position.
  const char* remove_at;
  // Keyword of the delete's argument, part of the Python interface: communities use i, so
  // deleteCommunity(i=obj) works and deleteCommunity(val=obj) does not.
  const char* remove_arg = "val";
  // Begins with a space when given, because it directly follows the full stop of the standard
  // text.
  const char* add_note = "";  // appended to the docstring of the add
};

// The members of one list, in the order list, count, add, delete, delete at. The list reads as a
// new Python list of the container's own objects. An add refuses None (TypeError); a delete of
// None, or of an object not in the list, does nothing; a position outside the list is an
// IndexError.
template <typename T, typename Class>
void defAssetList(Class& cls, const ListNames& names, ListGetter<T> get,
                  uint64_t (A::*count)() const, void (A::*add)(const std::shared_ptr<T>&),
                  bool (A::*remove)(const std::shared_ptr<T>&), void (A::*remove_at)(int32_t)) {
  // The property name in backquotes, built once for the help texts below.
  const std::string list = std::string("`") + names.list + "`";
  // The help text is a temporary string that dies at the end of the statement. That is enough,
  // because pybind11 copies names and help texts while it registers them.
  cls.def_property_readonly(
      names.list, get,
      (std::string(names.doc) + ", in circuit order: a new Python list of the circuit's own "
                                "objects (changing an item changes the circuit; changing the "
                                "list does not).")
          .c_str());
  // Only the name is tested, not the member pointer, so the two must be given or left out
  // together: a name with a null pointer would register a method that fails when called.
  if (names.count) cls.def(names.count, count, ("The number of objects in " + list + ".").c_str());
  // The argument is marked with required and not with a plain py::arg, which is how None is turned
  // away here while the delete below accepts it.
  cls.def(names.add, add, required("val"),
          ("Append val to " + list + ". ValueError when val, or another object with its uuid, "
           "is already in the list; RuntimeError when the list checks time steps and val's "
           "time_steps differ from the circuit's." + names.add_note)
              .c_str());
  // The engine's delete returns a bool, which the lambda drops, so Python gets None whether or not
  // something was removed; a caller who needs to know compares the count before and after. The
  // member pointer is captured by value because the lambda outlives this registration call.
  cls.def(
      names.remove, [remove](A& self, const std::shared_ptr<T>& val) { (self.*remove)(val); },
      py::arg(names.remove_arg),
      ("Remove the first occurrence of the given object from " + list +
       "; None or an object not in the list changes nothing. Objects that refer to it keep "
       "their link.")
          .c_str());
  // The position is a 32-bit integer, so 2**31 is refused by pybind11 with a TypeError before the
  // engine sees it, unlike a smaller number past the end, which is an IndexError.
  if (names.remove_at)
    cls.def(names.remove_at, remove_at, py::arg("i"),
            ("Remove the object at position i of " + list +
             "; IndexError when i is not a position of the list.")
                .c_str());
}

// One regular row: the list's engine members under their own names.
#define TARVIK_PY_ASSET_LIST(T, member, doc, Get, Number, Add, Delete, DeleteAt)                 \
  defAssetList<T>(cls, {#member, doc, #Number, #Add, #Delete, #DeleteAt},                        \
                  static_cast<ListGetter<T>>(&A::Get), &A::Number, &A::Add, &A::Delete,          \
                  &A::DeleteAt)

}  // namespace

// One class object, cls, is carried through the whole function. The macro rows refer to it by that
// name without taking it as an argument, so renaming the variable breaks each of them.
void registerAssetsBindings(py::module_& m) {
  auto cls = modelClass<A, Device>(
      m, "Assets",
      "The lists of a grid model: nodes, devices, node-breaker objects and records, one list per "
      "kind, each with its count, add and delete members. Users work with its subclass "
      "HybridCircuit (built empty, or read by openFile and the importers); Assets(uuid, name, "
      "time_steps) gives a bare container.");
  // time_steps sets the profile length that later adds compare against, so it has to be right
  // before the first object goes in. It is unsigned: a negative number is a TypeError.
  cls.def(py::init<std::string, std::string, uint64_t>(), py::arg("uuid") = "",
          py::arg("name") = "", py::arg("time_steps") = 1,
          "An empty container of time_steps time steps; every object added must have as many.");
  // The lambda returns by value, so each read copies the whole log, and appending to the list in
  // Python does not reach the model. In a loop, read it once into a variable.
  cls.def_property_readonly(
      "log", [](const A& c) { return c.getLog(); },
      "What edits and readers did to the model on their own, one text each, in order: a line "
      "stored as a transformer, a record of an imported file passed over or changed. Not saved.");
  cls.def_property("verbose", &A::getVerbose, &A::setVerbose,
                   "When True, every new line of `log` is printed as well (default False).");
  // The dict is a snapshot. Removing the bus bar at position 0 moves the others down by one, so a
  // map fetched earlier then points one place too far and must be fetched again.
  cls.def("getBusMap", &A::getBusMap,
          "A dict from each bus bar's uuid to its position in `bus_bars` (the first of a repeated "
          "uuid wins).");
  // Also a snapshot, to be fetched again after connectivity nodes are added or removed.
  cls.def("getCnMap", &A::getCnMap,
          "A dict from each connectivity node's uuid to its position in `connectivity_nodes`.");
  // Two AC lines, one 3-winding transformer and one HVDC line give 5: two for the lines, three for
  // the windings and none for the HVDC link.
  cls.def("getCalculationBranchNumber", &A::getCalculationBranchNumber,
          "The number of branches a compiled circuit has: AC lines, DC lines, 2-winding "
          "transformers, voltage regulators, phase shifters, full 2-winding transformers, the "
          "three windings of each 3-winding transformer, series reactances, AC/DC converters and "
          "UPFCs. HVDC lines are not branches.");
  // Entry k names column k of the branch results, so the list is the way to find a branch's
  // column; a position in `ac_lines` or another single list is not a branch number.
  cls.def("getCalculationBranchNames", &A::getCalculationBranchNames,
          "The names of the branches in circuit order, the order of the branch columns of every "
          "result (see getCalculationBranchNumber).");
  // Defined here and again with the node list, so it shows two identical overloads.
  cls.def("getCalculationNodeNumber", &A::getCalculationNodeNumber,
          "The number of calculation nodes, the buses of a compiled circuit.");
  // Entry k names bus column k, which makes this the lookup from a node's name to its results.
  cls.def("getCalculationNodeNames", &A::getCalculationNodeNames,
          "The names of the calculation nodes in circuit order, the order of the bus columns of "
          "every result.");
  // Three loads, one external grid and two power-electronics injections give 6, so the number can
  // exceed the length of `loads`.
  cls.def("getCalculationLoadNumber", &A::getCalculationLoadNumber,
          "The number of load rows of a compiled circuit: loads, external grids and "
          "power-electronics injections.");
  // With three loads, one external grid and two injections, entries 0 to 2 are the loads, 3 is the
  // external grid, and 4 and 5 are the injections.
  cls.def("getCalculationLoadNames", &A::getCalculationLoadNames,
          "The names of the load rows in circuit order: loads, then external grids, then "
          "power-electronics injections.");
  // HVDC links are numbered apart from the branches, so entry 0 here is column 0 of the HVDC
  // results and has no place in getCalculationBranchNames.
  cls.def("getHvdcLineNames", &A::getHvdcLineNames,
          "The names of the HVDC lines in circuit order, the order of the HVDC columns of every "
          "result.");

  // The macro turns the engine's names into text, so this row yields the property
  // calculation_nodes and methods called exactly getCalculationNodeNumber, addCalculationNode,
  // deleteCalculationNode and deleteCalculationNodeAt. Renaming one of these C++ members, here or
  // in a later row, therefore renames the Python method too and breaks scripts that call it.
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
  // With no count method for this list, len() of the returned list gives the number of injections.
  cls.def("getPowerElectronicsInjections",
          static_cast<ListGetter<PowerElectronicsInjection>>(&A::getPowerElectronicsInjections),
          "The same list as `power_electronics_injections`.");
  // An AC line between nodes of clearly different nominal voltages enters as a transformer.
  defAssetList<AcLine>(
      cls,
      {"ac_lines", "Array of ac-lines", "getAcLineNumber", "addAcLine", "deleteAcLine",
       "deleteAcLineAt", "val",
       " A line whose end nodes have clearly different nominal voltages is added to "
       "`transformers_2w` as a 2-winding transformer instead, with a printed warning."},
      static_cast<ListGetter<AcLine>>(&A::getAcLines), &A::getAcLineNumber, &A::addAcLine,
      &A::deleteAcLine, &A::deleteAcLineAt);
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
  // This list can also grow through addAcLine, which stores a line between different nominal
  // voltages here. Such a line is not in `ac_lines`, so passing it to deleteAcLine afterwards
  // removes nothing.
  TARVIK_PY_ASSET_LIST(Transformer2W, transformers_2w,
                       "Array of non-controllable 2-winding transformers", getTransformers2w,
                       getTransformer2WNumber, addTransformer2W, deleteTransformer2W,
                       deleteTransformer2WAt);
  // The methods are spelled with Ful, as in the engine, while the property has Full; Python
  // callers must use both spellings as they stand.
  TARVIK_PY_ASSET_LIST(Transformer2WFull, transformers_2w_full,
                       "Array of fully controllable 2-winding transformers",
                       getTransformers2wFull, getTransformers2wFulNumber, addTransformers2wFul,
                       deleteTransformers2wFul, deleteTransformers2wFulAt);
  // Three-winding transformers come and go with their star points and windings.
  cls.def_property_readonly("transformers_3w", &A::getTransformers3w,
                            "Array of 3-winding transformers, in circuit order: a new Python list "
                            "of the circuit's own objects.");
  cls.def("getTransformers3wNumber", &A::getTransformers3wNumber,
          "The number of objects in `transformers_3w`.");
  // The helper's add pointer takes one argument, so this two-argument add is bound directly. The
  // default True is written out because pybind11 cannot see default arguments through a member
  // pointer. One successful call raises getCalculationBranchNumber by three, one for each winding.
  cls.def("addTransformers3w", &A::addTransformers3w, required("val"),
          py::arg("add_central_node") = true,
          "Append val to `transformers_3w` and its three windings to the circuit's branches; "
          "with add_central_node, its star point's calculation and connectivity nodes are "
          "appended to their lists as well (ValueError when it has none). ValueError when any of "
          "them is already held; RuntimeError when their time_steps differ from the circuit's.");
  // Uses a plain py::arg, so None is let through to the engine as a null pointer and not refused
  // as in the add.
  cls.def("deleteTransformers3w", &A::deleteTransformers3w, py::arg("val"),
          "Remove val from `transformers_3w` together with its windings and star-point nodes; "
          "None or a transformer not in the list changes nothing.");
  // The three windings leave the branches too: a circuit with 10 branches has 7 afterwards, and
  // branch columns noted before the call may belong to other branches in a new result.
  cls.def("deleteTransformers3wAt", &A::deleteTransformers3wAt, py::arg("i"),
          "Remove the transformer at position i of `transformers_3w` together with its windings "
          "and star-point nodes; IndexError when i is not a position of the list.");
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
  // The property name is singular, unlike its neighbours, yet it still reads as a list.
  TARVIK_PY_ASSET_LIST(Upfc, upfc, "Array of unified power flow controllers", getUpfc,
                       getUpfcNumber, addUpfc, deleteUpfc, deleteUpfcAt);
  // Positions in this list are the values of getBusMap, so deleteBusBarAt(getBusMap()[uuid])
  // removes a bus bar known only by its uuid.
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
  // The names follow no single rule, with contingency_groups and getContingencyGroups beside
  // addContingenciesGroup, which is why each row spells out all of them and does not derive them
  // from the type.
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

  // A change whose uuid matches no branch raises nothing, so a script should test the returned
  // bool. It is bound directly, without a lambda that would drop that value as the list deletes
  // do.
  cls.def("applyChange", &A::applyChange, required("change"),
          "Apply a GridChange to the branch (AC or DC line, HVDC line, circuit breaker, series "
          "reactance, 2-winding transformer of any kind, AC/DC converter or UPFC) whose uuid it "
          "names: its `active` state takes the change's value over "
          "the change's steps. Returns True if a branch took it; False, with a printed message, "
          "when no branch has that uuid. RuntimeError when the value is not an int; IndexError "
          "when the span reaches past the device's time steps.");
  // Order counts when two changes touch the same branch and steps: setting `active` to 0 and then
  // to 1 leaves it at 1.
  cls.def("applyChangeGroup", &A::applyChangeGroup, required("changes_group"),
          "Apply every change of a GridChangeGroup in order, as applyChange does; a change whose "
          "uuid no branch has is skipped with a printed message.");
}

}  // namespace tarvik::bindings
