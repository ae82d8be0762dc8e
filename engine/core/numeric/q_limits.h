#pragma once

#include <armadillo>

namespace tarvik {

class Logger;
struct BatteryData;
struct GeneratorData;
struct HvdcData;

// Reactive-power limits of the voltage-controlling equipment, summed per bus, per unit.
struct QLimits {
  arma::vec qmax_bus;
  arma::vec qmin_bus;
};

// The limits of the active generators, batteries and HVDC link ends at each bus, divided by Sbase.
// With verbose, the steps are traced in the log.
QLimits compute_reactive_power_limits(const GeneratorData& generators, const BatteryData& batteries,
                                      const HvdcData& hvdc, double Sbase, Logger& log, bool verbose);

}  // namespace tarvik
