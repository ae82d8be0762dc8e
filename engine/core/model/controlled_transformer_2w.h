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
// concrete kinds name the accessors of its members.
template <ControlledTap Tap>
class ControlledTransformer2W : public Transformer2W {
 public:
  // The tap at every step with its limits, the control mode at every step and the from-side set
  // point it holds; by default those of the model readers. The tap module starts at 1: a module
  // of 0 would put 1/m^2 into the admittances.
  struct Values {
    double tap = Tap == ControlledTap::Phase ? 0.0 : 1.0;  // rad or p.u.
    double tap_min = -kTapLimit;                            // rad or p.u.
    double tap_max = kTapLimit;                             // rad or p.u.
    BranchControlModes control_mode = BranchControlModes::Fixed;
    double set_point = Tap == ControlledTap::Phase ? 0.0 : 1.0;  // MW or p.u.
  };

  ControlledTransformer2W(BranchArgs args, const Voltages& voltages,
                          const SeriesImpedances& impedances, const ShuntAdmittances& admittances,
                          const Values& values)
      : Transformer2W(std::move(args), voltages, impedances, admittances),
        tap(time_steps, values.tap),
        tap_min(values.tap_min),
        tap_max(values.tap_max),
        set_point(time_steps, values.set_point),
        control_mode(time_steps, values.control_mode) {}

  // Model readers: no phase shift or a tap module of 1, within +-6.28; a set point of 0 MW or
  // 1 p.u.; Fixed; the Transformer2W defaults.
  explicit ControlledTransformer2W(uint64_t time_steps);
  ~ControlledTransformer2W() override = default;

  std::vector<PropertyDescriptor> getProperties() override;
  TARVIK_TIME_AXIS(Transformer2W, tap, set_point, control_mode)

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

