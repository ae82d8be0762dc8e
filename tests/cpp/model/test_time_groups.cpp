/*
 * Exercises two functions on time stamps: getTimeGroups, which splits stamps given in seconds into
 * lists of step indices, and selectByIndices, which picks elements by position. Tests whose
 * expected groups depend on calendar boundaries first set the zone through ZoneScope. The groups
 * then pass through groupsOf, so that whole nested lists can be compared at once with lists
 * written by hand.
 */
#include <gtest/gtest.h>

#include <ctime>
#include <stdexcept>
#include <vector>

#include "common/scoped_environment.h"
#include "model/time_groups.h"

namespace tarvik {
namespace {

using test_support::ScopedEnvironmentVariable;

// Runs the grouping with the process's local time set to the given zone.
class ZoneScope {
 public:
  // The member initialiser sets TZ before the body runs, so tzset() already reads the new zone.
  explicit ZoneScope(const char* zone) : variable_("TZ", std::string(zone)) { tzset(); }
  ~ZoneScope() { tzset(); }

 private:
  ScopedEnvironmentVariable variable_;
};

// Converts each group to std::vector, because == on Armadillo vectors compares element by element
// and gives no single bool for EXPECT_EQ.
std::vector<std::vector<arma::uword>> groupsOf(const arma::uvec& times, TimeGrouping grouping) {
  std::vector<std::vector<arma::uword>> groups;
  for (const auto& group : getTimeGroups(times, grouping))
    groups.push_back(arma::conv_to<std::vector<arma::uword>>::from(group));
  return groups;
}

// Stamps lie 3600 s apart: hourly(5, 22 * 3600) gives 79200, 82800, 86400, 90000 and 93600, so
// index 2 is the next midnight in UTC.
arma::uvec hourly(arma::uword n, arma::uword start = 0) {
  arma::uvec stamps(n);
  for (arma::uword k = 0; k < n; ++k) stamps[k] = start + 3600 * k;
  return stamps;
}

// Both ends are included: range(0, 23) holds 24 values.
std::vector<arma::uword> range(arma::uword first, arma::uword last) {
  std::vector<arma::uword> values;
  for (arma::uword k = first; k <= last; ++k) values.push_back(k);
  return values;
}

TEST(TimeGroups, EmptyStampsGiveNoGroups) {
  for (TimeGrouping grouping : {TimeGrouping::NoGrouping, TimeGrouping::Monthly, TimeGrouping::Weekly,
                                 TimeGrouping::Daily, TimeGrouping::Hourly, TimeGrouping::MAX})
    EXPECT_TRUE(getTimeGroups(arma::uvec(), grouping).empty()) << static_cast<int>(grouping);
}

// No zone is needed: a single step forms the group {0} whatever period it falls in.
TEST(TimeGroups, OneStampIsOneGroup) {
  for (TimeGrouping grouping : {TimeGrouping::NoGrouping, TimeGrouping::Monthly, TimeGrouping::Weekly,
                                 TimeGrouping::Daily, TimeGrouping::Hourly, TimeGrouping::MAX})
    EXPECT_EQ(groupsOf(arma::uvec{86400}, grouping),
              (std::vector<std::vector<arma::uword>>{{0}}))
        << static_cast<int>(grouping);
}

TEST(TimeGroups, NoGroupingAndMax) {
  EXPECT_EQ(groupsOf(hourly(5), TimeGrouping::NoGrouping), (std::vector<std::vector<arma::uword>>{range(0, 4)}));
  EXPECT_EQ(groupsOf(hourly(3), TimeGrouping::MAX), (std::vector<std::vector<arma::uword>>{{0}, {1}, {2}}));
}

TEST(TimeGroups, EachNewPeriodOpensAGroupAtItsFirstStep) {
  ZoneScope zone("UTC");
  // 48 hourly steps from midnight: one group per day.
  EXPECT_EQ(groupsOf(hourly(48), TimeGrouping::Daily),
            (std::vector<std::vector<arma::uword>>{range(0, 23), range(24, 47)}));
  // Half-hourly stamps: two per hour.
  EXPECT_EQ(groupsOf(arma::uvec{0, 1800, 3600, 5400}, TimeGrouping::Hourly),
            (std::vector<std::vector<arma::uword>>{{0, 1}, {2, 3}}));
  // Starting at 22:00: the first day holds two steps.
  EXPECT_EQ(groupsOf(hourly(5, 22 * 3600), TimeGrouping::Daily),
            (std::vector<std::vector<arma::uword>>{{0, 1}, {2, 3, 4}}));
}

TEST(TimeGroups, WeeksStartOnMondayAndMonthsOnTheFirst) {
  ZoneScope zone("UTC");
  // 1970-01-01 was a Thursday: the first Monday, 1970-01-05, is day 4.
  const arma::uvec days = {0, 86400, 2 * 86400, 3 * 86400, 4 * 86400, 5 * 86400};
  // Steps 0 to 3 are Thursday to Sunday. If weeks began on Sunday, the second group would open at
  // step 3 instead of 4.
  EXPECT_EQ(groupsOf(days, TimeGrouping::Weekly), (std::vector<std::vector<arma::uword>>{{0, 1, 2, 3}, {4, 5}}));
  // 30 January, 31 January, 1 February.
  const arma::uvec month_end = {29 * 86400, 30 * 86400, 31 * 86400};
  EXPECT_EQ(groupsOf(month_end, TimeGrouping::Monthly), (std::vector<std::vector<arma::uword>>{{0, 1}, {2}}));
}

TEST(TimeGroups, PeriodsFollowTheLocalTimeZone) {
  // The same stamps are grouped under both zones, so a difference can come only from the zone.
  const arma::uvec stamps = hourly(48);
  std::vector<std::vector<arma::uword>> utc;
  std::vector<std::vector<arma::uword>> tokyo;
  {
    ZoneScope zone("UTC");
    utc = groupsOf(stamps, TimeGrouping::Daily);
  }
  {
    ZoneScope zone("Asia/Tokyo");  // UTC+9: local midnight falls at 15:00 UTC
    tokyo = groupsOf(stamps, TimeGrouping::Daily);
  }
  // Step 0 is 09:00 in Tokyo, so 15 steps remain in the first local day. Step 15 opens a full day
  // of 24 steps up to 38, and the last 9 steps fall in a third day.
  EXPECT_EQ(tokyo, (std::vector<std::vector<arma::uword>>{range(0, 14), range(15, 38),
                                                          range(39, 47)}));
  EXPECT_NE(utc, tokyo);
}

TEST(TimeGroups, UnrepresentableStampIsRefused) {
  // The cast wraps -1 to the largest unsigned value. The valid stamp 0 before it does not save the
  // call.
  EXPECT_THROW(getTimeGroups(arma::uvec{0, arma::uword(-1)}, TimeGrouping::Daily), std::invalid_argument);
}

TEST(TimeGroups, SelectByIndices) {
  const arma::uvec source = {10, 20, 30};
  // Indices may repeat and come in any order, and the result follows the order of the list.
  const arma::uvec picked = selectByIndices(source, {2, 0, 2});
  EXPECT_EQ(arma::conv_to<std::vector<arma::uword>>::from(picked),
            (std::vector<arma::uword>{30, 10, 30}));
  // Index 3 equals the size, the first position out of range. One such index makes the call throw
  // although index 0 is valid.
  EXPECT_THROW(selectByIndices(source, {0, 3}), std::out_of_range);
  EXPECT_TRUE(selectByIndices(source, {}).is_empty());
}

}  // namespace
}  // namespace tarvik
