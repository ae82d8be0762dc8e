#pragma once

#include <armadillo>
#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/assert.h"

namespace tarvik {

// A series of n_elem values stored as one default value plus, by time index, the values that
// differ from it. Element equality is the type's own ==: IEEE for doubles (a NaN always differs,
// -0.0 equals 0.0), identity for node pointers, the code for enumerations.
template <typename T>
class SparseArray {
 public:
  using Entries = std::unordered_map<uint64_t, T>;

  SparseArray() = default;
  SparseArray(uint64_t n_elem, T default_value)
      : default_value(std::move(default_value)), n_elem(n_elem) {}

  // From full values: an entry for every element that differs from the default.
  template <typename Values>
  static SparseArray fromVec(const Values& values, const T& default_value) {
    SparseArray array(values.size(), default_value);
    for (uint64_t t = 0; t < array.n_elem; ++t)
      if (!(values[t] == default_value)) array.entries.emplace(t, values[t]);
    return array;
  }

  uint64_t size() const { return n_elem; }
  const T& getDefaultValue() const { return default_value; }
  const Entries& getEntries() const { return entries; }

  // Any index without an entry reads the default, also one at or beyond n_elem.
  const T& getAt(uint64_t t) const {
    if (entries.empty()) return default_value;
    auto it = entries.find(t);
    return it == entries.end() ? default_value : it->second;
  }

  // Writing the default removes the entry, so the index reads the default again.
  void setAt(uint64_t t, const T& value) {
    assertTrue(t < n_elem);
    if (value == default_value)
      entries.erase(t);
    else
      entries.insert_or_assign(t, value);
  }

  // Stores value at t unless t already has an entry (the first value stays), also when it equals
  // the default: readers keep stored entries as they were written. t must lie below n_elem.
  bool insertEntry(uint64_t t, const T& value) {
    assertTrue(t < n_elem);
    return entries.emplace(t, value).second;
  }

  void fill(const T& value) {
    default_value = value;
    Entries().swap(entries);
  }

  void resize(uint64_t n) {
    if (n < n_elem) std::erase_if(entries, [n](const auto& entry) { return entry.first >= n; });
    n_elem = n;
  }

  // Position i takes the value that stood at indices[i]; an index past the end reads the default.
  void resample(const arma::uvec& indices) {
    Entries resampled;
    for (arma::uword i = 0; i < indices.n_elem; ++i) {
      auto it = entries.find(indices[i]);
      if (it != entries.end()) resampled.emplace(i, it->second);
    }
    entries = std::move(resampled);
    n_elem = indices.n_elem;
  }

  std::vector<T> data() const {
    std::vector<T> values(n_elem, default_value);
    for (const auto& [t, value] : entries) values[t] = value;
    return values;
  }

  // Compares the stored form: two arrays with equal values but other defaults differ.
  bool operator==(const SparseArray& other) const {
    if (!(default_value == other.default_value) || n_elem != other.n_elem ||
        entries.size() != other.entries.size())
      return false;
    for (const auto& [t, value] : entries) {
      auto it = other.entries.find(t);
      if (it == other.entries.end() || !(it->second == value)) return false;
    }
    return true;
  }

 private:
  T default_value{};
  uint64_t n_elem = 0;
  Entries entries;
};

}  // namespace tarvik
