#pragma once

namespace tarvik {

class NumericCircuit;

// What of a compiled step an optimal power flow reads beyond the active-power data that every
// one of them reads.
struct OpfInputUse {
  bool reactive_limits = false;    // units' Qmin and Qmax
  bool voltage_limits = false;     // buses' Vmin and Vmax
  bool contingency_rates = false;  // branches' contingency ratings
  bool unmonitored_branches = false;  // the ratings and overload costs of branches not monitored too
};

// The inputs of one compiled step as the AC optimal power flow reads them.
inline constexpr OpfInputUse kAcOpfInputs{
    .reactive_limits = true, .voltage_limits = true, .unmonitored_branches = true};

// Refuses, with std::invalid_argument naming the device and the value, what an optimal power flow
// cannot honour, before anything is solved; only elements in service are read:
//   generators and batteries: a cost (cost_0, cost_1, cost_2, start-up) that is not a finite
//     number, a negative cost_2 (a concave cost curve), an availability that is not a finite
//     number >= 0 and, for dispatchable units, a Pmin or Pmax that is not a finite number or
//     Pmin > Pmax; with reactive_limits, a Qmin or Qmax that is NaN, or Qmin > Qmax;
//   loads: a shedding price that is not a finite number >= 0;
//   monitored branches (all in service with unmonitored_branches): a rating, or an overload
//     cost, that is not a finite number >= 0 (the contingency rating too with contingency_rates);
//   HVDC links: a rating that is not a finite number >= 0;
//   buses, with voltage_limits: a Vmin or Vmax that is not a finite number, or Vmin > Vmax.
void checkOpfInputs(const NumericCircuit& nc, const OpfInputUse& use);

}  // namespace tarvik
