#pragma once

#include <memory>
#include <string>

#include "model/injection_device.h"

namespace tarvik {

// A consumption at one node by the ZIP model: a constant-power part P + jQ, a constant-current
// part IP + jIQ and a constant-admittance part YP + jYQ, the last two given as powers at 1 p.u.
// voltage, each per time step.
class Load : public InjectionDevice {
 public:
  Load(InjectionArgs args, double P, double Q, double IP, double IQ, double YP, double YQ);
  explicit Load(uint64_t time_steps);
  ~Load() override = default;

  static DeviceType getDeviceType() { return DeviceType::DeviceTypeLoad; }

  TARVIK_SERIES_MEMBER(double, P, getPProfile, setP, getPAt, setPAt, setAllP, getP, setPValues)
  TARVIK_SERIES_MEMBER(double, Q, getQProfile, setQ, getQAt, setQAt, setAllQ, getQ, setQValues)
  TARVIK_SERIES_MEMBER(double, IP, getIPProfile, setIP, getIPAt, setIPAt, setAllIP, getIP,
                       setIPValues)
  TARVIK_SERIES_MEMBER(double, IQ, getIQProfile, setIQ, getIQAt, setIQAt, setAllIQ, getIQ,
                       setIQValues)
  TARVIK_SERIES_MEMBER(double, YP, getYPProfile, setYP, getYPAt, setYPAt, setAllYP, getYP,
                       setYPValues)
  TARVIK_SERIES_MEMBER(double, YQ, getYQProfile, setYQ, getYQAt, setYQAt, setAllYQ, getYQ,
                       setYQValues)

  TARVIK_TIME_AXIS(InjectionDevice, P, Q, IP, IQ, YP, YQ)

 private:
  Profile<double> P;   // MW
  Profile<double> Q;   // MVAr
  Profile<double> IP;  // MW at 1 p.u.
  Profile<double> IQ;  // MVAr at 1 p.u.
  Profile<double> YP;  // MW at 1 p.u.
  Profile<double> YQ;  // MVAr at 1 p.u.
};

}  // namespace tarvik
