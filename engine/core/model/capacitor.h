#pragma once

#include <memory>
#include <string>

#include "model/injection_device.h"

namespace tarvik {

// A fixed shunt: conductance and susceptance given per time step as powers at 1 p.u. voltage,
// with a susceptance range.
class Capacitor : public InjectionDevice {
 public:
  Capacitor(InjectionArgs args, double G, double B, double Bmin, double Bmax);
  explicit Capacitor(uint64_t time_steps);
  ~Capacitor() override = default;

  static DeviceType getDeviceType() { return DeviceType::DeviceTypeCapacitor; }

  TARVIK_SERIES_MEMBER(double, G, getGProfile, setG, getGAt, setGAt, setAllG, getG, setGValues)
  TARVIK_SERIES_MEMBER(double, B, getBProfile, setB, getBAt, setBAt, setAllB, getB, setBValues)

  double getBmin() const { return Bmin; }
  void setBmin(double value) { Bmin = value; }
  double getBmax() const { return Bmax; }
  void setBmax(double value) { Bmax = value; }

  TARVIK_TIME_AXIS(InjectionDevice, G, B)

 private:
  Profile<double> G;  // MW at 1 p.u.
  Profile<double> B;  // MVAr at 1 p.u.
  double Bmin;        // MVAr
  double Bmax;        // MVAr
};

}  // namespace tarvik
