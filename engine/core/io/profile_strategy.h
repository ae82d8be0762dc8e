#pragma once

#include <cstdint>

namespace tarvik {

// Where a model file keeps the time series of its devices.
enum class ProfileStrategy : int32_t {
  ProfileStrategyEmbedded = 0,  // inside each device's document
  ProfileStrategyFile = 1,      // in files of their own
};

}  // namespace tarvik
