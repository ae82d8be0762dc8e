#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "model/transformer_2w.h"

namespace tarvik {

// Which tap a transformer with one control moves.
enum class ControlledTap {
  Phase,   // the phase shift (rad), holding a from-side active power (MW)
  Module,  // the tap module (p.u.), holding a from-side voltage (p.u.)
};

// The part a transformer with one controlled tap adds to Transformer2W: the tap per time step
// within fixed limits, the from-side set point it holds and the control mode per time step. The
// concrete kinds name its members through TARVIK_CONTROLLED_TAP_MEMBERS.
template <ControlledTap Tap>
class ControlledTransformer2W : public Transformer2W {
 public:
  // The arguments of Transformer2W, grouped by meaning, with the tap, its limits, the control mode
  // and the set point before the winding connections.
  ControlledTransformer2W(std::string uuid, std::string secondary_id, std::string name,
                          const NodePtr& calc_node_from, const NodePtr& calc_node_to,
                          std::shared_ptr<ConnectivityNode> cn_from,
                          std::shared_ptr<ConnectivityNode> cn_to,
                          uint64_t time_steps, arma::uword active_default,
                          double rate, double contingency_rate,
                          arma::uword monitor_loading_default,
                          arma::uword monitor_contingency_default,
                          double V_high, double V_low,
                          double r, double x, double g, double b,
                          double r0, double x0, double g0, double b0,
                          double r2, double x2, double g2, double b2,
                          double tap, double tap_min, double tap_max,
                          BranchControlModes control_mode, double set_point,
                          PhasesConnection phase_connection_from,
                          PhasesConnection phase_connection_to)
      : Transformer2W(std::move(uuid), std::move(secondary_id), std::move(name), calc_node_from,
                      calc_node_to, std::move(cn_from), std::move(cn_to), time_steps,
                      active_default, rate, contingency_rate, monitor_loading_default,
                      monitor_contingency_default, V_high, V_low, r, x, g, b, r0, x0, g0, b0,
                      r2, x2, g2, b2, phase_connection_from, phase_connection_to),
        tap(time_steps, tap),
        tap_min(tap_min),
        tap_max(tap_max),
        set_point(time_steps, set_point),
        control_mode(time_steps, control_mode) {}

  // Model readers: no phase shift or a tap module of 1, within +-6.28; a set point of 0 MW or
  // 1 p.u.; Fixed; the Transformer2W defaults.
  explicit ControlledTransformer2W(uint64_t time_steps);
  ~ControlledTransformer2W() override = default;

  std::vector<PropertyDescriptor> getProperties() override;
  void resample(const arma::uvec& indices) override;
  void resize(uint64_t n) override;

 protected:
  // The names the profile members carry in messages.
  static constexpr const char* kTapName = Tap == ControlledTap::Phase ? "tap_phase" : "tap_module";
  static constexpr const char* kSetPointName = Tap == ControlledTap::Phase ? "Pfset" : "Vfset";

  Profile<double> tap;        // rad or p.u.
  double tap_min;             // rad or p.u.
  double tap_max;             // rad or p.u.
  Profile<double> set_point;  // MW or p.u.
  Profile<BranchControlModes> control_mode;
};

extern template class ControlledTransformer2W<ControlledTap::Phase>;
extern template class ControlledTransformer2W<ControlledTap::Module>;

}  // namespace tarvik

// The accessors of a controlled transformer, named by the kind: the tap series and its limits
// (get<TapStem>, get<TapStem>Min, ...), the set point series (get<SetPointStem>...) and the
// control mode. Use it in the public section of a class derived from ControlledTransformer2W.
#define TARVIK_CONTROLLED_TAP_MEMBERS(TapStem, SetPointStem)                                     \
  TARVIK_SERIES_MEMBER_NAMED(double, tap, TapStem, kTapName)                                     \
  TARVIK_SERIES_MEMBER_NAMED(double, set_point, SetPointStem, kSetPointName)                     \
  TARVIK_PROFILE_MEMBER(BranchControlModes, control_mode, ControlMode)                           \
  double get##TapStem##Min() const { return tap_min; }                                           \
  void set##TapStem##Min(double value) { tap_min = value; }                                      \
  double get##TapStem##Max() const { return tap_max; }                                           \
  void set##TapStem##Max(double value) { tap_max = value; }
