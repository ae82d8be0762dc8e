#pragma once

#include <armadillo>
#include <cstdint>
#include <deque>
#include <vector>

namespace tarvik {

// The calendar period, in local time, by which a series of time steps is cut into groups (the
// linear optimal power flow solves one problem per group).
enum class TimeGrouping : int32_t {
  NoGrouping = 0,  // one group of every step
  Monthly = 1,
  Weekly = 2,  // week of the year, weeks starting on Monday
  Daily = 3,
  Hourly = 4,
  MAX = 5,  // one group per step
};

// Each group is a column of positions into the time stamps, ascending; together the groups hold
// every position once, in order.
using TimeGroups = std::deque<arma::uvec>;

// Entry i is source[indices[i]]. An index at or beyond the length of source fails with
// std::out_of_range.
arma::uvec selectByIndices(const arma::uvec& source, const std::vector<uint64_t>& indices);

// Cuts Unix time stamps (seconds) into groups of consecutive steps: the first step opens the
// first group and each step whose local-time period differs from that of the step before opens
// the next one. A stamp the local-time conversion cannot represent fails with
// std::invalid_argument.
TimeGroups getTimeGroups(const arma::uvec& times, TimeGrouping grouping);

}  // namespace tarvik
