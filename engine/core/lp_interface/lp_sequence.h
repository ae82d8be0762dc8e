#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include <armadillo>

#include "lp_interface/lp_term.h"

namespace tarvik {

// A linear expression: terms plus a constant. Like terms merge by the identities of their
// variables (x·y and y·x are one term); a term whose coefficient sums to 0 stays stored, and no
// operation removes a term. The expression owns clones of the terms it was given.
class LpSequence {
 public:
  LpSequence() = default;
  explicit LpSequence(const LpTermPtr& term);
  explicit LpSequence(double x) : constant_(x) {}
  LpSequence(const LpSequence& other);
  LpSequence(LpSequence&& other) noexcept = default;
  LpSequence& operator=(const LpSequence&) = delete;
  LpSequence& operator=(LpSequence&&) = delete;

  std::shared_ptr<LpSequence> clone() const;

  // Merges a clone of the term; a term without variable is ignored.
  void addTerm(const LpTermPtr& term);
  // Merges coef·var1[·var2] without an intermediate term (the same effect as addTerm of a new
  // term).
  void merge(double coef, const LpVarPtr& var1, const LpVarPtr& var2 = nullptr);
  // Every term of s scaled by x merged in order (constants untouched).
  void mergeScaled(const LpSequence& s, double x);

  double getConstant() const { return constant_; }
  void setConstant(double x) { constant_ = x; }
  const std::vector<LpTermPtr>& getTerms() const { return terms_; }
  std::size_t getNumTerms() const { return terms_.size(); }
  bool isLinear() const { return product_terms_ == 0; }
  void reserve(std::size_t n) {
    terms_.reserve(n);
    keys_.reserve(n);
  }

  // " + x + 2.0000000000 y - 3.0000000000"; empty for an empty expression with constant 0.
  std::string toString() const;

 private:
  std::size_t find(std::uint64_t key, const LpVarId& a, const LpVarId& b) const;
  void indexTerm(std::size_t position);
  void rebuildIndex(std::size_t capacity);

  std::vector<LpTermPtr> terms_;
  // Per term, a hash of its (unordered) pair of identities: searches compare these contiguous
  // numbers and look at a term itself only when its hash matches.
  std::vector<std::uint64_t> keys_;
  double constant_ = 0.0;
  std::size_t product_terms_ = 0;
  // Open-addressing index of the terms (position + 1, 0 = free), kept once the expression is too
  // long for a linear scan.
  std::vector<std::uint32_t> slots_;
};

using LpSequencePtr = std::shared_ptr<LpSequence>;
using LpSequenceVector = std::deque<LpSequencePtr>;

LpSequencePtr makeLpSequence();
LpSequenceVector makeLpSequenceVector(std::size_t n);
void addVarTerm(const LpSequencePtr& s, double coef, const LpVarPtr& var);

// Scalar operators: new expressions; the operands never change.
LpSequencePtr operator*(double x, const LpSequencePtr& s);
LpSequencePtr operator+(const LpSequencePtr& a, const LpSequencePtr& b);
LpSequencePtr operator+(const LpSequencePtr& a, const LpVarPtr& v);
LpSequencePtr operator+(const LpSequencePtr& a, double x);
LpSequencePtr operator+(double x, const LpSequencePtr& s);
LpSequencePtr operator+(const LpTermPtr& t, const LpTermPtr& u);
LpSequencePtr operator+(const LpTermPtr& t, const LpVarPtr& v);
LpSequencePtr operator+(const LpTermPtr& t, double x);
LpSequencePtr operator+(const LpVarPtr& a, const LpVarPtr& b);
LpSequencePtr operator+(const LpVarPtr& v, const LpTermPtr& t);
LpSequencePtr operator+(const LpVarPtr& v, double x);
LpSequencePtr operator+(double x, const LpVarPtr& v);
LpSequencePtr operator-(const LpSequencePtr& a, const LpSequencePtr& b);
LpSequencePtr operator-(const LpSequencePtr& a, const LpTermPtr& t);
LpSequencePtr operator-(const LpSequencePtr& a, const LpVarPtr& v);
LpSequencePtr operator-(const LpSequencePtr& a, double x);
LpSequencePtr operator-(double x, const LpSequencePtr& s);
LpSequencePtr operator-(double x, const LpVarPtr& v);
LpSequencePtr operator-(const LpVarPtr& a, const LpVarPtr& b);
LpSequencePtr operator-(const LpVarPtr& v, const LpTermPtr& t);
LpSequencePtr operator-(const LpVarPtr& v, double x);

// In place on the left expression; only the variable forms accept (and then set) a null left.
LpSequencePtr& operator+=(LpSequencePtr& a, const LpSequencePtr& s);
LpSequencePtr& operator+=(LpSequencePtr& a, const LpTermPtr& t);
LpSequencePtr& operator+=(LpSequencePtr& a, const LpVarPtr& v);
LpSequencePtr& operator+=(LpSequencePtr& a, double x);
LpSequencePtr& operator-=(LpSequencePtr& a, const LpSequencePtr& s);
LpSequencePtr& operator-=(LpSequencePtr& a, const LpTermPtr& t);
LpSequencePtr& operator-=(LpSequencePtr& a, const LpVarPtr& v);
LpSequencePtr& operator-=(LpSequencePtr& a, double x);

// Element-wise operators: the lengths must agree ("Tarvik assertion error"). Only the two
// expression-vector additions accept null elements (a lone operand is shared, not copied).
LpSequenceVector operator-(const LpSequenceVector& a, const LpSequenceVector& b);
LpSequenceVector operator-(const LpSequenceVector& s, const LpVarVector& v);
LpSequenceVector operator-(const arma::vec& x, const LpSequenceVector& s);
LpSequenceVector operator-(const LpVarVector& a, const LpVarVector& b);
LpSequenceVector operator-(const LpVarVector& v, const arma::vec& x);
LpSequenceVector operator+(const LpSequenceVector& s, const LpVarVector& v);
LpSequenceVector operator+(const LpVarVector& a, const LpVarVector& b);
LpSequenceVector operator*(const arma::vec& x, const LpSequenceVector& s);
LpSequenceVector operator+(const LpSequenceVector& a, const LpSequenceVector& b);
LpSequenceVector& operator+=(LpSequenceVector& a, const LpSequenceVector& b);

// Sparse products: result[k] gains A(k, j)·operand[j] for every stored non-zero, column by column.
LpSequenceVector operator*(const arma::sp_mat& A, const LpSequenceVector& s);
LpSequenceVector operator*(const arma::sp_mat& A, const LpVarVector& v);
LpSequenceVector operator*(const arma::SpMat<arma::uword>& A, const LpSequenceVector& s);
LpSequenceVector operator*(const arma::SpMat<arma::uword>& A, const LpVarVector& v);

// Reductions to one new expression. scaledSum and dot carry first variables and coefficients only.
LpSequencePtr sum(const LpSequenceVector& s);
LpSequencePtr sum(const LpVarVector& v);
LpSequencePtr scaledSum(double w, const LpSequenceVector& s);
LpSequencePtr dot(const arma::vec& x, const LpSequenceVector& s);
LpSequencePtr dot(const arma::vec& x, const LpVarVector& v);

}  // namespace tarvik
