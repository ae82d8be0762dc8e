/*
 * Checks who owns the changes in a group and the groups in a collection, and what happens when
 * changes are applied to a device. Copies are deep, while assignment reuses the records already
 * present at the same positions, so a pointer taken earlier may see new contents. Applying is a
 * plain loop over applyChange without rollback.
 */
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "model/grid_change_group.h"
#include "model/grid_changes.h"
#include "model/hvdc_line.h"

namespace tarvik {
namespace {

const std::string kChangeUuid = "0123456789abcdef0123456789abcdef";

// Builds a change covering the single step from t0 to t0 + 1. The default is spelled
// arma::uword{0} so that the value holds the unsigned alternative, the one getUword accepts.
GridChange change(uint64_t t0, ChangeableValue value = arma::uword{0}) {
  return GridChange(kChangeUuid, ChangeableProperty::Active, std::move(value), IntervalType::Custom, t0, t0 + 1);
}

std::vector<uint64_t> firstSteps(const GridChangeGroup& group) {
  std::vector<uint64_t> steps;
  for (const auto& c : group.getChanges()) steps.push_back(c->t0);
  return steps;
}

TEST(GridChangeGroup, CopiesOwnTheirChanges) {
  GridChangeGroup group;
  group.add(change(1));
  GridChangeGroup copy = group;
  copy.getChanges()[0]->t0 = 5;
  EXPECT_EQ(firstSteps(group), (std::vector<uint64_t>{1}));
  group = copy;  // assigned in place: the record group already held stays its first
  EXPECT_EQ(firstSteps(group), (std::vector<uint64_t>{5}));
  EXPECT_NE(group.getChanges()[0], copy.getChanges()[0]);
}

TEST(GridChangeGroup, AssignmentKeepsPositionsAndDropsTheRest) {
  GridChangeGroup group;
  group.setChanges({change(1), change(2), change(3)});
  const auto first = group.getChanges()[0];
  const auto last = group.getChanges()[2];
  // Positions 0 and 1 are overwritten in place, so the pointer in first now shows t0 = 7. The
  // third record leaves the list unmodified and keeps its 3.
  group.setChanges({change(7), change(8)});
  EXPECT_EQ(firstSteps(group), (std::vector<uint64_t>{7, 8}));
  EXPECT_EQ(group.getChanges()[0], first);
  EXPECT_EQ(last->t0, 3u);  // dropped, still owned by whoever held it
  group.setChanges({});
  EXPECT_TRUE(group.getChanges().empty());
}

TEST(GridChanges, CopiesOwnTheirGroups) {
  GridChangeGroup group;
  group.add(change(1));
  GridChanges changes;
  // The same group given twice becomes two separate groups, and copying the collection copies them
  // again. The change added to the copy therefore leaves the source with one.
  changes.setGroups({group, group});
  ASSERT_EQ(changes.getGroups().size(), 2u);
  GridChanges copy = changes;
  copy.getGroups()[1]->add(change(2));
  EXPECT_EQ(changes.getGroups()[1]->getChanges().size(), 1u);
  EXPECT_EQ(copy.getGroups()[1]->getChanges().size(), 2u);
}

TEST(GridChangeGroup, AppliedInOrderUntilAValueIsRefused) {
  HvdcLine line(4);
  line.setUuid(kChangeUuid);
  GridChangeGroup group;
  group.add(change(0));
  group.add(GridChange(kChangeUuid, ChangeableProperty::Active, 0.0, IntervalType::Custom, 1, 2));  // a double, not an uword
  group.add(change(2));
  auto apply = [&] {
    for (const auto& c : group.getChanges()) line.applyChange(*c);
  };
  // Step 0 is switched off, then the double throws and ends the loop before the change for step 2
  // is reached, which gives {0, 1, 1, 1}.
  EXPECT_THROW(apply(), std::runtime_error);
  EXPECT_TRUE(arma::all(line.getActive() == arma::uvec{0, 1, 1, 1}));  // the first stays
}

TEST(ChangeableValue, OnlyTheUnsignedAlternativeIsAnUword) {
  EXPECT_EQ(ChangeableValue(arma::uword{3}).getUword(), 3u);
  // No conversion is attempted: the text "1", the double 1.0 and even a one-element unsigned
  // vector are refused.
  for (const ChangeableValue& value :
       {ChangeableValue(std::string("1")), ChangeableValue(1.0), ChangeableValue(arma::vec{1.0}),
        ChangeableValue(arma::uvec{1})}) {
    try {
      value.getUword();
      FAIL() << "expected an error";
    } catch (const std::runtime_error& error) {
      EXPECT_STREQ(error.what(), "ChangeableValue does not contain an uword :(");
    }
  }
}

}  // namespace
}  // namespace tarvik
