/*
 * Cuts time stamps into runs of consecutive positions and picks values out of a vector by
 * position. getTimeGroups turns each stamp into a calendar key through localTime and periodKey and
 * closes a group when the key changes. The keys follow the local time zone, so the same stamps can
 * give other groups under another zone setting.
 */
#include "model/time_groups.h"

#include <ctime>
#include <limits>
#include <stdexcept>
#include <string>

#include "common/utils.h"

namespace tarvik {

namespace {

std::tm localTime(arma::uword stamp) {
  const auto invalid = [stamp]() {
    return std::invalid_argument("time stamp " + std::to_string(stamp) +
                                 " cannot be converted to local time");
  };
  // A stamp above this limit does not fit the signed type and could turn negative in the cast
  // below.
  if (stamp > static_cast<arma::uword>(std::numeric_limits<std::time_t>::max())) throw invalid();
  const auto seconds = static_cast<std::time_t>(stamp);
  std::tm date{};
  if (localtime_r(&seconds, &date) == nullptr) throw invalid();
  return date;
}

// The period of a stamp under the grouping; steps of equal keys share a group.
int periodKey(arma::uword stamp, TimeGrouping grouping) {
  const std::tm date = localTime(stamp);
  switch (grouping) {
    case TimeGrouping::Monthly:
      return date.tm_mon;
    case TimeGrouping::Weekly:
      return weekOfYear(date);
    case TimeGrouping::Daily:
      return date.tm_yday;
    case TimeGrouping::Hourly:
      return date.tm_hour;
    default:
      return 0;
  }
}

}  // namespace

arma::uvec selectByIndices(const arma::uvec& source, const std::vector<uint64_t>& indices) {
  arma::uvec selected(indices.size());
  for (size_t i = 0; i < indices.size(); ++i) {
    if (indices[i] >= source.n_elem)
      throw std::out_of_range("time index " + std::to_string(indices[i]) + " is beyond the " +
                              std::to_string(source.n_elem) + " time steps");
    selected[i] = source[indices[i]];
  }
  return selected;
}

TimeGroups getTimeGroups(const arma::uvec& times, TimeGrouping grouping) {
  TimeGroups groups;
  // Without this return, times.n_elem - 1 would wrap around, because the count is unsigned.
  if (times.is_empty()) return groups;
  if (grouping == TimeGrouping::MAX) {
    for (arma::uword n = 0; n < times.n_elem; ++n) groups.emplace_back(arma::uvec{n});
    return groups;
  }
  const bool by_period = grouping == TimeGrouping::Monthly || grouping == TimeGrouping::Weekly || grouping == TimeGrouping::Daily ||
                         grouping == TimeGrouping::Hourly;
  if (!by_period) {
    groups.emplace_back(arma::regspace<arma::uvec>(0, times.n_elem - 1));
    return groups;
  }
  // The keys are compared step to step, so the first step of each new period opens its group.
  arma::uword first = 0;
  int key = periodKey(times[0], grouping);
  for (arma::uword n = 1; n < times.n_elem; ++n) {
    // Daily keys 4, 4, 5, 5, 5 give the groups {0, 1} and {2, 3, 4}. A key that comes back after a
    // different one opens a new group.
    const int next = periodKey(times[n], grouping);
    if (next == key) continue;
    groups.emplace_back(arma::regspace<arma::uvec>(first, n - 1));
    first = n;
    key = next;
  }
  // The loop closes a group only when a later step differs, so the last one is still open here.
  groups.emplace_back(arma::regspace<arma::uvec>(first, times.n_elem - 1));
  return groups;
}

}  // namespace tarvik
