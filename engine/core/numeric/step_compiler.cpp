#include "numeric/step_compiler.h"

#include <cstring>
#include <type_traits>

#include "model/ac_dc_converter.h"
#include "model/ac_line.h"
#include "model/dc_line.h"
#include "model/hybrid_circuit.h"
#include "model/series_reactance.h"
#include "model/transformer_2w.h"
#include "model/transformer_2w_full.h"
#include "model/transformer_2w_phase_shifter.h"
#include "model/transformer_2w_voltage_regulator.h"
#include "model/upfc.h"

namespace tarvik {

namespace {

// Bit for bit: 0.0 and -0.0 are different values here, since either may reach a result.
template <typename T>
bool sameValue(const T& a, const T& b) {
  if constexpr (std::is_floating_point_v<T>) {
    return std::memcmp(&a, &b, sizeof(T)) == 0;
  } else {
    return a == b;
  }
}

template <typename T>
bool fixedOver(const Profile<T>& profile, const std::vector<uint64_t>& steps) {
  if (profile.isSparse()) {
    const SparseArray<T>& values = profile.getSparseArray();
    for (const auto& entry : values.getEntries())
      if (!sameValue(entry.second, values.getDefaultValue())) return false;
    return true;
  }
  const std::vector<T>& values = profile.getDenseArray();
  for (const uint64_t t : steps)
    if (t >= values.size() || !sameValue(values[t], values[steps.front()])) return false;
  return true;
}

// The profiles compileBranches reads of one device, whichever of them its class has.
template <typename Device>
bool branchFixedOver(const Device& d, const std::vector<uint64_t>& steps) {
  bool fixed = fixedOver(d.getCalcNodeFromProfile(), steps) && fixedOver(d.getCalcNodeToProfile(), steps) &&
               fixedOver(d.getActiveProfile(), steps) && fixedOver(d.getRatesProfile(), steps) &&
               fixedOver(d.getContingencyratesProfile(), steps) && fixedOver(d.getMonitorloadingProfile(), steps) &&
               fixedOver(d.getContingencyenabledProfile(), steps) && fixedOver(d.getOverloadCostProfile(), steps);
  const auto also = [&](const auto& profile) { fixed = fixed && fixedOver(profile, steps); };
  if constexpr (requires { d.getRProfile(); }) also(d.getRProfile());
  if constexpr (requires { d.getTapModuleProfile(); }) also(d.getTapModuleProfile());
  if constexpr (requires { d.getTapPhaseProfile(); }) also(d.getTapPhaseProfile());
  if constexpr (requires { d.getControlModeProfile(); }) also(d.getControlModeProfile());
  if constexpr (requires { d.getVmfsetProfile(); }) also(d.getVmfsetProfile());
  if constexpr (requires { d.getVfsetProfile(); }) also(d.getVfsetProfile());
  if constexpr (requires { d.getPfsetProfile(); }) also(d.getPfsetProfile());
  if constexpr (requires { d.getBeqProfile(); }) also(d.getBeqProfile());
  if constexpr (requires { d.getPdcSetProfile(); }) also(d.getPdcSetProfile());
  if constexpr (requires { d.getQacSetProfile(); }) also(d.getQacSetProfile());
  if constexpr (requires { d.getVdcSetProfile(); }) also(d.getVdcSetProfile());
  if constexpr (requires { d.getVacSetProfile(); }) also(d.getVacSetProfile());
  if constexpr (requires { d.getPtsetProfile(); }) also(d.getPtsetProfile());
  if constexpr (requires { d.getQtsetProfile(); }) also(d.getQtsetProfile());
  return fixed;
}

template <typename List>
bool familyFixedOver(const List& devices, const std::vector<uint64_t>& steps) {
  for (const auto& device : devices)
    if (!device || !branchFixedOver(*device, steps)) return false;
  return true;
}

}  // namespace

bool branchProfilesFixedOver(const HybridCircuit& circuit, const std::vector<uint64_t>& steps) {
  if (steps.empty()) return true;
  return familyFixedOver(circuit.getAcLines(), steps) && familyFixedOver(circuit.getDcLines(), steps) &&
         familyFixedOver(circuit.getTransformers2w(), steps) &&
         familyFixedOver(circuit.getTransformersVoltageRegulators(), steps) &&
         familyFixedOver(circuit.getTransformersPhaseShifters(), steps) &&
         familyFixedOver(circuit.getTransformers2wFull(), steps) &&
         familyFixedOver(circuit.getTransformer3WWindings(), steps) &&
         familyFixedOver(circuit.getSeriesReactances(), steps) &&
         familyFixedOver(circuit.getAcDcConverters(), steps) && familyFixedOver(circuit.getUpfc(), steps);
}

StepCompiler::StepCompiler(const HybridCircuit& circuit, const BusIndexMap& buses, const UuidIndexMap& areas,
                           const UuidIndexMap& zones, bool fixed_branches)
    : circuit_(circuit),
      buses_(buses),
      areas_(areas),
      zones_(zones),
      fixed_branches_(fixed_branches),
      nc_(0, 0, 0, 0, 0, 0, 0, circuit.getSbase()) {}

NumericCircuit& StepCompiler::compile(uint64_t t) {
  const bool keep = fixed_branches_ && branch_generation_ != 0;
  if (!keep) branch_generation_ = 0;  // no branch block until this one is complete
  recompileTimeStep(circuit_, t, buses_, areas_, zones_, nc_, keep);
  if (!keep) branch_generation_ = next_generation_++;
  return nc_;
}

}  // namespace tarvik
