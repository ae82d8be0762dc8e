/*
 * Runs the injection devices through the same checks by way of a table of cases, each with a
 * factory, a function that reads the profile lengths and an expected number of property rows.
 * Calls go through the InjectionDevice base, so a derived class that forgets one of its own
 * profiles in resize or resample fails. The remaining tests cover sparse and dense profiles, links
 * to calculation nodes, refused replacements, constructor defaults and reactive power from a power
 * factor. After a failed call they read the old value again, because a refused change must leave
 * the device as it was.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/missing_key.h"
#include "model/battery.h"
#include "model/calculation_node.h"
#include "model/capacitor.h"
#include "model/capacitor_bank.h"
#include "model/connectivity_node.h"
#include "model/external_grid.h"
#include "model/generator.h"
#include "model/load.h"
#include "model/power_electronics_injection.h"

namespace tarvik {
namespace {

// The step counts of every profile of a device, in declared order.
using ProfileSizes = std::function<std::vector<uint64_t>(InjectionDevice&)>;

// Gives the lengths of the five profiles that each injection device has. The functions below start
// from this list and append those of their own class.
std::vector<uint64_t> baseSizes(InjectionDevice& d) {
  return {d.getCalcNodeProfile().size(), d.getActiveProfile().size(), d.getCost2Profile().size(),
          d.getCost1Profile().size(), d.getCost0Profile().size()};
}

// The fold expression appends one size per argument in the order given, so a new profile only has
// to be added to the call.
template <typename... More>
std::vector<uint64_t> withSizes(InjectionDevice& d, const More&... profiles) {
  auto sizes = baseSizes(d);
  (sizes.push_back(profiles.size()), ...);
  return sizes;
}

// Also serves PowerElectronicsInjection and ExternalGrid, which the cast accepts because they
// derive from Load. A device of an unrelated class would raise std::bad_cast and not be measured
// wrongly.
std::vector<uint64_t> loadSizes(InjectionDevice& d) {
  auto& l = dynamic_cast<Load&>(d);
  return withSizes(l, l.getPProfile(), l.getQProfile(), l.getIPProfile(), l.getIQProfile(),
                   l.getYPProfile(), l.getYQProfile());
}

// Shared with Battery, which derives from Generator and has its lengths read through the same six
// getters.
std::vector<uint64_t> generatorSizes(InjectionDevice& d) {
  auto& g = dynamic_cast<Generator&>(d);
  return withSizes(g, g.getPProfile(), g.getVsetProfile(), g.getControllableProfile(),
                   g.getDispatchableProfile(), g.getQProfile(), g.getAvailabilityProfile());
}

// One row of the table. make takes the number of time steps, sizes has to fit the class that make
// returns, and property_rows includes the inherited rows.
struct DeviceCase {
  const char* name;
  std::function<std::shared_ptr<InjectionDevice>(uint64_t)> make;
  ProfileSizes sizes;
  std::size_t property_rows;
};

// The table is built on the first call and kept for the rest of the run, so the returned reference
// stays valid.
const std::vector<DeviceCase>& deviceCases() {
  static const std::vector<DeviceCase> cases{
      {"Load", [](uint64_t n) { return std::make_shared<Load>(n); }, loadSizes, 4},
      {"PowerElectronicsInjection",
       [](uint64_t n) { return std::make_shared<PowerElectronicsInjection>(n); }, loadSizes, 6},
      {"ExternalGrid", [](uint64_t n) { return std::make_shared<ExternalGrid>(n); },
       [](InjectionDevice& d) {
         auto& e = dynamic_cast<ExternalGrid&>(d);
         // The sizes of the load part come first, and the two voltage profiles that ExternalGrid
         // adds follow.
         auto sizes = loadSizes(d);
         sizes.push_back(e.getVmProfile().size());
         sizes.push_back(e.getVaProfile().size());
         return sizes;
       },
       4},
      {"Generator", [](uint64_t n) { return std::make_shared<Generator>(n); }, generatorSizes,
       15},
      {"Battery", [](uint64_t n) { return std::make_shared<Battery>(n); }, generatorSizes, 20},
      {"Capacitor", [](uint64_t n) { return std::make_shared<Capacitor>(n); },
       [](InjectionDevice& d) {
         auto& c = dynamic_cast<Capacitor&>(d);
         return withSizes(c, c.getGProfile(), c.getBProfile());
       },
       4},
      {"CapacitorBank", [](uint64_t n) { return std::make_shared<CapacitorBank>(n); },
       [](InjectionDevice& d) {
         auto& b = dynamic_cast<CapacitorBank&>(d);
         return withSizes(b, b.getAdmittanceIncrementsProfile(), b.getControlledProfile());
       },
       7},
  };
  return cases;
}

TEST(InjectionDevice, TimeAxisOperationsReachEveryProfile) {
  for (const auto& c : deviceCases()) {
    SCOPED_TRACE(c.name);
    auto d = c.make(24);
    EXPECT_EQ(d->getUuid().size(), 32u);
    EXPECT_FALSE(d->isNodeBreakerReady());
    EXPECT_FALSE(d->isBusBranchReadyAt(0));
    for (uint64_t n : c.sizes(*d)) EXPECT_EQ(n, 24u);

    d->resize(48);  // through the base: the override must run
    EXPECT_EQ(d->getTimeSteps(), 48u);
    for (uint64_t n : c.sizes(*d)) EXPECT_EQ(n, 48u);

    // Three indices give three steps, and 47 is the last valid one after the resize.
    d->resample(arma::uvec{0, 5, 47});
    EXPECT_EQ(d->getTimeSteps(), 3u);
    for (uint64_t n : c.sizes(*d)) EXPECT_EQ(n, 3u);

    // An empty index list is valid and leaves a device with no steps; its profiles have to shrink
    // to 0 with it and not stay at 3.
    d->resample(arma::uvec());
    EXPECT_EQ(d->getTimeSteps(), 0u);
    for (uint64_t n : c.sizes(*d)) EXPECT_EQ(n, 0u);

    // The property rows are counted on a fresh one-step device, since d has no steps left at this
    // point.
    EXPECT_EQ(c.make(1)->getProperties().size(), c.property_rows);
  }
}

TEST(InjectionDevice, ResizeRepeatsADenseProfileAndExtendsASparseOneWithItsDefault) {
  Load load(24);
  arma::vec p = arma::regspace(0.0, 23.0);
  // 24 different values are far too many for the sparse form, so P is dense, while Q below is
  // sparse with default 3.0 and one entry at step 2. The same resize therefore fills step 47 in
  // two ways: P repeats its last value 23.0 and Q falls back to 3.0.
  load.setPValues(p);
  ASSERT_FALSE(load.getPProfile().isSparse());
  load.setAllQ(3.0);
  load.setQAt(2, 9.0);
  load.resize(48);
  EXPECT_DOUBLE_EQ(load.getPAt(47), 23.0);
  EXPECT_DOUBLE_EQ(load.getQAt(47), 3.0);
  EXPECT_DOUBLE_EQ(load.getQAt(2), 9.0);

  // An index may occur twice. Old step 2 appears at both ends, so P becomes 2, 23, 2 and Q becomes
  // 9, 3, 9.
  load.resample(arma::uvec{2, 47, 2});
  EXPECT_EQ(arma::approx_equal(load.getP(), arma::vec{2.0, 23.0, 2.0}, "absdiff", 0.0), true);
  EXPECT_EQ(arma::approx_equal(load.getQ(), arma::vec{9.0, 3.0, 9.0}, "absdiff", 0.0), true);
}

TEST(InjectionDevice, ResizeLeavesScalarsAlone) {
  Battery battery(4);
  battery.setNominalEnergy(50.0);
  battery.setSocMin(0.1);
  battery.setPmax(20.0);
  battery.resize(8);
  EXPECT_DOUBLE_EQ(battery.getNominalEnergy(), 50.0);
  EXPECT_DOUBLE_EQ(battery.getSocMin(), 0.1);
  EXPECT_DOUBLE_EQ(battery.getPmax(), 20.0);

  CapacitorBank bank(InjectionArgs{.time_steps = 4}, 7.0);
  // The blocks are a plain list without a time axis, so resampling to two steps leaves the single
  // block in place.
  bank.addAdmittanceBlock(2, 5.0);
  bank.resample(arma::uvec{1, 1});
  EXPECT_DOUBLE_EQ(bank.getBInit(), 7.0);
  EXPECT_EQ(bank.getAdmittanceBlocks().size(), 1u);
  EXPECT_DOUBLE_EQ(bank.getVHigh(), 1.1);
}

TEST(InjectionDevice, NodeProfileFollowsTheTopology) {
  auto cn = std::make_shared<ConnectivityNode>(1);
  auto bus_a = std::make_shared<CalculationNode>(3);
  auto bus_b = std::make_shared<CalculationNode>(3);
  Load load(InjectionArgs{.calc_node = bus_a, .cn = cn, .time_steps = 3}, 0, 0, 0, 0, 0, 0);
  EXPECT_TRUE(load.isNodeBreakerReady());
  EXPECT_TRUE(load.isBusBranchReadyAt(2));

  // The map goes from connectivity node uuid to calculation node, and only the given step is
  // written: step 1 moves to bus_b while step 0 keeps bus_a.
  load.assignCalculationNodeAt(1, {{cn->getUuid(), bus_b}});
  EXPECT_EQ(load.getCalcNodeAt(0), bus_a);
  EXPECT_EQ(load.getCalcNodeAt(1), bus_b);

  try {
    // The map has no entry for the load's own connectivity node. The error names the uuid that was
    // looked for, not the "elsewhere" that was present, and step 2 keeps bus_a.
    load.assignCalculationNodeAt(2, {{"elsewhere", bus_b}});
    FAIL();
  } catch (const MissingKeyError& e) {
    EXPECT_STREQ(e.what(), "invalid map<K, T> key");
    EXPECT_EQ(e.kind(), "connectivity node");
    EXPECT_EQ(e.key(), cn->getUuid());
  }
  EXPECT_EQ(load.getCalcNodeAt(2), bus_a);

  load.setAllCalcNode(bus_b);
  for (uint64_t t = 0; t < 3; ++t) EXPECT_EQ(load.getCalcNodeAt(t), bus_b);

  // A device outside the node-breaker view keeps its nodes.
  Generator gen(InjectionArgs{.calc_node = bus_a, .time_steps = 3},
                Generator::Values{.Pmax = 1, .Qmax = 1}, SeriesImpedances::uniform(0));
  // Without a connectivity node there is nothing to look up, so even an empty map is accepted
  // here, although it would throw for the load above.
  EXPECT_NO_THROW(gen.assignCalculationNodeAt(0, {}));
  EXPECT_EQ(gen.getCalcNodeAt(0), bus_a);
  EXPECT_TRUE(gen.isBusBranchReadyAt(0));
  EXPECT_FALSE(gen.isNodeBreakerReady());
}

TEST(InjectionDevice, ProfileReplacementChecksTheStepCount) {
  Generator gen(24);
  const Profile<double> longer(25, 0.5);
  // The lambdas capture gen and longer by reference, so each call acts on the same generator and
  // an earlier failure that had changed it would show in the checks after the loop.
  for (auto set : std::vector<std::function<void()>>{
           [&] { gen.setAvailability(longer); }, [&] { gen.setQ(longer); },
           [&] { gen.setCost1(longer); },
           [&] { gen.setCalcNode(Profile<std::shared_ptr<CalculationNode>>(25, nullptr)); }}) {
    try {
      set();
      FAIL();
    } catch (const std::runtime_error& e) {
      // rfind with start position 0 can match only at the beginning, so this tests for a prefix.
      // The text after it names the receiving device and is left out of the comparison.
      EXPECT_EQ(std::string(e.what()).rfind("different time steps when adding component :/ (25 values given to ", 0),
                0u)
          << e.what();
    }
  }
  // Had the refused profile been stored, this would read 0.5 and the length would be 25.
  EXPECT_DOUBLE_EQ(gen.getAvailabilityAt(0), 1.0);
  EXPECT_EQ(gen.getAvailabilityProfile().size(), 24u);

  gen.setActive(Profile<arma::uword>(24, 0));
  EXPECT_EQ(gen.getActiveAt(3), 0u);
}

TEST(InjectionDevice, PropertyListsOfTheDerivedClasses) {
  Battery battery(1);
  auto rows = battery.getProperties();
  ASSERT_EQ(rows.size(), 20u);
  // Rows run from base to derived class: four common ones, eleven of the generator up to x2, then
  // five of the battery. Position 15 is thus the first battery row, which the write further down
  // relies on.
  const std::vector<std::string> names{
      "uuid", "secondary_id", "name", "time_steps", "Pmin", "Pmax", "Qmin", "Qmax",
      "nominal_power", "r", "x", "r0", "x0", "r2", "x2", "_nominal_energy", "soc_min", "soc_max",
      "charge_efficiency", "discharge_efficiency"};
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].name, names[i]);
    EXPECT_EQ(rows[i].key, names[i]);
  }
  EXPECT_EQ(rows[9].description, "total positive sequence resistance");
  EXPECT_EQ(rows[8].unit, "");
  rows[15].value<double>() = 42.0;
  EXPECT_DOUBLE_EQ(battery.getNominalEnergy(), 42.0);

  // The last two arguments are the current limits, and their rows follow the four that a Load has,
  // at positions 4 and 5.
  PowerElectronicsInjection pei(InjectionArgs{}, 0, 0, 0, 0, 0, 0, -5, 5);
  EXPECT_DOUBLE_EQ(pei.getImin(), -5.0);
  EXPECT_DOUBLE_EQ(pei.getImax(), 5.0);
  auto pei_rows = pei.getProperties();
  EXPECT_EQ(pei_rows[4].name, "Imin");
  EXPECT_DOUBLE_EQ(pei_rows[4].value<double>(), -5.0);
  EXPECT_EQ(pei_rows[5].description, "Maximum current");

  CapacitorBank bank(1);
  auto bank_rows = bank.getProperties();
  EXPECT_EQ(bank_rows[4].name, "B_init");
  EXPECT_EQ(bank_rows[4].description, "Typical susceptance power @V=1.0 p.u.");
  EXPECT_EQ(bank_rows[6].name, "v_high");
}

TEST(InjectionDevice, TimeStepConstructorsOfTheReaders) {
  Generator gen(24);
  EXPECT_DOUBLE_EQ(gen.getQmin(), 0.0);  // not the -9999 of the Python constructor
  EXPECT_DOUBLE_EQ(gen.getQAt(5), 0.0);
  EXPECT_DOUBLE_EQ(gen.getNominalPower(), 0.0);
  EXPECT_DOUBLE_EQ(gen.getR(), 1e-20);
  EXPECT_EQ(gen.getDispatchableAt(23), 1u);

  Battery battery(24);
  // Battery starts with a Q of 0.8 here, unlike the 0.0 of the Generator it derives from, so its
  // constructor cannot simply rely on the defaults of its base.
  EXPECT_DOUBLE_EQ(battery.getQAt(23), 0.8);
  EXPECT_DOUBLE_EQ(battery.getChargeEfficiency(), 1.0);
  EXPECT_DOUBLE_EQ(battery.getNominalPower(), 0.0);

  ExternalGrid grid(24);
  EXPECT_DOUBLE_EQ(grid.getVmAt(23), 1.0);
  PowerElectronicsInjection pei(24);
  EXPECT_DOUBLE_EQ(pei.getImin(), 0.0);
  EXPECT_DOUBLE_EQ(pei.getImax(), 0.0);
  Capacitor cap(24);
  EXPECT_DOUBLE_EQ(cap.getBmin(), -9999.0);

  CapacitorBank bank(24);
  bank.setBInit(4.0);
  arma::vec inc(24, arma::fill::zeros);
  inc[0] = 5.0;
  inc[1] = 10.0;
  bank.setAdmittanceIncrementsValues(inc);
  // The value at a step is B_init plus the increment of that step alone: 4 + 10 = 14 at step 1.
  // Increments are not summed over time, so step 2 with increment 0 is back at 4.
  EXPECT_DOUBLE_EQ(bank.getBAt(1), 14.0);
  EXPECT_DOUBLE_EQ(bank.getBAt(2), 4.0);
  EXPECT_EQ(bank.getControlledAt(23), 0u);
}

TEST(InjectionDevice, AdmittanceBlocks) {
  CapacitorBank bank(1);
  bank.addAdmittanceBlock(3, 12.5);
  // Equal blocks are not merged: the second one with the same numbers makes the list two long.
  bank.addAdmittanceBlock(3, 12.5);
  ASSERT_EQ(bank.getAdmittanceBlocks().size(), 2u);
  // The argument comes from the bank itself, so a setter that cleared its list before reading the
  // argument could lose the blocks.
  bank.setAdmittanceBlocks(bank.getAdmittanceBlocks());  // its own list
  ASSERT_EQ(bank.getAdmittanceBlocks().size(), 2u);
  EXPECT_EQ(bank.getAdmittanceBlocks()[1], CapacitorBank::AdmittanceBlock(3, 12.5));
}

TEST(InjectionDevice, PowerFactorGivesSparseReactivePower) {
  Generator gen(24);
  gen.setAllP(100.0);
  // Q is P * tan(acos(pf)), which for 100 and 0.8 is 100 * 0.6 / 0.8 = 75. P and the factor are
  // the same at all 24 steps, so is Q, and the result is stored sparse.
  gen.setQFromPowerFactor(arma::vec(24, arma::fill::value(0.8)));
  EXPECT_TRUE(gen.getQProfile().isSparse());
  EXPECT_NEAR(gen.getQAt(11), 75.0, 1e-9);

  // Failures leave Q as it was, also an NaN factor.
  for (double bad : {0.0, -0.0, 1.0000001, -2.0, std::numeric_limits<double>::quiet_NaN()}) {
    arma::vec pf(24, arma::fill::value(0.9));
    // A single bad factor among 24 refuses the whole call. NaN needs care because both pf <= 0 and
    // pf > 1 are false for it, so a check written that way would let it through.
    pf[7] = bad;
    EXPECT_THROW(gen.setQFromPowerFactor(pf), std::invalid_argument);
    EXPECT_NEAR(gen.getQAt(7), 75.0, 1e-9);
  }
  // One factor too few is also refused, and with the same exception type as a bad value.
  EXPECT_THROW(gen.setQFromPowerFactor(arma::vec(23, arma::fill::value(0.8))),
               std::invalid_argument);
}

}  // namespace
}  // namespace tarvik
