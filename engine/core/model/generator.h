#pragma once

#include <memory>
#include <string>
#include <vector>

#include "model/branch_values.h"
#include "model/injection_device.h"

namespace tarvik {

// A generating unit at one node: active power schedule and voltage set point per time step, its
// limits, whether it controls its node's voltage, the reactive power it injects when it does not,
// its sequence impedances for short-circuit studies and its unit-commitment data.
class Generator : public InjectionDevice, public SeriesImpedances {
 public:
  // The unit's own values, the profiles given to every step; by default those of the model
  // readers. Q is the reactive power every step starts with.
  struct Values {
    double P = 0.0;        // MW
    double Vset = 1.0;     // p.u.
    double Pmin = 0.0;     // MW
    double Pmax = 9999.0;  // MW
    double Qmin = 0.0;     // MVAr
    double Qmax = 9999.0;  // MVAr
    arma::uword controllable_default = 1;
    double Q = 0.0;        // MVAr
    double cost_2 = 0.0;   // EUR/MWh^2
    double cost_1 = 0.0;   // EUR/MWh
    double cost_0 = 0.0;   // EUR
    arma::uword dispatchable_default = 1;
  };

  Generator(InjectionArgs args, const Values& values, const SeriesImpedances& impedances);
  explicit Generator(uint64_t time_steps);
  ~Generator() override = default;

  static DeviceType getDeviceType() { return DeviceType::DeviceTypeGenerator; }
  std::vector<PropertyDescriptor> getProperties() override;

  TARVIK_SERIES_MEMBER(double, P, getPProfile, setP, getPAt, setPAt, setAllP, getP, setPValues)
  TARVIK_SERIES_MEMBER(double, Vset, getVsetProfile, setVset, getVsetAt, setVsetAt, setAllVset,
                       getVset, setVsetValues)
  TARVIK_SERIES_MEMBER(arma::uword, controllable, getControllableProfile, setControllable,
                       getControllableAt, setControllableAt, setAllControllable, getControllable,
                       setControllableValues)
  TARVIK_SERIES_MEMBER(arma::uword, dispatchable, getDispatchableProfile, setDispatchable,
                       getDispatchableAt, setDispatchableAt, setAllDispatchable, getDispatchable,
                       setDispatchableValues)
  TARVIK_SERIES_MEMBER(double, Q, getQProfile, setQ, getQAt, setQAt, setAllQ, getQ, setQValues)
  TARVIK_SERIES_MEMBER(double, availability, getAvailabilityProfile, setAvailability,
                       getAvailabilityAt, setAvailabilityAt, setAllAvailability, getAvailability,
                       setAvailabilityValues)

  double getPmin() const { return Pmin; }
  void setPmin(double value) { Pmin = value; }
  double getPmax() const { return Pmax; }
  void setPmax(double value) { Pmax = value; }
  double getQmin() const { return Qmin; }
  void setQmin(double value) { Qmin = value; }
  double getQmax() const { return Qmax; }
  void setQmax(double value) { Qmax = value; }
  double getNominalPower() const { return nominal_power; }
  void setNominalPower(double value) { nominal_power = value; }
  double getStartupCost() const { return startup_cost; }
  void setStartupCost(double value) { startup_cost = value; }
  double getShutdownCost() const { return shutdown_cost; }
  void setShutdownCost(double value) { shutdown_cost = value; }
  double getRampUp() const { return ramp_up; }
  void setRampUp(double value) { ramp_up = value; }
  double getRampDown() const { return ramp_down; }
  void setRampDown(double value) { ramp_down = value; }
  double getMinTimeOn() const { return min_time_on; }
  void setMinTimeOn(double value) { min_time_on = value; }
  double getMinTimeOff() const { return min_time_off; }
  void setMinTimeOff(double value) { min_time_off = value; }

  // Replaces Q by the reactive power that one power factor per time step implies for P:
  // Q = sign(pf) * P * sqrt(1 - pf^2) / |pf|, so a negative factor gives Q of the opposite sign
  // to P. Fails with std::invalid_argument, leaving Q as it was, unless there is one factor per
  // time step and every factor is nonzero and at most 1 in magnitude.
  void setQFromPowerFactor(const arma::vec& pf);

  TARVIK_TIME_AXIS(InjectionDevice, P, Vset, controllable, dispatchable, Q, availability)

 private:
  Profile<double> P;                   // MW
  Profile<double> Vset;                // p.u.
  double Pmin;                         // MW
  double Pmax;                         // MW
  double Qmin;                         // MVAr
  double Qmax;                         // MVAr
  Profile<arma::uword> controllable;   // 1: controls its node's voltage at Vset; 0: injects Q
  Profile<arma::uword> dispatchable;   // 0/1
  Profile<double> Q;                   // MVAr, injected when not controllable
  Profile<double> availability;        // share of the unit available
  double nominal_power = 0.0;          // MVA
  double startup_cost = 1.0;           // EUR/h
  double shutdown_cost = 1.0;          // EUR/h
  double ramp_up = 1e20;               // MW/h
  double ramp_down = 1e20;             // MW/h
  double min_time_on = 0.0;            // h
  double min_time_off = 0.0;           // h
};

}  // namespace tarvik
