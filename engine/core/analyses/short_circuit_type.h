#pragma once

#include <cstdint>

namespace tarvik {

// Kind of fault of a short-circuit study; 0 is no fault.
enum class ShortCircuitType : int32_t {
  ThreePhase = 1,
  LineGround = 2,
  LineLine = 3,
  LineLineGround = 4,
};

}  // namespace tarvik
