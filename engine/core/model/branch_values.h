#pragma once

namespace tarvik {

// Value blocks that several branch kinds share.

// The series impedance of the positive, zero and negative sequence, p.u.
class SeriesImpedances {
 public:
  SeriesImpedances(double r, double x, double r0, double x0, double r2, double x2)
      : r(r), x(x), r0(r0), x0(x0), r2(r2), x2(x2) {}
  // The same value for every sequence.
  static SeriesImpedances uniform(double value) {
    return {value, value, value, value, value, value};
  }

  double getR() const { return r; }
  void setR(double value) { r = value; }
  double getX() const { return x; }
  void setX(double value) { x = value; }
  double getR0() const { return r0; }
  void setR0(double value) { r0 = value; }
  double getX0() const { return x0; }
  void setX0(double value) { x0 = value; }
  double getR2() const { return r2; }
  void setR2(double value) { r2 = value; }
  double getX2() const { return x2; }
  void setX2(double value) { x2 = value; }

 protected:
  double r;
  double x;
  double r0;
  double x0;
  double r2;
  double x2;
};

// The shunt admittance of the positive, zero and negative sequence, p.u.
class ShuntAdmittances {
 public:
  ShuntAdmittances(double g, double b, double g0, double b0, double g2, double b2)
      : g(g), b(b), g0(g0), b0(b0), g2(g2), b2(b2) {}
  // The same value for every sequence.
  static ShuntAdmittances uniform(double value) {
    return {value, value, value, value, value, value};
  }

  double getG() const { return g; }
  void setG(double value) { g = value; }
  double getB() const { return b; }
  void setB(double value) { b = value; }
  double getG0() const { return g0; }
  void setG0(double value) { g0 = value; }
  double getB0() const { return b0; }
  void setB0(double value) { b0 = value; }
  double getG2() const { return g2; }
  void setG2(double value) { g2 = value; }
  double getB2() const { return b2; }
  void setB2(double value) { b2 = value; }

 protected:
  double g;
  double b;
  double g0;
  double b0;
  double g2;
  double b2;
};

// The limits of a branch's phase shift (rad) and tap module (p.u.).
class TapLimits {
 public:
  TapLimits(double tap_phase_min, double tap_phase_max, double tap_module_min,
            double tap_module_max)
      : tap_phase_min(tap_phase_min),
        tap_phase_max(tap_phase_max),
        tap_module_min(tap_module_min),
        tap_module_max(tap_module_max) {}
  // Phase and module both within -limit .. limit.
  static TapLimits symmetric(double limit) { return {-limit, limit, -limit, limit}; }

  double getTapPhaseMin() const { return tap_phase_min; }
  void setTapPhaseMin(double value) { tap_phase_min = value; }
  double getTapPhaseMax() const { return tap_phase_max; }
  void setTapPhaseMax(double value) { tap_phase_max = value; }
  double getTapModuleMin() const { return tap_module_min; }
  void setTapModuleMin(double value) { tap_module_min = value; }
  double getTapModuleMax() const { return tap_module_max; }
  void setTapModuleMax(double value) { tap_module_max = value; }

 protected:
  double tap_phase_min;
  double tap_phase_max;
  double tap_module_min;
  double tap_module_max;
};

}  // namespace tarvik
