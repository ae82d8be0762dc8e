#pragma once

#include <memory>
#include <string>
#include <vector>

#include "model/branch_device.h"

namespace tarvik {

// A branch made of a series impedance per sequence; the base of the two-winding transformers.
class SeriesReactance : public BranchDevice {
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

  double getR() const { return r; }
  void setR(double value) { r = value; }
  double getX() const { return x; }
  void setX(double value) { x = value; }
  double getR0() const { return r0; }
  void setR0(double value) { r0 = value; }
  double getX0() const { return x0; }
  void setX0(double value) { x0 = value; }
  double getR2() const { return r2; }
  void setR2(double value) { r2 = value; }
  double getX2() const { return x2; }
  void setX2(double value) { x2 = value; }

 protected:
  // p.u. on the system base
  double r;
  double x;
  double r0;
  double x0;
  double r2;
  double x2;
};

}  // namespace tarvik
