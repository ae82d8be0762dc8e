#include "model/generator.h"

#include <cmath>
#include <stdexcept>
#include <string>
#include <utility>

namespace tarvik {

Generator::Generator(std::string uuid, std::string secondary_id, std::string name,
                     const std::shared_ptr<CalculationNode>& calc_node,
                     std::shared_ptr<ConnectivityNode> cn, uint64_t time_steps,
                     arma::uword active_default, double P, double Vset, double Pmin, double Pmax,
                     double Qmin, double Qmax, arma::uword controllable_default, double Q,
                     double cost_2, double cost_1, double cost_0, double r, double x, double r0,
                     double x0, double r2, double x2, arma::uword dispatchable_default)
    : InjectionDevice(std::move(uuid), std::move(secondary_id), std::move(name), calc_node,
                      std::move(cn), time_steps, active_default, cost_2, cost_1, cost_0),
      SeriesImpedances(r, x, r0, x0, r2, x2),
      P(time_steps, P),
      Vset(time_steps, Vset),
      Pmin(Pmin),
      Pmax(Pmax),
      Qmin(Qmin),
      Qmax(Qmax),
      controllable(time_steps, controllable_default),
      dispatchable(time_steps, dispatchable_default),
      Q(time_steps, Q),
      availability(time_steps, 1.0) {}

// The model files and importers set every member afterwards; Qmin starts at 0 here.
Generator::Generator(uint64_t time_steps)
    : Generator("", "", "", nullptr, nullptr, time_steps, 1, 0.0, 1.0, 0.0, 9999.0, 0.0, 9999.0, 1,
                0.0, 0.0, 0.0, 0.0, 1e-20, 1e-20, 1e-20, 1e-20, 1e-20, 1e-20, 1) {}

std::vector<PropertyDescriptor> Generator::getProperties() {
  auto list = InjectionDevice::getProperties();
  const auto add = [&list](double* target, const char* name, const char* unit,
                           const char* description) {
    list.emplace_back(target, name, name, unit, description);
  };
  add(&Pmin, "Pmin", "MW", "Minimum active power");
  add(&Pmax, "Pmax", "MW", "Maximum active power");
  add(&Qmin, "Qmin", "MVAr", "Minimum reactive power");
  add(&Qmax, "Qmax", "MVAr", "Maximum reactive power");
  add(&nominal_power, "nominal_power", "", "Device nominal power");
  add(&r, "r", "p.u.", "total positive sequence resistance");
  add(&x, "x", "p.u.", "total positive sequence reactance");
  add(&r0, "r0", "p.u.", "total zero sequence resistance");
  add(&x0, "x0", "p.u.", "total zero sequence reactance");
  add(&r2, "r2", "p.u.", "total negative sequence resistance");
  add(&x2, "x2", "p.u.", "total negative sequence reactance");
  return list;
}

void Generator::setQFromPowerFactor(const arma::vec& pf) {
  if (pf.n_elem != getTimeSteps() || P.size() != getTimeSteps())
    throw std::invalid_argument("setQFromPowerFactor: " + std::to_string(pf.n_elem) +
                                " power factors given for a device of " +
                                std::to_string(getTimeSteps()) + " time steps");
  // A factor of 0 has no finite reactive power and one beyond 1 has none at all.
  for (arma::uword t = 0; t < pf.n_elem; ++t)
    if (!(pf[t] != 0.0 && std::abs(pf[t]) <= 1.0))
      throw std::invalid_argument("setQFromPowerFactor: power factor " + std::to_string(pf[t]) +
                                  " at time step " + std::to_string(t) +
                                  " is not in [-1, 0) or (0, 1]");
  const arma::vec p = P.toVec();
  arma::vec q(pf.n_elem);
  for (arma::uword t = 0; t < pf.n_elem; ++t)
    q[t] = std::copysign(1.0, pf[t]) * p[t] * std::sqrt(1.0 - pf[t] * pf[t]) / std::abs(pf[t]);
  setQValues(q);
}

}  // namespace tarvik
