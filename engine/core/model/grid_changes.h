#pragma once

#include <vector>

#include "model/grid_change_group.h"

namespace tarvik {

// An ordered list of change groups: the what-if cases an analysis runs through.
class GridChanges {
 public:
  using Groups = RecordList<GridChangeGroup>::Records;

  void add(const GridChangeGroup& group) { groups.add(group); }
  const Groups& getGroups() const { return groups.get(); }
  // The groups become copies of the given ones, in order; a stored group is assigned in place, so
  // its changes already handed out keep showing their positions.
  void setGroups(const std::vector<GridChangeGroup>& given) { groups.assign(given); }

 private:
  RecordList<GridChangeGroup> groups;
};

}  // namespace tarvik
