#include "model/dc_line.h"

#include <utility>

namespace tarvik {

DcLine::DcLine(std::string uuid, std::string secondary_id, std::string name,
               const NodePtr& calc_node_from, const NodePtr& calc_node_to,
               std::shared_ptr<ConnectivityNode> cn_from, std::shared_ptr<ConnectivityNode> cn_to,
               uint64_t time_steps, arma::uword active_default, double rate,
               double contingency_rate, arma::uword monitor_loading_default,
               arma::uword monitor_contingency_default, double length, double r, double alpha)
    : BranchDevice(std::move(uuid), std::move(secondary_id), std::move(name), calc_node_from,
                   calc_node_to, std::move(cn_from), std::move(cn_to), time_steps, active_default,
                   rate, contingency_rate, monitor_loading_default, monitor_contingency_default,
                   GroundedStar, GroundedStar),
      r(time_steps, r),
      r_base(r),
      alpha(alpha),
      length(length) {}

DcLine::DcLine(uint64_t time_steps)
    : DcLine("", "", "", nullptr, nullptr, nullptr, nullptr, time_steps, 1, kDefaultRate,
             kDefaultRate, 1, 1, 0.0, kTinyImpedance, 0.0) {}

std::vector<PropertyDescriptor> DcLine::getProperties() {
  auto list = BranchDevice::getProperties();
  list.emplace_back(&r_base, "r_base", "r_base", "p.u.", "Base resistance @ 20ºC");
  list.emplace_back(&alpha, "alpha", "alpha", "1/K", "Thermal constant of the line material");
  list.emplace_back(&length, "_length", "_length", "km", "Lone longitude");
  return list;
}

void DcLine::resample(const arma::uvec& indices) {
  BranchDevice::resample(indices);
  r.resample(indices);
}

void DcLine::resize(uint64_t n) {
  BranchDevice::resize(n);
  r.resize(n);
}

}  // namespace tarvik
