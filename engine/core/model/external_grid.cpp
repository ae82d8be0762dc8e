#include "model/external_grid.h"

#include <utility>

namespace tarvik {

ExternalGrid::ExternalGrid(std::string uuid, std::string secondary_id, std::string name,
                           const std::shared_ptr<CalculationNode>& calc_node,
                           std::shared_ptr<ConnectivityNode> cn, uint64_t time_steps,
                           arma::uword active_default, double P, double Q, double IP, double IQ,
                           double YP, double YQ, double Vm, double Va)
    : Load(std::move(uuid), std::move(secondary_id), std::move(name), calc_node, std::move(cn),
           time_steps, active_default, P, Q, IP, IQ, YP, YQ),
      Vm(time_steps, Vm),
      Va(time_steps, Va) {}

ExternalGrid::ExternalGrid(uint64_t time_steps)
    : ExternalGrid("", "", "", nullptr, nullptr, time_steps, 1, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 1.0,
                   0.0) {}

}  // namespace tarvik
