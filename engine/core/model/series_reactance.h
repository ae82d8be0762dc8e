#pragma once

#include <memory>
#include <string>
#include <vector>

#include "model/branch_device.h"
#include "model/branch_values.h"

namespace tarvik {

// A branch made of a series impedance per sequence; the base of the two-winding transformers.
class SeriesReactance : public BranchDevice, public SeriesImpedances {
 public:
  SeriesReactance(std::string uuid, std::string secondary_id, std::string name,
                  const NodePtr& calc_node_from, const NodePtr& calc_node_to,
                  std::shared_ptr<ConnectivityNode> cn_from,
                  std::shared_ptr<ConnectivityNode> cn_to, uint64_t time_steps,
                  arma::uword active_default, double rate, double contingency_rate,
                  arma::uword monitor_loading_default, arma::uword monitor_contingency_default,
                  double r, double x, double r0, double x0, double r2, double x2,
                  PhasesConnection phase_connection_from, PhasesConnection phase_connection_to);
  // Model readers: no nodes, impedances 1e-20, the branch defaults otherwise.
  explicit SeriesReactance(uint64_t time_steps);
  ~SeriesReactance() override = default;

  static DeviceType getDeviceType() { return DeviceTypeSeriesReactance; }
  std::vector<PropertyDescriptor> getProperties() override;
};

}  // namespace tarvik
