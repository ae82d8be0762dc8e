#pragma once

#include <armadillo>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/assert.h"
#include "model/sparse_array.h"

namespace tarvik {

// The sparsity decision: the default value to store a sequence sparse with, or nothing when the
// sequence has more than k = max(1, trunc((1 - threshold) * n)) distinct values. A threshold above
// 0.99 counts as 0.9. Ties between equally frequent values go to the one seen first.
template <typename Values, typename T = std::decay_t<decltype(std::declval<Values>()[0])>>
std::optional<T> findDefault(const Values& values, double threshold) {
  const double t = threshold > 0.99 ? 0.9 : threshold;
  const double n = static_cast<double>(values.size());
  const double kd = (1.0 - t) * n;
  if (!(kd < n + 1.0)) return std::nullopt;  // k > n: an empty sequence or a negative threshold
  const uint64_t k = kd < 1.0 ? 1 : static_cast<uint64_t>(kd);

  std::unordered_map<T, std::size_t> position;  // a NaN never finds itself: each one is new
  std::vector<std::pair<T, uint64_t>> counts;
  for (std::size_t i = 0; i < values.size(); ++i) {
    const T& v = values[i];
    auto it = position.find(v);
    if (it != position.end()) {
      ++counts[it->second].second;
      continue;
    }
    if (counts.size() == k) return std::nullopt;
    position.emplace(v, counts.size());
    counts.emplace_back(v, 1);
  }
  if (counts.empty()) return std::nullopt;
  std::size_t best = 0;
  for (std::size_t i = 1; i < counts.size(); ++i)
    if (counts[i].second > counts[best].second) best = i;
  return counts[best].first;
}

// One value per time step, held dense (a vector) or sparse (a default plus the values that differ).
// Profiles are created sparse; a profile built from full values is sparse when it qualifies under
// the sparsity decision.
template <typename T>
class Profile {
 public:
  static constexpr double kSparsity = 0.8;

  Profile() = default;
  Profile(uint64_t n_elem, T default_value)
      : is_sparse(true), sparse_array(n_elem, std::move(default_value)) {}
  Profile(bool is_sparse, SparseArray<T> sparse_array, std::vector<T> dense_array)
      : is_sparse(is_sparse),
        sparse_array(std::move(sparse_array)),
        dense_array(std::move(dense_array)) {}
  Profile(const std::vector<T>& values, bool allow_sparse, double threshold) {
    assignDense(values, allow_sparse, threshold);
  }

  // Double and unsigned profiles from a column of values.
  static Profile fromVec(const arma::Col<T>& values, bool allow_sparse = true,
                         double threshold = kSparsity)
    requires std::is_arithmetic_v<T>
  {
    Profile profile;
    profile.assign(values, allow_sparse, threshold);
    return profile;
  }

  // Replaces the contents by the values, stored sparse when the sparsity decision accepts.
  void assignDense(const std::vector<T>& values, bool allow_sparse, double threshold) {
    assign(values, allow_sparse, threshold);
  }

  uint64_t size() const { return is_sparse ? sparse_array.size() : dense_array.size(); }
  bool isSparse() const { return is_sparse; }
  const SparseArray<T>& getSparseArray() const { return sparse_array; }
  SparseArray<T>& getSparseArray() { return sparse_array; }
  const std::vector<T>& getDenseArray() const { return dense_array; }

  // Dense: range-checked ("invalid vector subscript"). Sparse: any index without an entry reads
  // the default.
  const T& getAt(uint64_t t) const {
    if (is_sparse) return sparse_array.getAt(t);
    if (t >= dense_array.size()) throw std::out_of_range("invalid vector subscript");
    return dense_array[t];
  }

  // t must be below size() in either form; the form never changes.
  void setAt(uint64_t t, const T& value) {
    if (is_sparse) {
      sparse_array.setAt(t, value);
    } else {
      assertTrue(t < dense_array.size());
      dense_array[t] = value;
    }
  }

  // Every step reads value; the profile becomes sparse and keeps its length.
  void fill(const T& value) {
    const uint64_t n = size();
    is_sparse = true;
    sparse_array = SparseArray<T>(n, value);
    std::vector<T>().swap(dense_array);
  }

  // Sparse: steps added read the default. Dense: growing repeats the last value (zero when empty).
  void resize(uint64_t n) {
    if (is_sparse) {
      sparse_array.resize(n);
    } else {
      dense_array.resize(n, dense_array.empty() ? T{} : dense_array.back());
    }
  }

  // Position i takes the value that stood at indices[i]. A sparse profile left with many entries
  // is rebuilt by the sparsity decision. An index past the end fails with std::out_of_range
  // before anything changes.
  void resample(const arma::uvec& indices) {
    const uint64_t n = size();
    for (const arma::uword index : indices) {
      if (index >= n)
        throw std::out_of_range("resample index " + std::to_string(index) +
                                " is past the end of a profile of " + std::to_string(n) +
                                " steps");
    }
    if (is_sparse) {
      sparse_array.resample(indices);
      const double m = static_cast<double>(sparse_array.size());
      constexpr bool kAllowSparse = true;  // the rule decides again, and may keep it sparse
      if (static_cast<double>(sparse_array.getEntries().size()) > (1.0 - sparsity) * m)
        assign(sparse_array.data(), kAllowSparse, sparsity);
      return;
    }
    std::vector<T> resampled;
    resampled.reserve(indices.n_elem);
    for (arma::uword i = 0; i < indices.n_elem; ++i) resampled.push_back(getAt(indices[i]));
    dense_array = std::move(resampled);
  }

  // All values as a column (double and unsigned profiles).
  arma::Col<T> toVec() const
    requires std::is_arithmetic_v<T>
  {
    if (!is_sparse) return arma::Col<T>(dense_array);
    arma::Col<T> values(sparse_array.size());
    values.fill(sparse_array.getDefaultValue());
    for (const auto& [t, value] : sparse_array.getEntries()) values[t] = value;
    return values;
  }

  // Equal when length and form match and the stored values compare equal (sparse: the stored
  // default and entries). A dense and a sparse profile are never equal.
  bool operator==(const Profile& other) const {
    if (size() != other.size() || is_sparse != other.is_sparse) return false;
    if (is_sparse) return sparse_array == other.sparse_array;
    for (std::size_t t = 0; t < dense_array.size(); ++t)
      if (!(dense_array[t] == other.dense_array[t])) return false;
    return true;
  }

 private:
  template <typename Values>
  void assign(const Values& values, bool allow_sparse, double threshold) {
    std::optional<T> default_value;
    if (allow_sparse) default_value = findDefault(values, threshold);
    if (default_value) {
      sparse_array = SparseArray<T>::fromVec(values, *default_value);
      is_sparse = true;
      std::vector<T>().swap(dense_array);
    } else {
      dense_array.assign(values.begin(), values.end());
      sparse_array = SparseArray<T>();
      is_sparse = false;
    }
  }

  bool is_sparse = true;
  SparseArray<T> sparse_array;
  std::vector<T> dense_array;
  double sparsity = kSparsity;
};

}  // namespace tarvik
