/*
 * The container keeps the grid's objects in ordered lists and guards how they enter, leave and
 * move along the time axis. Uniform adds run the same path: refuse an empty pointer, check time
 * steps where the list asks for it, look for the object and its uuid through the list's index,
 * then append to list and index together. AC lines and three-winding transformers have paths of
 * their own, because one may be stored as another kind and the other brings parts along. Names,
 * counts and position maps are computed from the lists on each call, so a deletion shifts the
 * positions that follow it. Resampling checks the steps of the objects before changing the first
 * one.
 */
#include "model/assets.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <unordered_set>
#include <utility>

#include "common/console.h"
#include "model/ac_dc_converter.h"
#include "model/ac_line.h"
#include "model/area.h"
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

namespace tarvik {

namespace {

// A line whose end voltages differ by more than this share of the higher one is a transformer.
constexpr double kLineVoltageTolerance = 0.1;

// %g keeps six significant digits and drops trailing zeros, so 110.0 becomes "110" and 10.5 stays
// "10.5" in the log line.
std::string shortNumber(double value) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%g", value);
  return buffer;
}

// Runs before anything dereferences the pointer; the add paths rely on it because the later checks
// take references.
template <typename T>
void requireObject(const std::shared_ptr<T>& object) {
  if (!object) throw std::invalid_argument("an empty object cannot be added to the grid");
}

void refuseHeldObject(const Device& object) {
  throw std::invalid_argument("'" + object.getName() + "' (" + object.getUuid() +
                              ") is already in the grid");
}

void refuseHeldUuid(const Device& object, const Device& held) {
  throw std::invalid_argument("'" + object.getName() + "' has the uuid " + object.getUuid() +
                              " of '" + held.getName() + "', already in the grid");
}

// Compares pointers, not uuids, so another object with the same uuid is not removed. An empty
// pointer returns false, which lets callers pass optional parts directly. The list's index is left
// alone: the changed length makes indexOf build it again at the next add.
template <typename T>
bool removeFirst(AssetList<T>& list, const std::shared_ptr<T>& object) {
  if (!object) return false;
  auto it = std::find(list.begin(), list.end(), object);
  if (it == list.end()) return false;
  list.erase(it);
  return true;
}

// Takes a signed position so that the negative values a DeleteAt can receive are caught before the
// cast to unsigned. With three elements, 0 to 2 pass while -1 and 3 throw.
template <typename T>
void requirePosition(const AssetList<T>& list, int64_t i) {
  if (i < 0 || static_cast<uint64_t>(i) >= list.size())
    throw std::out_of_range("position " + std::to_string(i) + " is outside a list of " +
                            std::to_string(list.size()) + " elements");
}

template <typename T>
const std::shared_ptr<T>& elementAt(const AssetList<T>& list, uint64_t i) {
  // The value -1 lies outside a list of any length, so requirePosition is certain to throw and the
  // access below is reached only with a valid index.
  if (i >= list.size()) requirePosition(list, -1);
  return list[i];
}

// Dereferences without a test, so the lists must hold no empty pointers.
template <typename T>
void appendNames(std::vector<std::string>& names, const AssetList<T>& list) {
  for (const auto& object : list) names.push_back(object->getName());
}

// The names of the lists' objects, list after list.
template <typename... T>
std::vector<std::string> namesOf(const AssetList<T>&... lists) {
  std::vector<std::string> names;
  // The fold adds up the sizes first, so the names of several lists are gathered without
  // reallocating.
  names.reserve((lists.size() + ...));
  (appendNames(names, lists), ...);
  return names;
}

// The time axis of one object: its own operation where it has profiles, else only its count.
template <typename T>
void resizeObject(T& object, uint64_t n) {
  if constexpr (requires { object.resize(n); })
    object.resize(n);
  else
    object.setTimeSteps(n);
}

// An object with its own resample picks the given steps from its profiles; one without profiles
// only takes the new count, so indices 4 and 7 leave it with 2 time steps.
template <typename T>
void resampleObject(T& object, const arma::uvec& indices) {
  if constexpr (requires { object.resample(indices); })
    object.resample(indices);
  else
    object.setTimeSteps(indices.n_elem);
}

// Position of each key, the first occurrence winning.
template <typename T, typename KeyOf>
auto positionMap(const AssetList<T>& list, KeyOf key_of) {
  // The key type is taken from an unevaluated call, so list.front() is never executed and an empty
  // list gives an empty map. The decay turns a key returned by reference into a stored value.
  std::map<std::decay_t<decltype(key_of(list.front()))>, uint64_t> positions;
  // emplace ignores a key already present, yet i still advances, so the positions stay those of
  // the list: uuids a, a, b give a 0 and b 2.
  for (uint64_t i = 0; i < list.size(); ++i) positions.emplace(key_of(list[i]), i);
  return positions;
}

void printNotFound(const GridChange& change) {
  ConsoleText() << "Change " << change.uuid << " could not be applied because it was not found.\n";
}

}  // namespace

Assets::Assets(std::string uuid, std::string name, uint64_t time_steps)
    : Device(std::move(uuid), "", std::move(name), time_steps) {}

// Gives the index that the duplicate checks use, rebuilding it only when the list has changed
// since. A run of adds therefore costs one build, not a scan of the list per object. The reference
// stays usable when other lists are indexed, since unordered_map does not move its elements.
template <typename T>
Assets::ListIndex& Assets::indexOf(const AssetList<T>& list) {
  ListIndex& index = list_indices[&list];
  const uint64_t changes = Device::heldUuidChanges();
  // The non-const accessors let callers edit a list without passing through add, so the index is
  // tested against the list on each use. Going from 5 to 4 objects changes the size, replacing the
  // last object changes back, and a counted uuid change raises the counter. The empty test comes
  // first because front() and back() need an element.
  const bool current = index.size == list.size() && index.uuid_changes == changes &&
                       (list.empty() || (index.front == list.front().get() &&
                                         index.back == list.back().get()));
  if (current) return index;
  index.objects.clear();
  index.uuids.clear();
  index.objects.reserve(list.size());
  index.uuids.reserve(list.size());
  for (const auto& held : list) {
    held->setHeld();
    index.objects.insert(held.get());
    index.uuids.emplace(held->getUuid(), held.get());  // the first of a repeated uuid
  }
  index.size = list.size();
  index.front = list.empty() ? nullptr : list.front().get();
  index.back = list.empty() ? nullptr : list.back().get();
  index.uuid_changes = changes;
  return index;
}

// An object stands in a list once, and no two objects of a list share a uuid (a node twice would
// be a phantom bus, a line twice half its impedance).
template <typename T, typename U>
void Assets::requireNew(const AssetList<T>& list, const U& object) {
  // The object test goes first so that adding the same object again is reported as such; its own
  // uuid would match as well and give the other message.
  const ListIndex& index = indexOf(list);
  if (index.objects.count(&object) != 0) refuseHeldObject(object);
  const auto found = index.uuids.find(object.getUuid());
  if (found != index.uuids.end()) refuseHeldUuid(object, *found->second);
}

// Does no checking, so callers run requireNew first. The index is fetched before the push, while
// it can still be matched with the list, and is then updated with the new size and ends. Without
// that update the next add would rebuild it.
template <typename T>
void Assets::append(AssetList<T>& list, const std::shared_ptr<T>& object) {
  ListIndex& index = indexOf(list);
  list.push_back(object);
  object->setHeld();
  index.objects.insert(object.get());
  index.uuids.emplace(object->getUuid(), object.get());
  index.size = list.size();
  index.front = list.front().get();
  index.back = object.get();
}

// One definition of add, delete and delete-at serves each uniform list. The call to add picks its
// overload by element type: AcLine reaches the non-template version and the other kinds the
// template. DeleteAt checks the position before the iterator arithmetic, so a bad one throws with
// the list untouched.
#define TARVIK_DEFINE_ASSET_LIST(T, member, Get, Add, Delete, DeleteAt, Number, check)          \
  void Assets::Add(const std::shared_ptr<T>& object) { add(member, object, check); }             \
  bool Assets::Delete(const std::shared_ptr<T>& object) { return removeFirst(member, object); }  \
  void Assets::DeleteAt(int32_t i) {                                                             \
    requirePosition(member, i);                                                                  \
    member.erase(member.begin() + i);                                                            \
  }

TARVIK_ASSET_LISTS(TARVIK_DEFINE_ASSET_LIST)

#undef TARVIK_DEFINE_ASSET_LIST

template <typename T>
void Assets::add(AssetList<T>& list, const std::shared_ptr<T>& object, StepCheck check) {
  // The three checks throw before append is reached, which is what leaves the list unchanged on a
  // refusal.
  requireObject(object);
  if (check == StepCheck::OnAdd) checkTimeSteps(*object);
  requireNew(list, *object);
  append(list, object);
}

// A line ends up in exactly one of two lists. It is checked against the AC lines first even when
// it will be stored as a transformer, so a uuid already used by an AC line is refused either way.
void Assets::add(AssetList<AcLine>& list, const std::shared_ptr<AcLine>& line, StepCheck check) {
  requireObject(line);
  if (check == StepCheck::OnAdd) checkTimeSteps(*line);
  requireNew(list, *line);
  // The per-unit pi flag is tested first and keeps the line a line at any voltages. Otherwise the
  // tolerance is a share of the higher voltage: 110 and 100 kV differ by 9.1 % and stay a line,
  // 110 and 98 kV differ by 10.9 % and become a transformer.
  if (!line->getPerUnitPi() && line->needsTransformer(kLineVoltageTolerance)) {
    // The transformer takes over the line's uuid, so that uuid must be free among the two-winding
    // transformers too. The check precedes the conversion, and a refusal leaves both lists and the
    // log as they were.
    requireNew(transformers_2w, *line);
    // The list holds a new object; the caller's line is not in the container, and deleteAcLine
    // with it returns false.
    append(transformers_2w, line->toTransformer2W());
    addLogLine("Line " + line->getName() + " (" + line->getUuid() +
               ") is stored as a transformer: the nominal voltages of its nodes, " +
               shortNumber(line->getCalcNodeFromAt(0)->getNominalVoltage()) + " and " +
               shortNumber(line->getCalcNodeToAt(0)->getNominalVoltage()) + " kV, differ by more than " +
               shortNumber(100.0 * kLineVoltageTolerance) + " %");
    return;
  }
  // Step 0 is read below, so the line needs at least one time step and must be ready there. This
  // only decides on a warning; the line is appended in either case.
  if (!line->getPerUnitPi() && line->getTimeSteps() > 0 && line->isBusBranchReadyAt(0)) {
    const double vf = line->getCalcNodeFromAt(0)->getNominalVoltage();
    const double vt = line->getCalcNodeToAt(0)->getNominalVoltage();
    // No ratio can be taken against a node without a nominal voltage, so no winding voltages.
    if (vf != vt && std::min(vf, vt) <= 0.0)
      ConsoleText() << "Warning: Line " << line->getName() << " (" << line->getUuid()
                << ") joins a node without a positive nominal voltage; it is kept as a line.\n";
  }
  append(list, line);
}

void Assets::addLogLine(const std::string& line) {
  // The line is kept whatever the verbose setting, which governs only the printing.
  log_.push_back(line);
  if (verbose_) ConsoleText() << line << "\n";
}

const std::shared_ptr<BusBar>& Assets::getBusBar(uint64_t i) const {
  return elementAt(bus_bars, i);
}

const std::shared_ptr<ConnectivityNode>& Assets::getConnectivityNode(uint64_t i) const {
  return elementAt(connectivity_nodes, i);
}

const std::shared_ptr<Generator>& Assets::getGenerator(uint64_t i) const {
  return elementAt(generators, i);
}

const std::shared_ptr<Load>& Assets::getLoad(uint64_t i) const { return elementAt(loads, i); }

// Adds a batch as a whole or not at all: accepted nodes are collected first and appended once the
// last one has passed. For an empty list, A, A, B appends A and B, while A, B, A throws and
// appends nothing. Time steps are not checked here.
void Assets::addCalculationNodes(const std::vector<std::shared_ptr<CalculationNode>>& nodes) {
  // A node repeated right after itself is dropped; any other repeat is refused before anything
  // is appended.
  std::vector<std::shared_ptr<CalculationNode>> accepted;
  // requireNew sees only the nodes already listed, so these two sets catch repeats within the
  // batch itself.
  std::unordered_set<const void*> objects;
  std::unordered_map<std::string, const Device*> uuids;
  // Starting from the last listed node extends the dropping of adjacent repeats across the seam: a
  // list ending in A that is given A, B gains only B.
  const CalculationNode* previous = calculation_nodes.empty() ? nullptr : calculation_nodes.back().get();
  for (const auto& node : nodes) {
    requireObject(node);
    if (node.get() == previous) continue;
    requireNew(calculation_nodes, *node);
    if (!objects.insert(node.get()).second) refuseHeldObject(*node);
    const auto [held, added] = uuids.emplace(node->getUuid(), node.get());
    if (!added) refuseHeldUuid(*node, *held->second);
    accepted.push_back(node);
    previous = node.get();
  }
  for (const auto& node : accepted) append(calculation_nodes, node);
}

void Assets::addTransformers3w(const std::shared_ptr<Transformer3W>& transformer,
                               bool add_central_node) {
  requireObject(transformer);
  checkTimeSteps(*transformer);
  const auto& node = transformer->getCentralNode();
  const auto& cn = transformer->getCentralNodeCn();
  // Without this flag the star-point nodes are neither required nor checked nor appended; the
  // windings are handled regardless.
  if (add_central_node) {
    if (!node || !cn)
      throw std::invalid_argument("three-winding transformer '" + transformer->getName() +
                                  "' has no star point to add");
    checkTimeSteps(*node);
    checkTimeSteps(*cn);
  }
  requireNew(transformers_3w, *transformer);
  if (add_central_node) {
    requireNew(calculation_nodes, *node);
    requireNew(connectivity_nodes, *cn);
  }
  // The windings are validated and collected before the first append, because a failure at the
  // third one must not leave the transformer or its nodes listed. requireWinding counts from 1 and
  // the array from 0, hence k - 1.
  std::vector<std::shared_ptr<Transformer2WFull>> windings;
  for (int k = 1; k <= 3; ++k) {
    checkTimeSteps(transformer->requireWinding(k));
    requireNew(transformer_3w_windings, transformer->requireWinding(k));
    windings.push_back(transformer->getWindings()[k - 1]);
  }
  // From here on the input is no longer validated; the appends rely on the checks above.
  append(transformers_3w, transformer);
  if (add_central_node) {
    append(calculation_nodes, node);
    append(connectivity_nodes, cn);
  }
  for (const auto& winding : windings) append(transformer_3w_windings, winding);
}

void Assets::reorderTransformers3w(const std::vector<std::shared_ptr<Transformer3W>>& order) {
  // Sorted copies of the pointers are compared, so order is ignored but repeats count: for listed
  // A, B the order B, A is accepted, while A, A or A alone is refused.
  std::vector<std::shared_ptr<Transformer3W>> current(transformers_3w.begin(), transformers_3w.end());
  std::vector<std::shared_ptr<Transformer3W>> given = order;
  std::sort(current.begin(), current.end());
  std::sort(given.begin(), given.end());
  if (current != given)
    throw std::invalid_argument("the new order must hold exactly the listed three-winding transformers");
  // The new windings list is built aside from the transformers in their new order, and both lists
  // are replaced only after that. A winding that belongs to no listed transformer drops out.
  AssetList<Transformer2WFull> windings;
  for (const auto& transformer : order)
    for (const auto& winding : transformer->getWindings())
      if (winding) windings.push_back(winding);
  transformers_3w.assign(order.begin(), order.end());
  transformer_3w_windings = std::move(windings);
}

void Assets::deleteTransformers3w(const std::shared_ptr<Transformer3W>& transformer) {
  if (!transformer) return;
  // The parts go even when the transformer itself is not listed, since each removal looks only at
  // its own list.
  removeParts(*transformer);
  removeFirst(transformers_3w, transformer);
}

void Assets::deleteTransformers3wAt(int32_t i) {
  requirePosition(transformers_3w, i);
  // The parts must be removed first: the erase may release the last reference to the transformer
  // through which they are found.
  removeParts(*transformers_3w[i]);
  transformers_3w.erase(transformers_3w.begin() + i);
}

// Missing parts are empty pointers, and nodes that were never added are not found; removeFirst
// returns false for both, so no test is needed here.
void Assets::removeParts(const Transformer3W& transformer) {
  removeFirst(calculation_nodes, transformer.getCentralNode());
  removeFirst(connectivity_nodes, transformer.getCentralNodeCn());
  for (const auto& winding : transformer.getWindings()) removeFirst(transformer_3w_windings, winding);
}

// The one place that fixes the branch order. Names, count, branch devices and the index map all
// run through it and so agree with each other; a list added or moved here shifts the positions in
// all of them. HVDC lines are not among these lists.
template <typename F>
void Assets::forEachBranchList(F&& f) const {
  f(ac_lines);
  f(dc_lines);
  f(transformers_2w);
  f(transformers_voltage_regulators);
  f(transformers_phase_shifters);
  f(transformers_2w_full);
  f(transformer_3w_windings);
  f(series_reactances);
  f(ac_dc_converters);
  f(upfc);
}

std::vector<std::string> Assets::getCalculationNodeNames() const {
  return namesOf(calculation_nodes);
}

std::vector<std::string> Assets::getCalculationBranchNames() const {
  std::vector<std::string> names;
  names.reserve(getCalculationBranchNumber());
  forEachBranchList([&](const auto& list) { appendNames(names, list); });
  return names;
}

uint64_t Assets::getCalculationBranchNumber() const {
  uint64_t count = 0;
  forEachBranchList([&](const auto& list) { count += list.size(); });
  return count;
}

std::vector<std::string> Assets::getCalculationLoadNames() const {
  return namesOf(loads, external_grids, power_electronics_injections);
}

// Must sum the same three lists that getCalculationLoadNames walks, or the count and the names
// would disagree.
uint64_t Assets::getCalculationLoadNumber() const {
  return loads.size() + external_grids.size() + power_electronics_injections.size();
}

std::vector<std::string> Assets::getHvdcLineNames() const {
  return namesOf(hvdc_lines);
}

std::vector<std::string> Assets::getGeneratorNames() const {
  return namesOf(generators);
}

std::vector<std::string> Assets::getBatteryNames() const {
  return namesOf(batteries);
}

std::map<std::string, uint64_t> Assets::getBusMap() const {
  return positionMap(bus_bars, [](const auto& bar) { return bar->getUuid(); });
}

std::map<std::string, uint64_t> Assets::getCnMap() const {
  return positionMap(connectivity_nodes, [](const auto& node) { return node->getUuid(); });
}

// The key is the pointer itself, so two nodes with equal uuids keep separate entries. Iteration
// follows the pointer order, not the list order; the mapped value gives the position.
std::map<std::shared_ptr<CalculationNode>, uint64_t> Assets::getCalculationNodeIndexMap() const {
  return positionMap(calculation_nodes, [](const auto& node) { return node; });
}

std::map<std::string, std::shared_ptr<Generator>> Assets::getGeneratorMap() const {
  std::map<std::string, std::shared_ptr<Generator>> map;
  for (const auto& generator : generators) map.emplace(generator->getUuid(), generator);
  return map;
}

std::vector<std::shared_ptr<BranchDevice>> Assets::getBranchDevices() const {
  std::vector<std::shared_ptr<BranchDevice>> branches;
  branches.reserve(getCalculationBranchNumber());
  // The insert converts each pointer to the shared base type, so the result shares ownership of
  // the branches with the lists.
  forEachBranchList(
      [&](const auto& list) { branches.insert(branches.end(), list.begin(), list.end()); });
  return branches;
}

std::map<std::string, uint64_t> Assets::getBranchIndexMap() const {
  std::map<std::string, uint64_t> positions;
  // The counter runs on across the lists: with two AC lines and one DC line, the first two-winding
  // transformer gets position 3. It also advances for a repeated uuid, which keeps it in step with
  // getBranchDevices.
  uint64_t i = 0;
  forEachBranchList([&](const auto& list) {
    for (const auto& branch : list) positions.emplace(branch->getUuid(), i++);
  });
  return positions;
}

std::map<std::string, std::vector<std::shared_ptr<Contingency>>> Assets::getContingenciesByGroup()
    const {
  std::map<std::string, std::vector<std::shared_ptr<Contingency>>> groups;
  for (const auto& contingency : contingencies)
    if (const auto& group = contingency->getGroup()) groups[group->getUuid()].push_back(contingency);
  return groups;
}

bool Assets::applyChange(const GridChange& change) {
  bool applied = false;
  // Stops at the first device that takes the change. Once applied is set, the remaining offers
  // return at their first device, so a change reaches one device at most and the order of the
  // calls below decides which.
  const auto offer = [&](const auto& list) {
    for (const auto& device : list) {
      if (applied) return;
      applied = device->applyChange(change);
    }
  };
  offer(ac_lines);
  offer(dc_lines);
  offer(hvdc_lines);
  offer(circuit_breakers);
  offer(transformers_2w);
  offer(transformers_2w_full);
  offer(transformers_phase_shifters);
  offer(transformers_voltage_regulators);
  offer(transformers_3w);
  offer(series_reactances);
  offer(ac_dc_converters);
  offer(upfc);
  if (!applied) printNotFound(change);
  return applied;
}

void Assets::applyChangeGroup(const GridChangeGroup& group) {
  // The result is ignored on purpose of continuing: a change nobody takes prints its own line and
  // the loop goes on.
  for (const auto& change : group.getChanges()) applyChange(*change);
}

template <typename F>
void Assets::forEachObject(F&& f) {
  // An object standing twice (in one list or in two) is visited once: resampling it twice would
  // pick steps from already resampled profiles.
  std::unordered_set<const Device*> seen;
  // The windings are reached through their transformers only.
  for (const auto& transformer : transformers_3w)
    for (const auto& winding : transformer->getWindings()) seen.insert(winding.get());
  // insert reports whether the pointer is new, and f runs only then. The windings were entered
  // beforehand, so one that also stands in a list below is skipped and left to its transformer.
  // The element type is preserved, which lets f choose the operation for each kind.
  const auto visit = [&](auto& list) {
    for (auto& object : list)
      if (seen.insert(object.get()).second) f(*object);
  };
  visit(calculation_nodes);
  visit(generators);
  visit(batteries);
  visit(loads);
  visit(external_grids);
  visit(power_electronics_injections);
  visit(capacitors);
  visit(capacitor_banks);
  visit(ac_lines);
  visit(dc_lines);
  visit(hvdc_lines);
  visit(ac_dc_converters);
  visit(series_reactances);
  visit(transformers_2w);
  visit(transformers_2w_full);
  visit(transformers_phase_shifters);
  visit(transformers_voltage_regulators);
  visit(transformers_3w);
  visit(upfc);
  // The records and the node-breaker objects follow, so that a resized model stays consistent
  // when it is saved and opened again.
  visit(circuit_breakers);
  visit(bus_bars);
  visit(connectivity_nodes);
  visit(substations);
  visit(voltage_levels);
  visit(areas);
  visit(zones);
  visit(municipalities);
  visit(regions);
  visit(communities);
  visit(countries);
  visit(device_technologies);
  visit(contingency_groups);
  visit(contingencies);
  visit(investment_groups);
  visit(investments);
}

// Works in two passes, checking first and changing second, because a failure halfway would leave
// objects with different time axes.
void Assets::resample(const arma::uvec& indices) {
  // An empty selection has no maximum and no index to check; it goes straight on and sets the time
  // steps to 0.
  if (!indices.is_empty()) {
    // Checking the largest index covers the others, as they are unsigned. For indices 0, 2 and 5,
    // an object with 5 time steps is refused and one with 6 passes; afterwards each has 3.
    const arma::uword last = indices.max();
    const auto check = [last](const Device& object) {
      if (last >= object.getTimeSteps())
        throw std::out_of_range("time index " + std::to_string(last) + " is beyond the " +
                                std::to_string(object.getTimeSteps()) + " time steps of '" +
                                object.getName() + "'");
    };
    check(*this);
    // forEachObject does not visit the windings, so they are checked here through their
    // transformer, before any profile is touched.
    forEachObject([&](const auto& object) {
      check(object);
      if constexpr (std::is_same_v<std::decay_t<decltype(object)>, Transformer3W>)
        for (const auto& winding : object.getWindings())
          if (winding) check(*winding);
    });
  }
  setTimeSteps(indices.n_elem);
  forEachObject([&](auto& object) { resampleObject(object, indices); });
}

void Assets::forEachHeldObject(const std::function<void(const Device&)>& f) const {
// Unlike forEachObject, this walk keeps no record of what it has seen and passes over empty
// pointers. The two lists outside the macro table have to be walked separately below.
#define TARVIK_VISIT_LIST(T, member, ...) \
  for (const auto& object : member)       \
    if (object) f(*object);
  TARVIK_ASSET_LISTS(TARVIK_VISIT_LIST)
#undef TARVIK_VISIT_LIST
  for (const auto& object : transformers_3w)
    if (object) f(*object);
  for (const auto& object : transformer_3w_windings)
    if (object) f(*object);
}

// Sets the container's own count, then each distinct object's. No index is involved, so there is
// no checking pass as in resample.
void Assets::resize(uint64_t n) {
  setTimeSteps(n);
  forEachObject([n](auto& object) { resizeObject(object, n); });
}

}  // namespace tarvik
