/*
 * Builds a switched shunt whose increments and control flags start at zero for every step, so
 * getBAt returns B_init until an increment is set.
 */
#include "model/capacitor_bank.h"

#include <utility>

namespace tarvik {

CapacitorBank::CapacitorBank(InjectionArgs args, double B_init)
    : InjectionDevice(std::move(args), 0.0, 0.0, 0.0),
      B_init(B_init),
      admittance_increments(time_steps, 0.0),
      controlled(time_steps, 0) {}

CapacitorBank::CapacitorBank(uint64_t time_steps)
    : CapacitorBank(InjectionArgs{.time_steps = time_steps}, 0.0) {}

// Only scalars get a row; the blocks and both profiles are left out.
std::vector<PropertyDescriptor> CapacitorBank::getProperties() {
  auto list = InjectionDevice::getProperties();
  list.emplace_back(&B_init, "B_init", "B_init", "MVAr", "Typical susceptance power @V=1.0 p.u.");
  list.emplace_back(&v_low, "v_low", "v_low", "p.u.", "Minimum control voltage");
  list.emplace_back(&v_high, "v_high", "v_high", "p.u.", "Maximum control voltage");
  return list;
}

}  // namespace tarvik
