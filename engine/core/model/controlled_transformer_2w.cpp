/*
 * Holds the bodies of the one-tap transformer template and instantiates them for both tap kinds,
 * matching the extern template declarations in the header.
 */
#include "model/controlled_transformer_2w.h"

namespace tarvik {

template <ControlledTap Tap>
ControlledTransformer2W<Tap>::ControlledTransformer2W(uint64_t time_steps)
    : ControlledTransformer2W(BranchArgs{.time_steps = time_steps}, Voltages{},
                              SeriesImpedances::uniform(kTinyImpedance),
                              ShuntAdmittances::uniform(kTinyImpedance), Values{}) {}

template <ControlledTap Tap>
std::vector<PropertyDescriptor> ControlledTransformer2W<Tap>::getProperties() {
  auto list = Transformer2W::getProperties();
  if constexpr (Tap == ControlledTap::Phase)
    appendPhaseLimitRows(list, &tap_min, &tap_max);
  else
    appendTapModuleLimitRows(list, &tap_min, &tap_max);
  return list;
}

// Code that includes the header relies on these instantiations to link, so a new tap kind needs
// its own line here and there.
template class ControlledTransformer2W<ControlledTap::Phase>;
template class ControlledTransformer2W<ControlledTap::Module>;

}  // namespace tarvik
