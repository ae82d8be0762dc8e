#include "model/hvdc_line.h"

#include <utility>

namespace tarvik {

HvdcLine::HvdcLine(std::string uuid, std::string secondary_id, std::string name,
                   const NodePtr& calc_node_from, const NodePtr& calc_node_to,
                   std::shared_ptr<ConnectivityNode> cn_from,
                   std::shared_ptr<ConnectivityNode> cn_to, uint64_t time_steps,
                   arma::uword active_default, double rate, double contingency_rate,
                   arma::uword monitor_loading_default, arma::uword monitor_contingency_default,
                   double Pset, double Vf, double Vt, double r, double angle_droop, double length,
                   double min_firing_angle_f, double max_firing_angle_f,
                   double min_firing_angle_t, double max_firing_angle_t,
                   HvdcControlMode control_mode)
    : BranchDevice(std::move(uuid), std::move(secondary_id), std::move(name), calc_node_from,
                   calc_node_to, std::move(cn_from), std::move(cn_to), time_steps,
                   active_default, rate, contingency_rate, monitor_loading_default,
                   monitor_contingency_default, GroundedStar, GroundedStar),
      Pset(time_steps, Pset),
      Vf(time_steps, Vf),
      Vt(time_steps, Vt),
      r(time_steps, r),
      angle_droop(time_steps, angle_droop),
      length(length),
      min_firing_angle_f(min_firing_angle_f),
      max_firing_angle_f(max_firing_angle_f),
      min_firing_angle_t(min_firing_angle_t),
      max_firing_angle_t(max_firing_angle_t),
      control_mode(time_steps, control_mode),
      dispatchable(time_steps, 1) {}

HvdcLine::HvdcLine(uint64_t time_steps)
    : HvdcLine("", "", "", nullptr, nullptr, nullptr, nullptr, time_steps, 1, kDefaultRate,
               kDefaultRate, 1, 1, 0.0, 1.0, 1.0, kTinyImpedance, 360.0, 0.0, -1.0, 1.0, -1.0,
               1.0, HvdcControlPfix) {}

std::vector<PropertyDescriptor> HvdcLine::getProperties() {
  auto list = BranchDevice::getProperties();
  list.emplace_back(&length, "_length", "_length", "km", "Line length");
  list.emplace_back(&min_firing_angle_f, "min_firing_angle_f", "min_firing_angle_f", "rad",
                    "Minimum firing angle of the converter at the 'from' side");
  list.emplace_back(&max_firing_angle_f, "max_firing_angle_f", "max_firing_angle_f", "rad",
                    "Maximum firing angle of the converter at the 'from' side");
  list.emplace_back(&min_firing_angle_t, "min_firing_angle_t", "min_firing_angle_t", "rad",
                    "Minimum firing angle of the converter at the 'to' side");
  list.emplace_back(&max_firing_angle_t, "max_firing_angle_t", "max_firing_angle_t", "rad",
                    "Maximum firing angle of the converter at the 'to' side");
  return list;
}

void HvdcLine::resample(const arma::uvec& indices) {
  BranchDevice::resample(indices);
  resampleEach(indices, Pset, Vf, Vt, r, angle_droop, control_mode, dispatchable);
}

void HvdcLine::resize(uint64_t n) {
  BranchDevice::resize(n);
  resizeEach(n, Pset, Vf, Vt, r, angle_droop, control_mode, dispatchable);
}

}  // namespace tarvik
