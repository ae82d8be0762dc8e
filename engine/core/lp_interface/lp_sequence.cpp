// A linear expression  sum_t coef_t x_t (+ products coef_t x_t y_t) + constant. Like terms (the
// same variables, in either order) merge by adding their coefficients, so a + b holds one term
// per variable or pair; a term whose coefficient sums to 0 stays, with coefficient 0.
#include "lp_interface/lp_sequence.h"

#include <limits>
#include <stdexcept>

#include "common/assert.h"
#include "common/text.h"

namespace tarvik {
namespace {

// Serves as the "no such term" answer of find; merge caps the list far enough below this value
// that no real position can equal it.
constexpr std::size_t kNotFound = std::numeric_limits<std::size_t>::max();
// Up to this many terms a scan over the terms is faster than any index.
constexpr std::size_t kScanLimit = 12;

// Folds high bits down with shifts and multiplications, because the index picks a slot from the
// low bits of the key alone. The arithmetic is unsigned, so overflow wraps and is harmless.
std::uint64_t mixId(const LpVarId& id) {
  std::uint64_t z = id.lo ^ (id.hi * 0x9E3779B97F4A7C15ULL);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  return z ^ (z >> 31);
}

// Symmetric in its two identities, so x·y and y·x land in the same slot.
std::uint64_t pairHash(const LpVarId& a, const LpVarId& b) { return mixId(a) + mixId(b); }

const LpVarId& secondId(const LpTerm& t) {
  static const LpVarId kNone{};
  return t.getVar2() ? t.getVar2()->getId() : kNone;
}

// A matching key only suggests a match, since different pairs can hash alike; this comparison
// decides. Both orders are tried because pairHash gives x·y and y·x the same key.
bool sameKey(const LpTerm& t, const LpVarId& a, const LpVarId& b) {
  const LpVarId& t1 = t.getVar1()->getId();
  const LpVarId& t2 = secondId(t);
  return (t1 == a && t2 == b) || (t1 == b && t2 == a);
}

// Hands back the same pointer it checked, so a call can be chained, as in required(s)->merge(...),
// without touching the reference count.
template <typename T>
const T& required(const T& ptr) {
  if (!ptr) throw std::invalid_argument("LP operand is not set");
  return ptr;
}

template <typename Vector>
void requireAllSet(const Vector& v) {
  for (const auto& p : v) required(p);
}

void checkLengths(std::size_t a, std::size_t b) { assertTrue(a == b, "Tarvik assertion error"); }

// The term count is only a capacity hint, an upper bound when operands share variables. The terms
// themselves still have to be merged in by the caller.
LpSequencePtr withConstant(double c, std::size_t terms = 0) {
  auto out = std::make_shared<LpSequence>(c);
  out->reserve(terms);
  return out;
}

}  // namespace

// Goes through merge like every other addition, so a null term or one without a variable leaves an
// empty expression with constant 0.
LpSequence::LpSequence(const LpTermPtr& term) { addTerm(term); }

// The terms are cloned because merge changes coefficients in place, and a shared term would alter
// both expressions. Keys and slots can be copied as they are: they refer to positions, and the
// clones keep the order of the originals.
LpSequence::LpSequence(const LpSequence& other)
    : keys_(other.keys_),
      constant_(other.constant_),
      product_terms_(other.product_terms_),
      slots_(other.slots_) {
  terms_.reserve(other.terms_.size());
  for (const auto& t : other.terms_) terms_.push_back(cloneLpTerm(t));
}

std::shared_ptr<LpSequence> LpSequence::clone() const { return std::make_shared<LpSequence>(*this); }

void LpSequence::addTerm(const LpTermPtr& term) {
  if (term) merge(term->getCoef(), term->getVar1(), term->getVar2());
}

// Returns the position of the term for this unordered pair, or kNotFound. The key must be pairHash
// of the same a and b, otherwise an existing term is missed and merge would store a duplicate.
std::size_t LpSequence::find(std::uint64_t key, const LpVarId& a, const LpVarId& b) const {
  // No slots means the expression is still short enough to scan. Once an index exists it covers
  // every term, so the scan is not needed as a fallback.
  if (slots_.empty()) {
    for (std::size_t p = 0; p < keys_.size(); ++p)
      if (keys_[p] == key && sameKey(*terms_[p], a, b)) return p;
    return kNotFound;
  }
  // Masking replaces a modulo and works because the capacity is a power of two: with 64 slots the
  // mask is 63, and a probe past slot 63 wraps to 0.
  const std::size_t mask = slots_.size() - 1;
  // The loop has no bound of its own; it ends because merge keeps at least half of the slots free.
  // Stopping at the first free slot is valid since terms are never removed, so no gap can open
  // before an entry placed further along.
  for (std::size_t s = key & mask;; s = (s + 1) & mask) {
    const std::uint32_t entry = slots_[s];
    if (entry == 0) return kNotFound;
    if (keys_[entry - 1] == key && sameKey(*terms_[entry - 1], a, b)) return entry - 1;
  }
}

// Expects the key of this position to be stored already, the term not to be indexed yet, and a
// free slot to exist; without one the probing would not end.
void LpSequence::indexTerm(std::size_t position) {
  const std::size_t mask = slots_.size() - 1;
  std::size_t s = keys_[position] & mask;
  while (slots_[s] != 0) s = (s + 1) & mask;
  // Stored one higher than the position so that 0 can mean free: the term at position 0 is entered
  // as 1.
  slots_[s] = static_cast<std::uint32_t>(position + 1);
}

// The capacity must be a power of two larger than the number of terms. Keys are reused, so growing
// the index does not hash any identity again.
void LpSequence::rebuildIndex(std::size_t capacity) {
  slots_.assign(capacity, 0);
  for (std::size_t p = 0; p < terms_.size(); ++p) indexTerm(p);
}

// The single place where terms enter an expression, which keeps terms_, keys_, product_terms_ and
// slots_ in step. A null var1 is ignored, so operators that pass a variable straight here treat an
// unset one as adding nothing.
void LpSequence::merge(double coef, const LpVarPtr& var1, const LpVarPtr& var2) {
  if (!var1) return;
  const LpVarId& a = var1->getId();
  static const LpVarId kNone{};
  const LpVarId& b = var2 ? var2->getId() : kNone;
  const std::uint64_t key = pairHash(a, b);
  const std::size_t found = find(key, a, b);
  if (found != kNotFound) {
    // Neither the position nor the key changes, so the index stays valid. A sum of 0 is kept as
    // well: 2x merged with -2x leaves x with coefficient 0.
    terms_[found]->addToCoef(coef);
    return;
  }
  // Slots hold position + 1 in 32 bits, so the list must stop growing before that number could
  // overflow.
  if (terms_.size() >= std::numeric_limits<std::uint32_t>::max() - 1)
    throw std::length_error("LP expression too long");
  terms_.push_back(std::make_shared<LpTerm>(coef, var1, var2));
  keys_.push_back(key);
  if (var2) ++product_terms_;
  const std::size_t n = terms_.size();
  // The new term is entered directly while the index stays at most half full. The 13th term builds
  // the first index with 64 slots; the 33rd no longer fits, as 66 > 64, and forces a rebuild.
  if (!slots_.empty() && 2 * n <= slots_.size()) {
    indexTerm(n - 1);
  } else if (n > kScanLimit) {
    // At least four slots per term leave room to double before the next rebuild: 33 terms need
    // 132, so 64 grows to 128 and then 256.
    std::size_t capacity = 64;
    while (capacity < 4 * n) capacity *= 2;
    rebuildIndex(capacity);
  }
}

void LpSequence::mergeScaled(const LpSequence& s, double x) {
  if (&s == this) {  // merging into itself: walk a snapshot, the list may grow meanwhile
    const LpSequence snapshot(s);
    mergeScaled(snapshot, x);
    return;
  }
  // Only terms are handled here, so callers must combine the constants themselves. A factor of 0
  // still brings in each variable of s, with coefficient 0 for finite coefficients.
  for (const auto& t : s.terms_) merge(t->getCoef() * x, t->getVar1(), t->getVar2());
}

std::string LpSequence::toString() const {
  std::string out;
  for (const auto& t : terms_) {
    // The sign is written here; a negative term's text is its magnitude alone.
    const bool positive = t->getCoef() > 0.0;
    out += positive ? " + " : " - ";
    t->appendText(out, positive);
  }
  // The constant is written as sign and magnitude like the terms, so -3 becomes " - 3.0000000000"
  // with a single minus.
  if (constant_ != 0.0) {
    out += constant_ > 0.0 ? " + " : " - ";
    out += doubleToString(constant_ > 0.0 ? constant_ : -constant_, 10);
  }
  return out;
}

LpSequencePtr makeLpSequence() { return std::make_shared<LpSequence>(); }

LpSequenceVector makeLpSequenceVector(std::size_t n) {
  LpSequenceVector out;
  // Each element gets its own expression. Sizing the container directly would give null pointers,
  // and filling it with one pointer would make all elements the same expression.
  for (std::size_t i = 0; i < n; ++i) out.push_back(makeLpSequence());
  return out;
}

void addVarTerm(const LpSequencePtr& s, double coef, const LpVarPtr& var) {
  // Changes the expression itself, so every holder of this pointer sees the new term. An unset
  // expression throws, whereas an unset variable adds nothing.
  required(s)->merge(coef, var);
}

// ---- scalar operators -------------------------------------------------------------------------

LpSequencePtr operator*(double x, const LpSequencePtr& s) {
  required(s);
  // The constant is scaled here because mergeScaled leaves it out: 2 * (3x + 1) starts with
  // constant 2 and then receives 6x.
  auto out = withConstant(x * s->getConstant(), s->getNumTerms());
  out->mergeScaled(*s, x);
  return out;
}

LpSequencePtr operator+(const LpSequencePtr& a, const LpSequencePtr& b) {
  required(a);
  required(b);
  // The reserved size assumes no shared variables. For (x + 2y + 1) + (3y + 4) it reserves 3
  // terms, but the result x + 5y + 5 holds 2.
  auto out = withConstant(a->getConstant() + b->getConstant(), a->getNumTerms() + b->getNumTerms());
  out->mergeScaled(*a, 1.0);
  out->mergeScaled(*b, 1.0);
  return out;
}

LpSequencePtr operator+(const LpSequencePtr& a, const LpVarPtr& v) {
  required(a);
  auto out = withConstant(a->getConstant(), a->getNumTerms() + 1);
  out->mergeScaled(*a, 1.0);
  out->merge(1.0, v);
  return out;
}

LpSequencePtr operator+(const LpSequencePtr& a, double x) {
  auto out = withConstant(required(a)->getConstant() + x);
  out->mergeScaled(*a, 1.0);
  return out;
}

LpSequencePtr operator+(double x, const LpSequencePtr& s) {
  auto out = withConstant(x + required(s)->getConstant());
  out->mergeScaled(*s, 1.0);
  return out;
}

LpSequencePtr operator+(const LpTermPtr& t, const LpTermPtr& u) {
  auto out = withConstant(0.0);
  // addTerm would silently skip a null term, so required is applied first to turn an unset operand
  // into an exception.
  out->addTerm(required(t));
  out->addTerm(required(u));
  return out;
}

LpSequencePtr operator+(const LpTermPtr& t, const LpVarPtr& v) {
  auto out = withConstant(0.0);
  out->addTerm(required(t));
  out->merge(1.0, v);
  return out;
}

LpSequencePtr operator+(const LpTermPtr& t, double x) {
  auto out = withConstant(x);
  out->addTerm(required(t));
  return out;
}

LpSequencePtr operator+(const LpVarPtr& a, const LpVarPtr& b) {
  auto out = withConstant(0.0);
  out->merge(1.0, a);
  out->merge(1.0, b);
  return out;
}

LpSequencePtr operator+(const LpVarPtr& v, const LpTermPtr& t) {
  auto out = withConstant(0.0);
  // Operands are merged from left to right because terms keep the order of first appearance, which
  // getTerms and toString then show.
  out->merge(1.0, v);
  out->addTerm(required(t));
  return out;
}

LpSequencePtr operator+(const LpVarPtr& v, double x) {
  auto out = withConstant(x);
  out->merge(1.0, v);
  return out;
}

LpSequencePtr operator+(double x, const LpVarPtr& v) { return v + x; }

LpSequencePtr operator-(const LpSequencePtr& a, const LpSequencePtr& b) {
  required(a);
  required(b);
  auto out = withConstant(a->getConstant() - b->getConstant(), a->getNumTerms() + b->getNumTerms());
  out->mergeScaled(*a, 1.0);
  // Variables common to both sides cancel to coefficient 0 but remain listed, so a - a still holds
  // every term of a.
  out->mergeScaled(*b, -1.0);
  return out;
}

LpSequencePtr operator-(const LpSequencePtr& a, const LpTermPtr& t) {
  required(a);
  auto out = withConstant(a->getConstant(), a->getNumTerms() + 1);
  out->mergeScaled(*a, 1.0);
  required(t);
  // The negated coefficient is merged directly, which leaves t unchanged and needs no temporary
  // term.
  out->merge(-t->getCoef(), t->getVar1(), t->getVar2());
  return out;
}

LpSequencePtr operator-(const LpSequencePtr& a, const LpVarPtr& v) {
  required(a);
  auto out = withConstant(a->getConstant(), a->getNumTerms() + 1);
  out->mergeScaled(*a, 1.0);
  out->merge(-1.0, v);
  return out;
}

LpSequencePtr operator-(const LpSequencePtr& a, double x) {
  auto out = withConstant(required(a)->getConstant() - x);
  out->mergeScaled(*a, 1.0);
  return out;
}

LpSequencePtr operator-(double x, const LpSequencePtr& s) {
  // Starts from the difference of the constants and then subtracts the terms: 10 - (2y + 3) gives
  // constant 7 and the term -2y.
  auto out = withConstant(x - required(s)->getConstant());
  out->mergeScaled(*s, -1.0);
  return out;
}

LpSequencePtr operator-(double x, const LpVarPtr& v) {
  auto out = withConstant(x);
  out->merge(-1.0, v);
  return out;
}

LpSequencePtr operator-(const LpVarPtr& a, const LpVarPtr& b) {
  auto out = withConstant(0.0);
  out->merge(1.0, a);
  out->merge(-1.0, b);
  return out;
}

LpSequencePtr operator-(const LpVarPtr& v, const LpTermPtr& t) {
  auto out = withConstant(0.0);
  out->merge(1.0, v);
  required(t);
  out->merge(-t->getCoef(), t->getVar1(), t->getVar2());
  return out;
}

LpSequencePtr operator-(const LpVarPtr& v, double x) {
  auto out = withConstant(-x);
  out->merge(1.0, v);
  return out;
}

// ---- in place -----------------------------------------------------------------------------------

LpSequencePtr& operator+=(LpSequencePtr& a, const LpSequencePtr& s) {
  // Works when a and s are the same expression too: mergeScaled takes a snapshot, and both
  // constants are read before the new one is set, so x + 3 becomes 2x + 6.
  required(a)->mergeScaled(*required(s), 1.0);
  a->setConstant(a->getConstant() + s->getConstant());
  return a;
}

LpSequencePtr& operator+=(LpSequencePtr& a, const LpTermPtr& t) {
  required(a)->addTerm(required(t));
  return a;
}

LpSequencePtr& operator+=(LpSequencePtr& a, const LpVarPtr& v) {
  // The new expression is stored in the caller's own pointer, so a running sum can begin from an
  // unset one.
  if (!a) a = makeLpSequence();
  a->merge(1.0, v);
  return a;
}

LpSequencePtr& operator+=(LpSequencePtr& a, double x) {
  required(a)->setConstant(a->getConstant() + x);
  return a;
}

LpSequencePtr& operator-=(LpSequencePtr& a, const LpSequencePtr& s) {
  // Subtracting an expression from itself leaves its terms with coefficient 0 and its constant at
  // 0, for finite values.
  required(a)->mergeScaled(*required(s), -1.0);
  a->setConstant(a->getConstant() - s->getConstant());
  return a;
}

LpSequencePtr& operator-=(LpSequencePtr& a, const LpTermPtr& t) {
  required(a);
  required(t);
  a->merge(-t->getCoef(), t->getVar1(), t->getVar2());
  return a;
}

LpSequencePtr& operator-=(LpSequencePtr& a, const LpVarPtr& v) {
  if (!a) a = makeLpSequence();
  a->merge(-1.0, v);
  return a;
}

LpSequencePtr& operator-=(LpSequencePtr& a, double x) {
  required(a)->setConstant(a->getConstant() - x);
  return a;
}

// ---- element-wise ---------------------------------------------------------------------------------

namespace {

// Checks the lengths and that every element of the listed operands is set, then applies op to
// every position.
template <typename A, typename B, typename Op>
LpSequenceVector elementWise(const A& a, const B& b, Op op) {
  const std::size_t n = [&] {
    if constexpr (std::is_same_v<A, arma::vec>) return static_cast<std::size_t>(a.n_elem);
    else return a.size();
  }();
  const std::size_t m = [&] {
    if constexpr (std::is_same_v<B, arma::vec>) return static_cast<std::size_t>(b.n_elem);
    else return b.size();
  }();
  checkLengths(n, m);
  // Numeric vectors hold plain doubles, so the null check is compiled only for operands made of
  // pointers.
  if constexpr (!std::is_same_v<A, arma::vec>) requireAllSet(a);
  if constexpr (!std::is_same_v<B, arma::vec>) requireAllSet(b);
  LpSequenceVector out;
  // The op resolves to one of the scalar operators above, each of which builds a new expression,
  // so the results can be changed without affecting the operands.
  for (std::size_t i = 0; i < n; ++i) out.push_back(op(a[i], b[i]));
  return out;
}

}  // namespace

LpSequenceVector operator-(const LpSequenceVector& a, const LpSequenceVector& b) {
  return elementWise(a, b, [](const auto& x, const auto& y) { return x - y; });
}
LpSequenceVector operator-(const LpSequenceVector& s, const LpVarVector& v) {
  return elementWise(s, v, [](const auto& x, const auto& y) { return x - y; });
}
LpSequenceVector operator-(const arma::vec& x, const LpSequenceVector& s) {
  return elementWise(x, s, [](double a, const auto& y) { return a - y; });
}
LpSequenceVector operator-(const LpVarVector& a, const LpVarVector& b) {
  return elementWise(a, b, [](const auto& x, const auto& y) { return x - y; });
}
LpSequenceVector operator-(const LpVarVector& v, const arma::vec& x) {
  return elementWise(v, x, [](const auto& a, double y) { return a - y; });
}
LpSequenceVector operator+(const LpSequenceVector& s, const LpVarVector& v) {
  return elementWise(s, v, [](const auto& x, const auto& y) { return x + y; });
}
LpSequenceVector operator+(const LpVarVector& a, const LpVarVector& b) {
  return elementWise(a, b, [](const auto& x, const auto& y) { return x + y; });
}
LpSequenceVector operator*(const arma::vec& x, const LpSequenceVector& s) {
  return elementWise(x, s, [](double a, const auto& y) { return a * y; });
}

LpSequenceVector operator+(const LpSequenceVector& a, const LpSequenceVector& b) {
  checkLengths(a.size(), b.size());
  LpSequenceVector out(a.size());
  for (std::size_t i = 0; i < a.size(); ++i) {
    // With [s, null] + [t, u] the first result is a new s + t and the second is u itself, so a
    // later in-place change to that element also shows in the operand. Two nulls give null.
    if (a[i] && b[i]) out[i] = a[i] + b[i];
    else out[i] = a[i] ? a[i] : b[i];
  }
  return out;
}

LpSequenceVector& operator+=(LpSequenceVector& a, const LpSequenceVector& b) {
  checkLengths(a.size(), b.size());
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!b[i]) continue;
    // Adds into the expression that a[i] points to, so other holders of that pointer see the
    // change as well.
    if (a[i]) a[i] += b[i];
    else a[i] = b[i];
  }
  return a;
}

// ---- sparse products ------------------------------------------------------------------------------

namespace {

// Walks A row by row (through its transpose): each result row then takes its entries in
// increasing column order, the order a walk over A's columns gives it, while it stays in cache.
template <typename Elem, typename Operand, typename Add>
LpSequenceVector sparseProduct(const arma::SpMat<Elem>& A, const Operand& operand, Add add) {
  // The operand is matched against the columns of A, while the result has one element per row: a
  // 2×3 matrix takes 3 operands and gives 2 expressions.
  checkLengths(operand.size(), A.n_cols);
  requireAllSet(operand);
  // Sparse matrices are stored by column, so column k of the transpose is row k of A and its row
  // indices are the columns of A.
  const arma::SpMat<Elem> rows = A.t();
  LpSequenceVector out(A.n_rows);
  for (arma::uword k = 0; k < A.n_rows; ++k) {
    // Created before looking at the entries, so a row without any yields an empty expression and
    // not a null pointer.
    auto s = makeLpSequence();
    s->reserve(rows.col_ptrs[k + 1] - rows.col_ptrs[k]);
    for (arma::uword p = rows.col_ptrs[k]; p < rows.col_ptrs[k + 1]; ++p) {
      const double a = static_cast<double>(rows.values[p]);
      // Skips zeros so that they add no terms with coefficient 0. For rows (2, 0) and (1, 3) with
      // operands x and y, the results are 2x and x + 3y.
      if (a != 0.0) add(*s, a, operand[rows.row_indices[p]]);
    }
    out[k] = std::move(s);
  }
  return out;
}

void addScaledSequence(LpSequence& target, double a, const LpSequencePtr& s) {
  target.mergeScaled(*s, a);
  // Needed because mergeScaled leaves constants alone: a = 2 with s = x + 3 adds 2x to the terms
  // and 6 to the constant.
  target.setConstant(target.getConstant() + a * s->getConstant());
}

void addScaledVar(LpSequence& target, double a, const LpVarPtr& v) { target.merge(a, v); }

}  // namespace

LpSequenceVector operator*(const arma::sp_mat& A, const LpSequenceVector& s) {
  return sparseProduct(A, s, addScaledSequence);
}
LpSequenceVector operator*(const arma::sp_mat& A, const LpVarVector& v) {
  return sparseProduct(A, v, addScaledVar);
}
LpSequenceVector operator*(const arma::SpMat<arma::uword>& A, const LpSequenceVector& s) {
  return sparseProduct(A, s, addScaledSequence);
}
LpSequenceVector operator*(const arma::SpMat<arma::uword>& A, const LpVarVector& v) {
  return sparseProduct(A, v, addScaledVar);
}

// ---- reductions -------------------------------------------------------------------------------------

LpSequencePtr sum(const LpSequenceVector& s) {
  requireAllSet(s);
  auto out = makeLpSequence();
  // Uses the in-place operator, so constants are added along with the terms: x + 1 and x + 2 sum
  // to 2x + 3. The accumulator is new, so no element changes.
  for (const auto& e : s) out += e;
  return out;
}

LpSequencePtr sum(const LpVarVector& v) {
  requireAllSet(v);
  auto out = makeLpSequence();
  for (const auto& e : v) out->merge(1.0, e);
  return out;
}

LpSequencePtr scaledSum(double w, const LpSequenceVector& s) {
  requireAllSet(s);
  // The constant of this result stays 0, unlike in sum: w = 2 with x + 1 and 3x + 5 gives 8x.
  auto out = makeLpSequence();
  for (const auto& e : s)
    for (const auto& t : e->getTerms()) out->merge(w * t->getCoef(), t->getVar1());
  return out;
}

LpSequencePtr dot(const arma::vec& x, const LpSequenceVector& s) {
  // The weights may outnumber the expressions, and the surplus is ignored: with weights (2, 5, 9)
  // and two expressions, 9 is unused.
  assertTrue(x.n_elem >= s.size(), "Tarvik assertion error");
  requireAllSet(s);
  auto out = makeLpSequence();
  for (std::size_t i = 0; i < s.size(); ++i)
    for (const auto& t : s[i]->getTerms()) out->merge(x[i] * t->getCoef(), t->getVar1());
  return out;
}

LpSequencePtr dot(const arma::vec& x, const LpVarVector& v) {
  assertTrue(x.n_elem >= v.size(), "Tarvik assertion error");
  requireAllSet(v);
  auto out = makeLpSequence();
  // A variable that occurs twice ends up as one term: weights (2, 5) on the same variable x give
  // 7x.
  for (std::size_t i = 0; i < v.size(); ++i) out->merge(x[i], v[i]);
  return out;
}

}  // namespace tarvik
