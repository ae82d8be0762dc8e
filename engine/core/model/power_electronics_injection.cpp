#include "model/power_electronics_injection.h"

#include <utility>

namespace tarvik {

PowerElectronicsInjection::PowerElectronicsInjection(
    std::string uuid, std::string secondary_id, std::string name,
    const std::shared_ptr<CalculationNode>& calc_node, std::shared_ptr<ConnectivityNode> cn,
    uint64_t time_steps, arma::uword active_default, double P, double Q, double IP, double IQ,
    double YP, double YQ, double Imin, double Imax)
    : Load(std::move(uuid), std::move(secondary_id), std::move(name), calc_node, std::move(cn),
           time_steps, active_default, P, Q, IP, IQ, YP, YQ),
      Imax(Imax),
      Imin(Imin) {}

PowerElectronicsInjection::PowerElectronicsInjection(uint64_t time_steps)
    : PowerElectronicsInjection("", "", "", nullptr, nullptr, time_steps, 1, 0.0, 0.0, 0.0, 0.0,
                                0.0, 0.0, 0.0, 0.0) {}

std::vector<PropertyDescriptor> PowerElectronicsInjection::getProperties() {
  auto list = Load::getProperties();
  list.emplace_back(&Imin, "Imin", "Imin", "kA", "Minimum current");
  list.emplace_back(&Imax, "Imax", "Imax", "kA", "Maximum current");
  return list;
}

}  // namespace tarvik
