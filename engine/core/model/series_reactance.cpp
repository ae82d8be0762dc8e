#include "model/series_reactance.h"

#include <utility>

namespace tarvik {

SeriesReactance::SeriesReactance(std::string uuid, std::string secondary_id, std::string name,
                                 const NodePtr& calc_node_from, const NodePtr& calc_node_to,
                                 std::shared_ptr<ConnectivityNode> cn_from,
                                 std::shared_ptr<ConnectivityNode> cn_to, uint64_t time_steps,
                                 arma::uword active_default, double rate, double contingency_rate,
                                 arma::uword monitor_loading_default,
                                 arma::uword monitor_contingency_default, double r, double x,
                                 double r0, double x0, double r2, double x2,
                                 PhasesConnection phase_connection_from,
                                 PhasesConnection phase_connection_to)
    : BranchDevice(std::move(uuid), std::move(secondary_id), std::move(name), calc_node_from,
                   calc_node_to, std::move(cn_from), std::move(cn_to), time_steps, active_default,
                   rate, contingency_rate, monitor_loading_default, monitor_contingency_default,
                   phase_connection_from, phase_connection_to),
      SeriesImpedances(r, x, r0, x0, r2, x2) {}

SeriesReactance::SeriesReactance(uint64_t time_steps)
    : SeriesReactance("", "", "", nullptr, nullptr, nullptr, nullptr, time_steps, 1, kDefaultRate,
                      kDefaultRate, 1, 1, kTinyImpedance, kTinyImpedance, kTinyImpedance,
                      kTinyImpedance, kTinyImpedance, kTinyImpedance, GroundedStar, GroundedStar) {}

std::vector<PropertyDescriptor> SeriesReactance::getProperties() {
  auto list = BranchDevice::getProperties();
  list.emplace_back(&x, "x", "x", "p.u.", "total positive sequence reactance");
  list.emplace_back(&r, "r", "r", "p.u.", "total positive sequence resistance");
  list.emplace_back(&x0, "x0", "x0", "p.u.", "total zero sequence reactance");
  list.emplace_back(&r0, "r0", "r0", "p.u.", "total zero sequence resistance");
  list.emplace_back(&x2, "x2", "x2", "p.u.", "total negative sequence reactance");
  list.emplace_back(&r2, "r2", "r2", "p.u.", "total negative sequence resistance");
  return list;
}

}  // namespace tarvik
