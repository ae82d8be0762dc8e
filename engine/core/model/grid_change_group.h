#pragma once

#include <algorithm>
#include <cstddef>
#include <deque>
#include <memory>
#include <vector>

#include "model/grid_change.h"

namespace tarvik {

// An ordered list of records that owns copies of what it is given. Each record sits in a block
// of its own held by shared pointer, so a record handed out (to Python) stays valid however the
// list changes later: a record dropped from the list lives on for whoever still holds it.
// Copying the list copies the records.
template <typename T>
class RecordList {
 public:
  using Records = std::deque<std::shared_ptr<T>>;

  RecordList() = default;
  RecordList(const RecordList& other) {
    for (const auto& record : other.records) add(*record);
  }
  RecordList& operator=(const RecordList& other) {
    if (this != &other) assignFrom(other.records.size(), [&](std::size_t i) -> const T& {
        return *other.records[i];
      });
    return *this;
  }
  RecordList(RecordList&&) noexcept = default;
  RecordList& operator=(RecordList&&) noexcept = default;

  void add(const T& record) { records.push_back(std::make_shared<T>(record)); }
  const Records& get() const { return records; }
  std::size_t size() const { return records.size(); }

  // The list becomes copies of the given records. The records already stored are assigned in
  // place, position by position, so that whoever holds one keeps seeing that position; surplus
  // given records are appended, surplus stored ones dropped from the end.
  void assign(const std::vector<T>& given) {
    assignFrom(given.size(), [&](std::size_t i) -> const T& { return given[i]; });
  }

 private:
  template <typename At>
  void assignFrom(std::size_t n, At at) {
    // Copies first: a failing copy leaves the list as it was.
    std::vector<T> copies;
    copies.reserve(n);
    for (std::size_t i = 0; i < n; ++i) copies.push_back(at(i));
    const std::size_t kept = std::min(n, records.size());
    // Copy-assigned: a stored group keeps its own change records too.
    for (std::size_t i = 0; i < kept; ++i) *records[i] = copies[i];
    for (std::size_t i = kept; i < n; ++i)
      records.push_back(std::make_shared<T>(std::move(copies[i])));
    records.resize(n);
  }

  Records records;
};

// Grid changes applied together, in their order.
class GridChangeGroup {
 public:
  using Changes = RecordList<GridChange>::Records;

  // Appends a copy of the change.
  void add(const GridChange& change) { changes.add(change); }
  const Changes& getChanges() const { return changes.get(); }
  // The group's changes become copies of the given ones, in order.
  void setChanges(const std::vector<GridChange>& given) { changes.assign(given); }

 private:
  RecordList<GridChange> changes;
};

}  // namespace tarvik
