#include "model/battery.h"

#include <utility>

namespace tarvik {

Battery::Battery(std::string uuid, std::string secondary_id, std::string name,
                 const std::shared_ptr<CalculationNode>& calc_node,
                 std::shared_ptr<ConnectivityNode> cn, uint64_t time_steps,
                 arma::uword active_default, double P, double Vset, double Pmin, double Pmax,
                 double Qmin, double Qmax, double nominal_energy, double soc_min, double soc_max,
                 arma::uword controllable_default, double Q, double charge_efficiency,
                 double discharge_efficiency, double cost_2, double cost_1, double cost_0)
    : Generator(std::move(uuid), std::move(secondary_id), std::move(name), calc_node,
                std::move(cn), time_steps, active_default, P, Vset, Pmin, Pmax, Qmin, Qmax,
                controllable_default, Q, cost_2, cost_1, cost_0, 1e-20, 1e-20, 1e-20, 1e-20,
                1e-20, 1e-20, 1),
      nominal_energy(nominal_energy),
      soc_min(soc_min),
      soc_max(soc_max),
      charge_efficiency(charge_efficiency),
      discharge_efficiency(discharge_efficiency) {}

// Unlike a generator's, Q starts at 0.8 here.
Battery::Battery(uint64_t time_steps)
    : Battery("", "", "", nullptr, nullptr, time_steps, 1, 0.0, 1.0, 0.0, 9999.0, 0.0, 9999.0,
              9999.0, 0.0, 1.0, 1, 0.8, 1.0, 1.0, 0.0, 0.0, 0.0) {}

std::vector<PropertyDescriptor> Battery::getProperties() {
  auto list = Generator::getProperties();
  // The nominal energy's row carries a leading underscore, unlike the member and file key.
  list.emplace_back(&nominal_energy, "_nominal_energy", "_nominal_energy", "MWh",
                    "Nominal energy");
  list.emplace_back(&soc_min, "soc_min", "soc_min", "p.u.", "Minimum state of charge");
  list.emplace_back(&soc_max, "soc_max", "soc_max", "p.u.", "Maximum state of charge");
  list.emplace_back(&charge_efficiency, "charge_efficiency", "charge_efficiency", "p.u.",
                    "Charge efficiency");
  list.emplace_back(&discharge_efficiency, "discharge_efficiency", "discharge_efficiency", "p.u.",
                    "Discharge efficiency");
  return list;
}

}  // namespace tarvik
