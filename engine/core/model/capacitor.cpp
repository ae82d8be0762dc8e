#include "model/capacitor.h"

#include <utility>

namespace tarvik {

Capacitor::Capacitor(std::string uuid, std::string secondary_id, std::string name,
                     const std::shared_ptr<CalculationNode>& calc_node,
                     std::shared_ptr<ConnectivityNode> cn, uint64_t time_steps,
                     arma::uword active_default, double G, double B, double Bmin, double Bmax)
    : InjectionDevice(std::move(uuid), std::move(secondary_id), std::move(name), calc_node,
                      std::move(cn), time_steps, active_default, 0.0, 0.0, 0.0),
      G(time_steps, G),
      B(time_steps, B),
      Bmin(Bmin),
      Bmax(Bmax) {}

Capacitor::Capacitor(uint64_t time_steps)
    : Capacitor("", "", "", nullptr, nullptr, time_steps, 1, 0.0, 0.0, -9999.0, 9999.0) {}

}  // namespace tarvik
