// The reactive-power limits per bus of the voltage-controlling equipment, per unit:
//   Qmax_bus = (Cg Qmax_g + Cb Qmax_b + Cf_hvdc Qmax_f + Ct_hvdc Qmax_t) / Sbase, Qmin_bus alike,
// over the elements in service; MVAr divided by the system base Sbase (MVA).
#include "numeric/q_limits.h"

#include "common/logger.h"
#include "numeric/generator_data.h"
#include "numeric/hvdc_data.h"

namespace tarvik {

QLimits compute_reactive_power_limits(const GeneratorData& generators, const BatteryData& batteries,
                                      const HvdcData& hvdc, double Sbase, Logger& log, bool verbose) {
  if (verbose) LogLine(log, "compute_reactive_power_limits() BEGIN");
  QLimits out;
  out.qmax_bus = generators.Qmax_bus();
  out.qmin_bus = generators.Qmin_bus();
  if (batteries.nelm > 0) {
    out.qmax_bus += batteries.Qmax_bus();
    out.qmin_bus += batteries.Qmin_bus();
    if (verbose)
      LogLine(log, "nbatt: ") << batteries.nelm << ", qmax_bus: " << out.qmax_bus.n_elem
                              << ", qmin_bus: " << out.qmin_bus.n_elem;
  } else if (verbose) {
    LogLine(log, "no battery(s) installed");
  }
  if (hvdc.nelm > 0) {
    out.qmax_bus += hvdc.Qmax_bus_f();
    out.qmin_bus += hvdc.Qmin_bus_f();
    out.qmax_bus += hvdc.Qmax_bus_t();
    out.qmin_bus += hvdc.Qmin_bus_t();
    if (verbose)
      LogLine(log, "nhvdc: ") << hvdc.nelm << ", qmax_bus: " << out.qmax_bus.n_elem
                              << ", qmin_bus: " << out.qmin_bus.n_elem;
  } else if (verbose) {
    LogLine(log, "no hdvc(s) installed");
  }
  if (verbose) LogLine(log, "END compute_reactive_power_limits()");
  out.qmax_bus /= Sbase;
  out.qmin_bus /= Sbase;
  return out;
}

}  // namespace tarvik
