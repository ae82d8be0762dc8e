/*
 * Builds a battery on top of the generator base and adds its storage values to the generator's
 * property list. Both construction paths end in the first constructor, which stores the values as
 * given.
 */
#include "model/battery.h"

#include <utility>

namespace tarvik {

// `args` is moved into the base and not read again; the battery's own members come from `storage`
// alone, so the order is harmless.
Battery::Battery(InjectionArgs args, const Generator::Values& unit, const Values& storage)
    : Generator(std::move(args), unit, SeriesImpedances::uniform(1e-20)),
      nominal_energy(storage.nominal_energy),
      soc_min(storage.soc_min),
      soc_max(storage.soc_max),
      charge_efficiency(storage.charge_efficiency),
      discharge_efficiency(storage.discharge_efficiency) {}

// Unlike a generator's, Q starts at 0.8 here.
Battery::Battery(uint64_t time_steps)
    : Battery(InjectionArgs{.time_steps = time_steps}, Generator::Values{.Q = 0.8}, Values{}) {}

// Each added row is built from a member's address, not its current value, and follows the
// generator's rows.
std::vector<PropertyDescriptor> Battery::getProperties() {
  auto list = Generator::getProperties();
  // The nominal energy's row carries a leading underscore, unlike the member and file key.
  list.emplace_back(&nominal_energy, "_nominal_energy", "_nominal_energy", "MWh",
                    "Nominal energy");
  list.emplace_back(&soc_min, "soc_min", "soc_min", "p.u.", "Minimum state of charge");
  list.emplace_back(&soc_max, "soc_max", "soc_max", "p.u.", "Maximum state of charge");
  list.emplace_back(&charge_efficiency, "charge_efficiency", "charge_efficiency", "p.u.",
                    "Charge efficiency");
  list.emplace_back(&discharge_efficiency, "discharge_efficiency", "discharge_efficiency", "p.u.",
                    "Discharge efficiency");
  return list;
}

}  // namespace tarvik
