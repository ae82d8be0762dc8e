#pragma once

#include <armadillo>
#include <cmath>
#include <complex>

namespace tarvik {

struct BatteryData;
struct GeneratorData;
struct LoadData;

// The specified bus injections of the ZIP model, per unit, positive into the grid: generation and
// batteries add, loads (consumption) subtract.
struct Injections {
  arma::cx_vec S0;  // constant power
  arma::cx_vec I0;  // constant current
  arma::cx_vec Y0;  // constant admittance
};

// z divided by the complex number (base, 0), bit for bit as the general complex division gives it
// (the sign of a zero part included: a zero part takes the sign of the other part's quotient
// added to it), without its general algorithm for finite parts and a base from 1e-14 to 1e290
// (where that algorithm scales the divisor or the parts by powers of two only, which changes no
// quotient).
inline std::complex<double> dividedByBase(std::complex<double> z, double base) {
  const double a = z.real();
  const double b = z.imag();
  if (!std::isfinite(a) || !std::isfinite(b) || !(base >= 1e-14 && base <= 1e290))
    return z / std::complex<double>(base, 0.0);
  // A part plus or minus 0 * (other part / base) is the part itself unless it is a zero (whose
  // sign the sum decides) or the quotient overflows (to a NaN); below this bound it never does.
  constexpr double kFiniteQuotient = 1e290;
  if (a == 0.0 && b == 0.0 && !std::signbit(a) && !std::signbit(b)) return z;
  const double real = a != 0.0 && std::abs(b) <= kFiniteQuotient ? a / base : (a + 0.0 * (b / base)) / base;
  const double imag = b != 0.0 && std::abs(a) <= kFiniteQuotient ? b / base : (b - 0.0 * (a / base)) / base;
  return {real, imag};
}

// The active elements' injections summed per bus and divided by Sbase.
Injections computeInjections(const LoadData& loads, const GeneratorData& generators, const BatteryData& batteries,
                             double Sbase);

}  // namespace tarvik
