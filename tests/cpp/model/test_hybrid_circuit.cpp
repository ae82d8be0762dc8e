/*
 * Checks that a circuit, its time stamps and its devices stay on one time axis. Resizing,
 * resampling and setting a time array of another length change the circuit and then show up in the
 * devices, which the tests still hold through their own shared pointers. Copies share those
 * devices but have their own device lists, stamps and scalar values.
 */
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <vector>

#include "model/bus_bar.h"
#include "model/circuit_breaker.h"
#include "model/generator.h"
#include "model/hybrid_circuit.h"
#include "model/load.h"

namespace tarvik {
namespace {

// Armadillo compares element by element and gives no single bool, so columns are turned into
// std::vector before EXPECT_EQ sees them.
std::vector<arma::uword> values(const arma::uvec& column) {
  return arma::conv_to<std::vector<arma::uword>>::from(column);
}

TEST(HybridCircuit, HourlyAxisAndDefaults) {
  HybridCircuit circuit("", "grid", 3, 100.0, 50.0);
  EXPECT_EQ(circuit.getUuid().size(), 32u);
  EXPECT_EQ(circuit.getName(), "grid");
  // Without given stamps step i gets i * 3600, so three steps end at 7200. Zero steps give an
  // empty array.
  EXPECT_EQ(values(circuit.getTimeArray()), (std::vector<arma::uword>{0, 3600, 7200}));
  EXPECT_DOUBLE_EQ(circuit.getSbase(), 100.0);
  EXPECT_DOUBLE_EQ(circuit.getFbase(), 50.0);
  EXPECT_EQ(circuit.getComment(), "");
  EXPECT_TRUE(HybridCircuit("", "", 0, 100.0, 50.0).getTimeArray().is_empty());
}

TEST(HybridCircuit, FromGivenStamps) {
  HybridCircuit circuit("", "grid", arma::uvec{5, 9}, 10.0, 60.0);
  EXPECT_EQ(circuit.getTimeSteps(), 2u);
  EXPECT_EQ(values(circuit.getTimeArray()), (std::vector<arma::uword>{5, 9}));
  EXPECT_DOUBLE_EQ(circuit.getSbase(), 10.0);
  EXPECT_DOUBLE_EQ(circuit.getFbase(), 60.0);
}

TEST(HybridCircuit, ResizeKeepsStampsAndAddsZeros) {
  HybridCircuit circuit("", "grid", 3, 100.0, 50.0);
  auto breaker = std::make_shared<CircuitBreaker>(3);
  circuit.addCircuitBreaker(breaker);
  circuit.resize(5);
  // Added steps get the stamp 0 and do not continue the hourly sequence, so after growing the
  // stamps no longer ascend until new ones are set.
  EXPECT_EQ(values(circuit.getTimeArray()), (std::vector<arma::uword>{0, 3600, 7200, 0, 0}));
  EXPECT_EQ(circuit.getTimeSteps(), 5u);
  EXPECT_EQ(breaker->getTimeSteps(), 5u);
  circuit.resize(2);
  EXPECT_EQ(values(circuit.getTimeArray()), (std::vector<arma::uword>{0, 3600}));
}

TEST(HybridCircuit, ResampleTakesTheStampsAtTheIndices) {
  HybridCircuit circuit("", "grid", 3, 100.0, 50.0);
  auto load = std::make_shared<Load>(3);
  load->setPValues(arma::vec{1.0, 2.0, 3.0});
  circuit.addLoad(load);
  // The result follows the order of the indices: old step 2 comes first, with stamp 7200 and load
  // value 3.0.
  circuit.resample(arma::uvec{2, 0});
  EXPECT_EQ(values(circuit.getTimeArray()), (std::vector<arma::uword>{7200, 0}));
  EXPECT_EQ(circuit.getTimeSteps(), 2u);
  EXPECT_DOUBLE_EQ(load->getPAt(0), 3.0);
  // Only two steps are left, so index 2 is now one past the end. The call throws and leaves both
  // the step count and the stamps at two.
  EXPECT_THROW(circuit.resample(arma::uvec{2}), std::out_of_range);
  EXPECT_EQ(circuit.getTimeSteps(), 2u);
  EXPECT_EQ(circuit.getTimeArray().n_elem, 2u);
}

TEST(HybridCircuit, TimeArrayOfAnotherLengthResizesEverything) {
  HybridCircuit circuit("", "grid", 3, 100.0, 50.0);
  auto bar = std::make_shared<BusBar>(3);
  auto generator = std::make_shared<Generator>(3);
  circuit.addBusBar(bar);
  circuit.addGenerator(generator);
  // Four stamps on a three-step circuit change the step count to 4 and resize the bus bar and the
  // generator with it. The later call has four stamps again, so it replaces the stamps while the
  // length stays.
  circuit.setTimeArray(arma::uvec{1, 2, 3, 4});
  EXPECT_EQ(circuit.getTimeSteps(), 4u);
  EXPECT_EQ(values(circuit.getTimeArray()), (std::vector<arma::uword>{1, 2, 3, 4}));
  EXPECT_EQ(bar->getTimeSteps(), 4u);
  EXPECT_EQ(generator->getPProfile().size(), 4u);
  circuit.setTimeArray(arma::uvec{7, 8, 9, 10});
  EXPECT_EQ(values(circuit.getTimeArray()), (std::vector<arma::uword>{7, 8, 9, 10}));
}

TEST(HybridCircuit, TimesAtIndices) {
  HybridCircuit circuit("", "grid", 3, 100.0, 50.0);
  // Stamps come back in the order asked for, not sorted, and index 3 of a three-step axis throws.
  EXPECT_EQ(values(circuit.getTimesAt({2, 1})), (std::vector<arma::uword>{7200, 3600}));
  EXPECT_THROW(circuit.getTimesAt({3}), std::out_of_range);
}

TEST(HybridCircuit, CopySharesDevicesNotListsNorValues) {
  HybridCircuit circuit("", "grid", 2, 100.0, 50.0);
  circuit.setComment("note");
  auto generator = std::make_shared<Generator>(2);
  circuit.addGenerator(generator);
  HybridCircuit copy = circuit.copy();
  EXPECT_EQ(copy.getComment(), "note");
  // The generator is one object seen from both circuits, so 42.0 written through the copy is read
  // through the source. Deleting it from the copy only shortens the list of the copy.
  copy.getGenerators()[0]->setPAt(1, 42.0);
  EXPECT_DOUBLE_EQ(circuit.getGenerators()[0]->getPAt(1), 42.0);
  copy.deleteGeneratorAt(0);
  EXPECT_EQ(circuit.getGeneratorNumber(), 1u);
  copy.setSbase(10.0);
  copy.setTimeArray(arma::uvec{5, 6});
  EXPECT_DOUBLE_EQ(circuit.getSbase(), 100.0);
  EXPECT_EQ(values(circuit.getTimeArray()), (std::vector<arma::uword>{0, 3600}));
}

}  // namespace
}  // namespace tarvik
