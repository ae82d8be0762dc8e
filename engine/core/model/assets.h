#pragma once

#include <armadillo>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "model/device.h"
#include "model/model_classes.h"

namespace tarvik {

// One list of the container: objects in the order they were added, shared with every other
// holder. An object stands in a list once; no two objects of a list share a uuid.
template <typename T>
using AssetList = std::deque<std::shared_ptr<T>>;

// Whether adding to a list checks the object's time steps against the container's.
enum class StepCheck { OnAdd, None };

// The lists with the uniform family of operations:
//   X(element class, member, list accessor, add, delete, delete at, count, time-step check on add)
// The delete returns whether an element was removed. The three-winding transformers are not among
// them: their star points and windings enter and leave the container with them.
#define TARVIK_ASSET_LISTS(X)                                                                    \
  X(CalculationNode, calculation_nodes, getCalculationNodes, addCalculationNode,                 \
    deleteCalculationNode, deleteCalculationNodeAt, getCalculationNodeNumber, StepCheck::OnAdd)  \
  X(Area, areas, getAreas, addArea, deleteArea, deleteAreaAt, getAreaNumber, StepCheck::OnAdd)   \
  X(Zone, zones, getZones, addZone, deleteZone, deleteZoneAt, getZoneNumber, StepCheck::None)    \
  X(Municipality, municipalities, getMunicipalities, addMunicipality, deleteMunicipality,        \
    deleteMunicipalityAt, getMunicipalityNumber, StepCheck::None)                                \
  X(Region, regions, getRegions, addRegion, deleteRegion, deleteRegionAt, getRegionNumber,       \
    StepCheck::None)                                                                             \
  X(Community, communities, getCommunities, addCommunity, deleteCommunity, deleteCommunityAt,    \
    getCommunityNumber, StepCheck::OnAdd)                                                        \
  X(Country, countries, getCountries, addCountry, deleteCountry, deleteCountryAt,                \
    getCountryNumber, StepCheck::OnAdd)                                                          \
  X(DeviceTechnology, device_technologies, getDeviceTechnologies, addDeviceTechnology,           \
    deleteDeviceTechnology, deleteDeviceTechnologyAt, getDeviceTechnologyNumber,                 \
    StepCheck::None)                                                                             \
  X(ContingenciesGroup, contingency_groups, getContingencyGroups, addContingenciesGroup,         \
    deleteContingenciesGroup, deleteContingenciesGroupAt, getContingenciesGroupNumber,           \
    StepCheck::None)                                                                             \
  X(Contingency, contingencies, getContingencies, addContingency, deleteContingency,             \
    deleteContingencyAt, getContingencyNumber, StepCheck::None)                                  \
  X(InvestmentsGroup, investment_groups, getInvestmentGroups, addInvestmentsGroup,               \
    deleteInvestmentsGroup, deleteInvestmentsGroupAt, getInvestmentsGroupNumber,                 \
    StepCheck::None)                                                                             \
  X(Investment, investments, getInvestments, addInvestment, deleteInvestment,                    \
    deleteInvestmentAt, getInvestmentsNumber, StepCheck::None)                                   \
  X(Generator, generators, getGenerators, addGenerator, deleteGenerator, deleteGeneratorAt,      \
    getGeneratorNumber, StepCheck::OnAdd)                                                        \
  X(Battery, batteries, getBatteries, addBattery, deleteBattery, deleteBatteryAt,                \
    getBatteryNumber, StepCheck::OnAdd)                                                          \
  X(Load, loads, getLoads, addLoad, deleteLoad, deleteLoadAt, getLoadNumber, StepCheck::OnAdd)   \
  X(ExternalGrid, external_grids, getExternalGrids, addExternalGrid, deleteExternalGrid,         \
    deleteExternalGridAt, getExternalGridNumber, StepCheck::OnAdd)                               \
  X(PowerElectronicsInjection, power_electronics_injections, getPowerElectronicsInjections,      \
    addPowerElectronicsInjection, deletePowerElectronicsInjections,                              \
    deletePowerElectronicsInjectionsAt, getPowerElectronicsInjectionNumber, StepCheck::OnAdd)    \
  X(Capacitor, capacitors, getCapacitors, addCapacitor, deleteCapacitor, deleteCapacitorAt,      \
    getCapacitorNumber, StepCheck::OnAdd)                                                        \
  X(CapacitorBank, capacitor_banks, getCapacitorBanks, addCapacitorBank, deleteCapacitorBank,    \
    deleteCapacitorBankAt, getCapacitorBankNumber, StepCheck::OnAdd)                             \
  X(AcLine, ac_lines, getAcLines, addAcLine, deleteAcLine, deleteAcLineAt, getAcLineNumber,      \
    StepCheck::OnAdd)                                                                            \
  X(DcLine, dc_lines, getDcLines, addDcLine, deleteDcLine, deleteDcLineAt, getDcLineNumber,      \
    StepCheck::OnAdd)                                                                            \
  X(HvdcLine, hvdc_lines, getHvdcLines, addHvdcLine, deleteHvdcLine, deleteHvdcLineAt,           \
    getHvdcLineNumber, StepCheck::OnAdd)                                                         \
  X(AcDcConverter, ac_dc_converters, getAcDcConverters, addAcDcConverter, deleteAcDcConverter,   \
    deleteAcDcConverterAt, getAcDcConverterNumber, StepCheck::OnAdd)                             \
  X(SeriesReactance, series_reactances, getSeriesReactances, addSeriesReactance,                 \
    deleteSeriesReactance, deleteSeriesReactanceAt, getSeriesReactanceNumber, StepCheck::OnAdd)  \
  X(Transformer2W, transformers_2w, getTransformers2w, addTransformer2W, deleteTransformer2W,    \
    deleteTransformer2WAt, getTransformer2WNumber, StepCheck::OnAdd)                             \
  X(Transformer2WFull, transformers_2w_full, getTransformers2wFull, addTransformers2wFul,        \
    deleteTransformers2wFul, deleteTransformers2wFulAt, getTransformers2wFulNumber,              \
    StepCheck::None)                                                                             \
  X(Transformer2WPhaseShifter, transformers_phase_shifters, getTransformersPhaseShifters,        \
    addTransformersPhaseShifter, deleteTransformersPhaseShifter,                                 \
    deleteTransformersPhaseShifterAt, getTransformersPhaseShifterNumber, StepCheck::OnAdd)       \
  X(Transformer2WVoltageRegulator, transformers_voltage_regulators,                              \
    getTransformersVoltageRegulators, addTransformersVoltageRegulator,                           \
    deleteTransformersVoltageRegulator, deleteTransformersVoltageRegulatorAt,                    \
    getTransformersVoltageRegulatorNumber, StepCheck::OnAdd)                                     \
  X(Upfc, upfc, getUpfc, addUpfc, deleteUpfc, deleteUpfcAt, getUpfcNumber, StepCheck::None)      \
  X(BusBar, bus_bars, getBusBars, addBusBar, deleteBusBar, deleteBusBarAt, getBusBarNumber,      \
    StepCheck::OnAdd)                                                                            \
  X(CircuitBreaker, circuit_breakers, getCircuitBreakers, addCircuitBreaker,                     \
    deleteCircuitBreaker, deleteCircuitBreakerAt, getCircuitBreakerNumber, StepCheck::OnAdd)     \
  X(ConnectivityNode, connectivity_nodes, getConnectivityNodes, addConnectivityNode,             \
    deleteConnectivityNode, deleteConnectivityNodeAt, getConnectivityNodeNumber,                 \
    StepCheck::OnAdd)                                                                            \
  X(Substation, substations, getSubstations, addSubstation, deleteSubstation,                    \
    deleteSubstationAt, getSubstationNumber, StepCheck::None)                                    \
  X(VoltageLevel, voltage_levels, getVoltageLevels, addVoltageLevel, deleteVoltageLevel,         \
    deleteVoltageLevelAt, getVoltageLevelNumber, StepCheck::None)

// The family of one list. Adding refuses an empty pointer, an object or uuid already in the list
// (std::invalid_argument) and, where the list checks, an object of other time steps ("different
// time steps when adding component :/"); either way the list is unchanged. A position outside the list fails with std::out_of_range and
// removes nothing.
#define TARVIK_DECLARE_ASSET_LIST(T, member, Get, Add, Delete, DeleteAt, Number, check)         \
  const AssetList<T>& Get() const { return member; }                                             \
  AssetList<T>& Get() { return member; }                                                         \
  void Add(const std::shared_ptr<T>& object);                                                    \
  bool Delete(const std::shared_ptr<T>& object);                                                 \
  void DeleteAt(int32_t i);                                                                      \
  uint64_t Number() const { return member.size(); }

#define TARVIK_DECLARE_ASSET_MEMBER(T, member, ...) AssetList<T> member;

// The grid model's container: every device, topology record and regional or planning record of a
// grid, one ordered list per kind. An object's position in its list is its index in every numeric
// circuit and result. Copying a container copies the lists; the objects are shared.
class Assets : public Device {
 public:
  Assets(std::string uuid, std::string name, uint64_t time_steps);
  Assets(const Assets&) = default;
  Assets(Assets&&) = default;
  Assets& operator=(const Assets&) = default;
  Assets& operator=(Assets&&) = default;
  ~Assets() override = default;

  static DeviceType getDeviceType() { return DeviceType::DeviceTypeAssets; }

  TARVIK_ASSET_LISTS(TARVIK_DECLARE_ASSET_LIST)

  // A three-winding transformer with its parts: when add_central_node, its star-point calculation
  // and connectivity nodes go to their lists, and its three windings always go to the windings
  // list. Every part is checked (present, and of the container's time steps) before anything is
  // appended, so a failure leaves every list unchanged.
  const AssetList<Transformer3W>& getTransformers3w() const { return transformers_3w; }
  void addTransformers3w(const std::shared_ptr<Transformer3W>& transformer,
                         bool add_central_node = true);
  // Removes the first occurrence of its star-point nodes and of each winding, where present, then
  // the transformer itself; an empty pointer removes nothing.
  void deleteTransformers3w(const std::shared_ptr<Transformer3W>& transformer);
  void deleteTransformers3wAt(int32_t i);
  // Puts the transformers in the given order, which must hold exactly the listed transformers
  // (std::invalid_argument otherwise), and lists their windings in that order.
  void reorderTransformers3w(const std::vector<std::shared_ptr<Transformer3W>>& order);
  uint64_t getTransformers3wNumber() const { return transformers_3w.size(); }
  const AssetList<Transformer2WFull>& getTransformer3WWindings() const {
    return transformer_3w_windings;
  }
  // Calls f for every object of every list as stored (an object in two lists twice), the
  // three-winding transformers and their windings included.
  void forEachHeldObject(const std::function<void(const Device&)>& f) const;

  // Elements by position; a position at or beyond the count fails with std::out_of_range.
  const std::shared_ptr<BusBar>& getBusBar(uint64_t i) const;
  const std::shared_ptr<ConnectivityNode>& getConnectivityNode(uint64_t i) const;
  const std::shared_ptr<Generator>& getGenerator(uint64_t i) const;
  const std::shared_ptr<Load>& getLoad(uint64_t i) const;

  // Appends the nodes (no time-step check), then removes every node of the whole list that is
  // the same object as the one right before it.
  void addCalculationNodes(const std::vector<std::shared_ptr<CalculationNode>>& nodes);

  // Names in list order. The calculation branches are, in this order, the AC lines, DC lines,
  // transformers_2w, voltage regulators, phase shifters, transformers_2w_full, three-winding
  // windings, series reactances, AC/DC converters and UPFCs: the branch order of every numeric
  // circuit. The calculation loads are the loads, external grids and power-electronics injections.
  std::vector<std::string> getCalculationNodeNames() const;
  std::vector<std::string> getCalculationBranchNames() const;
  uint64_t getCalculationBranchNumber() const;
  std::vector<std::string> getCalculationLoadNames() const;
  uint64_t getCalculationLoadNumber() const;
  std::vector<std::string> getHvdcLineNames() const;
  std::vector<std::string> getGeneratorNames() const;
  std::vector<std::string> getBatteryNames() const;

  // Look-up maps built on each call; where a key occurs twice the first occurrence wins.
  std::map<std::string, uint64_t> getBusMap() const;  // bus-bar uuid -> position
  std::map<std::string, uint64_t> getCnMap() const;   // connectivity-node uuid -> position
  std::map<std::shared_ptr<CalculationNode>, uint64_t> getCalculationNodeIndexMap() const;
  std::map<std::string, std::shared_ptr<Generator>> getGeneratorMap() const;
  // The calculation branches in branch order, and each branch uuid's position among them.
  std::vector<std::shared_ptr<BranchDevice>> getBranchDevices() const;
  std::map<std::string, uint64_t> getBranchIndexMap() const;
  // Contingency-group uuid -> its contingencies in list order; a contingency without a group is
  // in no entry.
  std::map<std::string, std::vector<std::shared_ptr<Contingency>>> getContingenciesByGroup() const;

  // Offers the change to the branch devices (AC lines, DC lines, HVDC lines, breakers, the
  // two-winding transformer lists, three-winding transformers, series reactances, converters,
  // UPFCs); the first that takes it ends the search. False, with a console line, when none does.
  bool applyChange(const GridChange& change) override;
  // Each change of the group in order; a change found nowhere does not stop the others.
  void applyChangeGroup(const GridChangeGroup& group);

  // The time axis of every object of every list, each object once (the windings through their
  // transformers), then time_steps. Every index of a resample must lie below the time steps of
  // every object, else std::out_of_range and nothing changes.
  virtual void resample(const arma::uvec& indices);
  virtual void resize(uint64_t n);

  // What edits and readers of the model did on their own (a line stored as a transformer, a
  // record of a file passed over), one line each, in order. Printed as well when verbose is on.
  const std::vector<std::string>& getLog() const { return log_; }
  void addLogLine(const std::string& line);
  bool getVerbose() const { return verbose_; }
  void setVerbose(bool value) { verbose_ = value; }

 private:
  // Calls f once for every distinct object of the lists, in the fixed order of the time axis.
  template <typename F>
  void forEachObject(F&& f);

  template <typename T>
  void add(AssetList<T>& list, const std::shared_ptr<T>& object, StepCheck check);
  // An AC line between nodes of very different nominal voltages is stored as a transformer.
  void add(AssetList<AcLine>& list, const std::shared_ptr<AcLine>& line, StepCheck check);

  // The star-point nodes and the windings of a three-winding transformer, where present.
  void removeParts(const Transformer3W& transformer);

  // The objects and uuids of one list, so that add() checks a new object in constant time. It
  // stands for the list while the list's length, its first and last objects and the count of uuid
  // changes are those it saw; otherwise it is built again from the list.
  struct ListIndex {
    std::unordered_set<const void*> objects;
    std::unordered_map<std::string, const Device*> uuids;
    std::size_t size = 0;
    const void* front = nullptr;
    const void* back = nullptr;
    uint64_t uuid_changes = 0;
  };
  // One index per list, by the list's address; a copied or moved container starts without any.
  class ListIndices {
   public:
    ListIndices() = default;
    ListIndices(const ListIndices&) {}
    ListIndices& operator=(const ListIndices&) {
      by_list_.clear();
      return *this;
    }
    ListIndex& operator[](const void* list) { return by_list_[list]; }

   private:
    std::unordered_map<const void*, ListIndex> by_list_;
  };

  // The index of a list, built again when it no longer stands for the list.
  template <typename T>
  ListIndex& indexOf(const AssetList<T>& list);
  // Refuses an object that the list holds, or a uuid that an object of the list has.
  template <typename T, typename U>
  void requireNew(const AssetList<T>& list, const U& object);
  // Appends to the list and its index.
  template <typename T>
  void append(AssetList<T>& list, const std::shared_ptr<T>& object);

  // Calls f on each list of calculation branches, in branch order.
  template <typename F>
  void forEachBranchList(F&& f) const;

  TARVIK_ASSET_LISTS(TARVIK_DECLARE_ASSET_MEMBER)
  AssetList<Transformer3W> transformers_3w;
  AssetList<Transformer2WFull> transformer_3w_windings;  // three per transformer, in order
  ListIndices list_indices;
  std::vector<std::string> log_;
  bool verbose_ = false;
};

}  // namespace tarvik
