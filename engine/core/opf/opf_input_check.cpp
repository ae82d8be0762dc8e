/*
 * Walks the compiled circuit and throws std::invalid_argument at the first value that is not
 * finite, is negative where that is not allowed, or is a lower limit above its upper one. Elements
 * out of service are skipped, so their data may hold anything. The flags in OpfInputUse extend the
 * checks to reactive limits, unmonitored branches, contingency rates and bus voltage limits.
 */
#include "opf/opf_input_check.h"

#include <cmath>
#include <sstream>
#include <stdexcept>
#include <string>

#include "numeric/numeric_circuit.h"

namespace tarvik {

namespace {

[[noreturn]] void refuse(const char* kind, const std::string& name, const std::string& what) {
  throw std::invalid_argument(std::string(kind) + " " + name + ": " + what);
}

// Streams print six significant digits by default, so limits of 100.00001 and 100 both read "100"
// in a message although they compare as different.
std::string show(double value) {
  std::ostringstream text;
  text << value;
  return text.str();
}

void requireFinite(const char* kind, const std::string& name, const char* property, double value) {
  if (!std::isfinite(value)) refuse(kind, name, std::string(property) + " is not a finite number (" + show(value) + ")");
}

void requireFiniteNonNegative(const char* kind, const std::string& name, const char* property, double value) {
  // Finiteness comes first because NaN < 0.0 is false: the sign test alone would let NaN through.
  // Zero is accepted.
  requireFinite(kind, name, property, value);
  if (value < 0.0) refuse(kind, name, std::string(property) + " is negative (" + show(value) + ")");
}

void requireOrdered(const char* kind, const std::string& name, const char* low_name, double low,
                    const char* high_name, double high) {
  // An infinite limit is refused too, not read as "no limit". Equal limits pass, so Pmin = Pmax =
  // 50 is valid and fixes the output.
  requireFinite(kind, name, low_name, low);
  requireFinite(kind, name, high_name, high);
  if (low > high) {
    refuse(kind, name,
           std::string(low_name) + " (" + show(low) + ") is above " + high_name + " (" + show(high) + ")");
  }
}

void checkUnits(const char* kind, const GeneratorData& units, const OpfInputUse& use) {
  for (arma::uword i = 0; i < units.nelm; ++i) {
    if (units.active[i] == 0) continue;
    const std::string& name = units.names[i];
    requireFinite(kind, name, "cost_0", units.cost_c[i]);
    requireFinite(kind, name, "cost_1", units.cost_b[i]);
    requireFinite(kind, name, "cost_2", units.cost_a[i]);
    // A piecewise-linear model needs chord slopes that do not fall. With cost_2 = -1 and segments
    // 0-10 and 10-20 MW the slopes are -10 and -30, so a minimiser would fill the second segment
    // before the first. Zero passes as a linear cost.
    if (units.cost_a[i] < 0.0) {
      refuse(kind, name, "cost_2 is negative (" + show(units.cost_a[i]) + "): the cost curve is not convex");
    }
    requireFinite(kind, name, "startup cost", units.startup_cost[i]);
    requireFiniteNonNegative(kind, name, "availability", units.availability[i]);
    // Pmin and Pmax of a non-dispatchable unit are not looked at, so they may be unordered or NaN.
    if (units.dispatchable[i] != 0) requireOrdered(kind, name, "Pmin", units.Pmin[i], "Pmax", units.Pmax[i]);
    if (use.reactive_limits) requireOrdered(kind, name, "Qmin", units.Qmin[i], "Qmax", units.Qmax[i]);
  }
}

}  // namespace

void checkOpfInputs(const NumericCircuit& nc, const OpfInputUse& use) {
  checkUnits("Generator", nc.generator_data, use);
  checkUnits("Battery", nc.battery_data, use);

  const LoadData& loads = nc.load_data;
  for (arma::uword l = 0; l < loads.nelm; ++l) {
    // A negative price would reward shedding load in a minimised cost.
    if (loads.active[l] != 0) requireFiniteNonNegative("Load", loads.names[l], "shedding price (cost_1)", loads.cost[l]);
  }

  const BranchData& branches = nc.branch_data;
  for (arma::uword k = 0; k < branches.nelm; ++k) {
    // An unmonitored branch may carry unusable ratings unless the caller asks for those branches
    // as well.
    if (branches.active[k] == 0 || (branches.monitored[k] == 0 && !use.unmonitored_branches)) continue;
    const std::string& name = branches.names[k];
    requireFiniteNonNegative("Branch", name, "rate", branches.rates[k]);
    requireFiniteNonNegative("Branch", name, "overload cost", branches.overload_cost[k]);
    if (use.contingency_rates) requireFiniteNonNegative("Branch", name, "contingency rate", branches.contingency_rates[k]);
  }

  const HvdcData& links = nc.hvdc_data;
  for (arma::uword h = 0; h < links.nelm; ++h) {
    if (links.active[h] != 0) requireFiniteNonNegative("HVDC line", links.names[h], "rate", links.rates[h]);
  }

  if (use.voltage_limits) {
    const BusData& buses = nc.bus_data;
    for (arma::uword b = 0; b < buses.nelm; ++b) {
      if (buses.active[b] != 0) requireOrdered("Bus", buses.names[b], "Vmin", buses.vm_min[b], "Vmax", buses.vm_max[b]);
    }
  }
}

}  // namespace tarvik
