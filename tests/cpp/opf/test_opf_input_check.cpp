/*
 * Checks the gate that looks at a compiled circuit before an optimisation and throws on values no
 * dispatch can honour. One test spoils a single value per case and compares the start of the
 * message, which has to name the device, the quantity and the value. The other puts bad values
 * where the optimisation does not read them and expects silence, then turns on the uses one at a
 * time until each bad value is noticed. The OpfInputUse flags decide which optional data are read;
 * prices and active power limits of units in use are checked without a flag.
 */
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <stdexcept>
#include <string>

#include "../numeric/model_fixtures.h"
#include "numeric/numeric_circuit.h"
#include "opf/opf_input_check.h"
#include "run/compilation_maps.h"

namespace tarvik {
namespace {

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

NumericCircuit ieee14Step() {
  const HybridCircuit grid = testing::ieee14Model();
  const NumericCircuit nc = CompilationMaps(grid).compile(grid, 0);
  return nc;
}

struct Refused {
  const char* what;  // device and value, as the message must name them
  std::function<void(NumericCircuit&)> change;
  // Left empty, this asks for no optional data, so such a case must be refused by the checks that
  // apply to any optimisation. Cases on reactive, voltage or contingency limits have to set it, or
  // nothing would be thrown.
  OpfInputUse use{};
};

TEST(OpfInputCheck, RefusesWhatNoDispatchCanHonourNamingTheDeviceAndTheValue) {
  const NumericCircuit reference = ieee14Step();
  // The unchanged circuit must pass with the AC inputs, so a later refusal comes from the one
  // change of its case.
  EXPECT_NO_THROW(checkOpfInputs(reference, kAcOpfInputs));
  ASSERT_GT(reference.branch_data.nelm, 1u);
  // The messages use the names of the input data, not those of the arrays: cost_b is reported as
  // cost_1, cost_c as cost_0 and cost_a as cost_2.
  const std::vector<Refused> cases = {
      {"Generator g1: cost_1 is not a finite number (nan)", [](NumericCircuit& nc) { nc.generator_data.cost_b[1] = kNan; }},
      {"Generator g1: cost_0 is not a finite number (inf)", [](NumericCircuit& nc) { nc.generator_data.cost_c[1] = kInf; }},
      {"Generator g1: cost_2 is negative (-0.1)", [](NumericCircuit& nc) { nc.generator_data.cost_a[1] = -0.1; }},
      {"Generator g1: Pmax is not a finite number (nan)", [](NumericCircuit& nc) { nc.generator_data.Pmax[1] = kNan; }},
      {"Generator g1: Pmin (50) is above Pmax (40)",
       [](NumericCircuit& nc) { nc.generator_data.Pmin[1] = 50; nc.generator_data.Pmax[1] = 40; }},
      {"Generator g1: availability is negative (-1)", [](NumericCircuit& nc) { nc.generator_data.availability[1] = -1; }},
      {"Generator g1: Qmin (20) is above Qmax (10)",
       [](NumericCircuit& nc) { nc.generator_data.Qmin[1] = 20; nc.generator_data.Qmax[1] = 10; }, kAcOpfInputs},
      {"Generator g1: Qmax is not a finite number (nan)", [](NumericCircuit& nc) { nc.generator_data.Qmax[1] = kNan; },
       kAcOpfInputs},
      {"Load l2: shedding price (cost_1) is not a finite number (nan)", [](NumericCircuit& nc) { nc.load_data.cost[2] = kNan; }},
      {"Load l2: shedding price (cost_1) is negative (-5)", [](NumericCircuit& nc) { nc.load_data.cost[2] = -5; }},
      {"Branch br1: rate is negative (-10)", [](NumericCircuit& nc) { nc.branch_data.rates[1] = -10; }},
      {"Branch br1: rate is not a finite number (nan)", [](NumericCircuit& nc) { nc.branch_data.rates[1] = kNan; }},
      {"Branch br1: overload cost is negative (-1)", [](NumericCircuit& nc) { nc.branch_data.overload_cost[1] = -1; }},
      {"Branch br1: contingency rate is not a finite number (nan)",
       [](NumericCircuit& nc) { nc.branch_data.contingency_rates[1] = kNan; }, OpfInputUse{.contingency_rates = true}},
      {"Bus bus3: Vmin (1.1) is above Vmax (0.9)",
       [](NumericCircuit& nc) { nc.bus_data.vm_min[3] = 1.1; nc.bus_data.vm_max[3] = 0.9; }, kAcOpfInputs},
  };
  for (const Refused& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case works on its own copy; otherwise the faults would pile up and an earlier one could
    // be reported in place of the expected one.
    NumericCircuit nc = reference;
    // Fixed names make the expected texts independent of the names in the fixture. They are set
    // before the change so that the message can use them.
    nc.generator_data.names[1] = "g1";
    nc.load_data.names[2] = "l2";
    nc.branch_data.names[1] = "br1";
    c.change(nc);
    try {
      checkOpfInputs(nc, c.use);
      ADD_FAILURE() << "accepted";
    } catch (const std::invalid_argument& e) {
      // Only the start is compared, so the message may go on with advice after the value.
      EXPECT_EQ(std::string(e.what()).rfind(c.what, 0), 0u) << e.what();
    }
  }
}

TEST(OpfInputCheck, ReadsOnlyWhatTheOptimisationUses) {
  NumericCircuit nc = ieee14Step();
  // Out of service, unmonitored or not dispatchable: never read.
  nc.generator_data.active[1] = 0;
  nc.generator_data.cost_b[1] = kNan;
  nc.generator_data.dispatchable[2] = 0;
  nc.generator_data.Pmax[2] = kNan;
  nc.branch_data.monitored[1] = 0;
  // Branch 1 is unmonitored, so this rate is ignored until the last check asks for unmonitored
  // branches too.
  nc.branch_data.rates[1] = -10;
  nc.load_data.active[0] = 0;
  nc.load_data.cost[0] = kNan;
  // Reactive and voltage limits, contingency ratings and the ratings of unmonitored branches only
  // where the caller reads them.
  nc.generator_data.Qmin[3] = 20;
  // Qmin of 20 above Qmax of 10 is a contradiction, but only for a program that dispatches
  // reactive power.
  nc.generator_data.Qmax[3] = 10;
  nc.bus_data.vm_min[3] = 1.1;
  nc.bus_data.vm_max[3] = 0.9;
  nc.branch_data.contingency_rates[2] = -1;
  // A rate of 0 holds the flow at 0; a zero shedding price makes shedding free: both are inputs.
  nc.branch_data.rates[3] = 0.0;
  nc.load_data.cost[1] = 0.0;
  // All the values set above are present at once and must pass together when no optional data are
  // requested.
  EXPECT_NO_THROW(checkOpfInputs(nc, OpfInputUse{}));
  // Each call turns on one flag only, so its exception can be traced to one group: Q limits of
  // generator 3, voltage limits of bus 3, the contingency rate of branch 2, then the rate of
  // branch 1.
  EXPECT_THROW(checkOpfInputs(nc, OpfInputUse{.reactive_limits = true}), std::invalid_argument);
  EXPECT_THROW(checkOpfInputs(nc, OpfInputUse{.voltage_limits = true}), std::invalid_argument);
  EXPECT_THROW(checkOpfInputs(nc, OpfInputUse{.contingency_rates = true}), std::invalid_argument);
  EXPECT_THROW(checkOpfInputs(nc, OpfInputUse{.unmonitored_branches = true}), std::invalid_argument);
}

}  // namespace
}  // namespace tarvik
