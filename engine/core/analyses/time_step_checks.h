#pragma once

#include <cstdint>
#include <vector>

namespace tarvik {

// std::out_of_range naming the first requested time index that is not below time_steps.
void requireTimeIndices(const std::vector<uint64_t>& time_indices, uint64_t time_steps);

}  // namespace tarvik
