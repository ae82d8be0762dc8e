#include "model/load.h"

#include <utility>

namespace tarvik {

Load::Load(std::string uuid, std::string secondary_id, std::string name,
           const std::shared_ptr<CalculationNode>& calc_node, std::shared_ptr<ConnectivityNode> cn,
           uint64_t time_steps, arma::uword active_default, double P, double Q, double IP,
           double IQ, double YP, double YQ)
    : InjectionDevice(std::move(uuid), std::move(secondary_id), std::move(name), calc_node,
                      std::move(cn), time_steps, active_default, 0.0, 0.0, 0.0),
      P(time_steps, P),
      Q(time_steps, Q),
      IP(time_steps, IP),
      IQ(time_steps, IQ),
      YP(time_steps, YP),
      YQ(time_steps, YQ) {}

Load::Load(uint64_t time_steps)
    : Load("", "", "", nullptr, nullptr, time_steps, 1, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0) {}

}  // namespace tarvik
