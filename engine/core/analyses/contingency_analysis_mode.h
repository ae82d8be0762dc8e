#pragma once

#include <cstdint>

namespace tarvik {

// How a contingency analysis evaluates each outage: a full power flow per contingency, or the
// linear outage distribution factors.
enum class ContingencyAnalysisMode : int32_t {
  Full = 0,
  Linear = 1,
};

}  // namespace tarvik
