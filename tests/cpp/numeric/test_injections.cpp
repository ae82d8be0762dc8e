#include <gtest/gtest.h>

#include <complex>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "numeric/injections.h"
#include "numeric/numeric_circuit.h"

namespace tarvik {

namespace {

using cx = std::complex<double>;

}  // namespace

TEST(Injections, GenerationAddsAndLoadsSubtractPerUnit) {
  // Bus 0: generator 50 + 10j, load 20 + 5j (ZIP parts 1 + 2j and 3 + 4j); bus 1: battery 8 - 2j
  // and an inactive load; bus 2: nothing.
  NumericCircuit nc(3, 0, 0, 2, 1, 1, 0, 100.0);
  nc.generator_data.setConnectivityValue(0, 0, 1);
  nc.generator_data.setPAt(0, 50.0);
  nc.generator_data.setQAt(0, 10.0);
  nc.battery_data.setConnectivityValue(1, 0, 1);
  nc.battery_data.setPAt(0, 8.0);
  nc.battery_data.setQAt(0, -2.0);
  nc.load_data.setConnectivityValue(0, 0, 1);
  nc.load_data.S[0] = cx(20.0, 5.0);
  nc.load_data.I[0] = cx(1.0, 2.0);
  nc.load_data.Y[0] = cx(3.0, 4.0);
  nc.load_data.setConnectivityValue(1, 1, 1);
  nc.load_data.S[1] = cx(70.0, 70.0);
  nc.load_data.I[1] = cx(70.0, 70.0);
  nc.load_data.Y[1] = cx(70.0, 70.0);
  nc.load_data.active[1] = 0;
  const Injections inj = nc.getInjections();
  EXPECT_NEAR(std::abs(inj.S0[0] - cx(0.30, 0.05)), 0.0, 1e-15);
  EXPECT_NEAR(std::abs(inj.S0[1] - cx(0.08, -0.02)), 0.0, 1e-15);
  EXPECT_EQ(inj.S0[2], cx(0.0, 0.0));
  EXPECT_NEAR(std::abs(inj.I0[0] - cx(-0.01, -0.02)), 0.0, 1e-15);
  EXPECT_NEAR(std::abs(inj.Y0[0] - cx(-0.03, -0.04)), 0.0, 1e-15);
  EXPECT_EQ(inj.I0[1], cx(0.0, 0.0));
  EXPECT_EQ(inj.Y0[1], cx(0.0, 0.0));
}

// The per-unit division is the complex division by (base, 0) to the last bit, signed zeros,
// subnormal and huge parts included.
TEST(Injections, DivisionByTheBaseIsTheComplexDivisionBitForBit) {
  const double tiny = std::numeric_limits<double>::denorm_min();
  const double huge = std::numeric_limits<double>::max();
  const std::vector<double> parts = {0.0, -0.0, 1.0, -1.0, 0.3, -2.5e-310, tiny, -tiny, 1e-300, huge, -huge, 123.456,
                                     std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()};
  std::vector<cx> values;
  for (const double a : parts)
    for (const double b : parts) values.emplace_back(a, b);
  std::mt19937_64 random(7);
  std::uniform_real_distribution<double> exponent(-320.0, 300.0);
  std::uniform_int_distribution<int> sign(0, 1);
  for (int k = 0; k < 20000; ++k) {
    const auto part = [&] { return (sign(random) ? -1.0 : 1.0) * std::pow(10.0, exponent(random)); };
    values.emplace_back(part(), part());
  }
  const auto bits = [](double x) {
    uint64_t u;
    std::memcpy(&u, &x, sizeof(u));
    return u;
  };
  for (const double base : {100.0, 1.0, 0.3, 1e5, 7.0, 1e-14, 1e290, 0.0, -50.0, 1e-310, 2.3e-308, 1e300})
    for (const cx& z : values) {
      const cx expected = z / cx(base, 0.0);
      const cx got = dividedByBase(z, base);
      if (std::isnan(expected.real()) && std::isnan(got.real()) && std::isnan(expected.imag()) && std::isnan(got.imag()))
        continue;  // a NaN's payload is of no account
      ASSERT_EQ(bits(got.real()), bits(expected.real())) << z << " / " << base;
      ASSERT_EQ(bits(got.imag()), bits(expected.imag())) << z << " / " << base;
    }
}

namespace {

// The injections as the per-bus columns of each block give them: the loads (negated, masked),
// the generators and the batteries summed per bus, added, and divided by the base.
Injections fromBusColumns(const NumericCircuit& nc) {
  Injections out{nc.load_data.Sbus(true) + nc.generator_data.Sbus() + nc.battery_data.Sbus(),
                 nc.load_data.getIbus(true), nc.load_data.getYbus(true)};
  for (arma::cx_vec* column : {&out.S0, &out.I0, &out.Y0})
    for (cx& value : *column) value = value / cx(nc.Sbase, 0.0);
  return out;
}

bool sameComplexBits(const arma::cx_vec& a, const arma::cx_vec& b) {
  return a.n_elem == b.n_elem && std::memcmp(a.memptr(), b.memptr(), a.n_elem * sizeof(cx)) == 0;
}

}  // namespace

// Per bus, element by element and block by block in the order of the per-bus columns: several
// elements at one bus, inactive ones, signed zeros (a bus whose only load is -0 - 0j injects
// +0 + 0j once the generators' zeros are added), columns of zeros alone, parts of very different
// size.
TEST(Injections, EqualTheSumsOfThePerBusColumnsBitForBit) {
  std::mt19937_64 random(11);
  std::uniform_real_distribution<double> value(-100.0, 100.0);
  std::uniform_int_distribution<int> pick(0, 9);
  const auto part = [&] {
    const int kind = pick(random);
    return kind == 0 ? 0.0 : kind == 1 ? -0.0 : kind == 2 ? 1e-17 * value(random) : value(random);
  };
  for (int trial = 0; trial < 20; ++trial) {
    const uint64_t nbus = 6, nload = 9, ngen = 5, nbatt = trial % 3;
    NumericCircuit nc(nbus, 0, 0, nload, ngen, nbatt, 0, trial == 0 ? 100.0 : 37.5);
    for (uint64_t k = 0; k < nload; ++k) {
      nc.load_data.setConnectivityValue(k % 4, k, 1);
      nc.load_data.S[k] = cx(part(), part());
      nc.load_data.I[k] = cx(part(), part());
      nc.load_data.Y[k] = cx(part(), part());
      nc.load_data.active[k] = pick(random) < 8 ? 1 : 0;
    }
    for (GeneratorData* units : {static_cast<GeneratorData*>(&nc.generator_data),
                                 static_cast<GeneratorData*>(&nc.battery_data)}) {
      for (uint64_t k = 0; k < units->nelm; ++k) {
        units->setConnectivityValue((2 * k + 1) % nbus, k, 1);
        units->setPAt(k, part());
        units->setQAt(k, part());
        units->active[k] = pick(random) < 8 ? 1 : 0;
      }
    }
    // Columns of zeros alone: +0 everywhere, or a -0 among them.
    if (trial % 4 == 1) nc.load_data.I.zeros();
    if (trial % 4 == 2) {
      nc.load_data.Y.zeros();
      nc.load_data.Y[trial % nload] = cx(0.0, -0.0);
    }
    const Injections got = nc.getInjections();
    const Injections expected = fromBusColumns(nc);
    EXPECT_TRUE(sameComplexBits(got.S0, expected.S0)) << trial;
    EXPECT_TRUE(sameComplexBits(got.I0, expected.I0)) << trial;
    EXPECT_TRUE(sameComplexBits(got.Y0, expected.Y0)) << trial;
  }

  // A column of another length is refused as the per-bus columns refuse it.
  NumericCircuit broken(2, 0, 0, 1, 1, 0, 0, 100.0);
  broken.generator_data.P = arma::vec(3, arma::fill::ones);
  std::string expected_error;
  try {
    fromBusColumns(broken);
  } catch (const std::exception& e) {
    expected_error = e.what();
  }
  ASSERT_FALSE(expected_error.empty());
  try {
    broken.getInjections();
    ADD_FAILURE() << "no error";
  } catch (const std::exception& e) {
    EXPECT_EQ(std::string(e.what()), expected_error);
  }
}

TEST(QLimits, GeneratorsBatteriesAndHvdcEndsPerBus) {
  NumericCircuit nc(2, 0, 1, 0, 2, 1, 0, 100.0);
  nc.generator_data.setConnectivityValue(0, 0, 1);
  nc.generator_data.setQmaxAt(0, 30.0);
  nc.generator_data.setQminAt(0, -20.0);
  nc.generator_data.setConnectivityValue(1, 1, 1);  // inactive: no limits
  nc.generator_data.setQmaxAt(1, 99.0);
  nc.generator_data.active[1] = 0;
  nc.battery_data.setConnectivityValue(0, 0, 1);
  nc.battery_data.setQmaxAt(0, 10.0);
  nc.battery_data.setQminAt(0, -10.0);
  nc.hvdc_data.setCfValue(0, 0, 1);
  nc.hvdc_data.setCtValue(0, 1, 1);
  nc.hvdc_data.setQmaxFAt(0, 5.0);
  nc.hvdc_data.setQmaxTAt(0, 7.0);
  nc.hvdc_data.setQminFAt(0, -1.0);
  nc.hvdc_data.setQminTAt(0, -2.0);
  const QLimits limits = nc.getQLimits();
  EXPECT_NEAR(limits.qmax_bus[0], 0.45, 1e-15);
  EXPECT_NEAR(limits.qmin_bus[0], -0.31, 1e-15);
  EXPECT_NEAR(limits.qmax_bus[1], 0.07, 1e-15);
  EXPECT_NEAR(limits.qmin_bus[1], -0.02, 1e-15);
  EXPECT_TRUE(nc.logger.lines.empty());
}

TEST(QLimits, VerboseTrace) {
  NumericCircuit bare(1, 0, 0, 0, 1, 0, 0, 100.0);
  bare.getQLimits(true);
  EXPECT_EQ(bare.logger.lines,
            (std::vector<std::string>{"compute_reactive_power_limits() BEGIN", "no battery(s) installed",
                                      "no hdvc(s) installed", "END compute_reactive_power_limits()"}));
  NumericCircuit full(2, 0, 1, 0, 0, 3, 0, 100.0);
  full.getQLimits(true);
  EXPECT_EQ(full.logger.lines[1], "nbatt: 3, qmax_bus: 2, qmin_bus: 2");
  EXPECT_EQ(full.logger.lines[2], "nhvdc: 1, qmax_bus: 2, qmin_bus: 2");
}

}  // namespace tarvik
