/*
 * Builds linear expressions from variables, terms and numbers, and checks the result through its
 * printed text or its terms and constant. Nearly all of it rests on one merging rule: a term added
 * to a sequence joins an earlier term with the same key, otherwise it goes to the end, so the
 * expected strings also fix the order of insertion. The tests go from single expressions through
 * in-place updates to element-wise vectors, sparse matrix products and reductions. Because
 * sequences are held by shared pointers, several checks compare addresses to tell a copied result
 * from a shared one.
 */
#include <gtest/gtest.h>

#include <functional>

#include "lp_interface/lp_sequence.h"

namespace tarvik {
namespace {

struct Vars : ::testing::Test {
  LpVarPtr x = std::make_shared<LpVar>(0, "x", 0.0, 10.0, LpVarType::Continuous);
  LpVarPtr y = std::make_shared<LpVar>(1, "y", 0.0, 10.0, LpVarType::Continuous);
  LpVarPtr z = std::make_shared<LpVar>(2, "z", 0.0, 10.0, LpVarType::Continuous);

  // Terms go in one by one through addVarTerm, so a variable listed twice would merge, and the
  // order of the list becomes the order of the printed text.
  LpSequencePtr expr(std::initializer_list<std::pair<double, LpVarPtr>> terms, double c = 0.0) {
    auto s = std::make_shared<LpSequence>(c);
    for (const auto& [coef, v] : terms) addVarTerm(s, coef, v);
    return s;
  }
};

}  // namespace

TEST_F(Vars, LikeTermsMergeByIdentity) {
  // The text gives numbers with ten decimals, but a coefficient of exactly 1 is left out, so x
  // alone prints as " + x".
  EXPECT_EQ((x + x)->toString(), " + 2.0000000000 x");
  // The two products hold the same variables in opposite order. They must share one key, so adding
  // them gives a single term with 1 + 1 = 2.
  auto xy = std::make_shared<LpTerm>(1.0, x, y), yx = std::make_shared<LpTerm>(1.0, y, x);
  const auto products = xy + yx;
  ASSERT_EQ(products->getNumTerms(), 1u);
  EXPECT_EQ(products->getTerms()[0]->getCoef(), 2.0);
  EXPECT_FALSE(products->isLinear());
  // x·y, x and x·x are three different keys.
  auto s = makeLpSequence();
  s->addTerm(xy);
  addVarTerm(s, 1.0, x);
  s->addTerm(std::make_shared<LpTerm>(1.0, x, x));
  EXPECT_EQ(s->getNumTerms(), 3u);
  // A copy of the variable merges with the variable.
  addVarTerm(s, 1.0, copyLpVar(x));
  EXPECT_EQ(s->getNumTerms(), 3u);
  EXPECT_EQ(s->getTerms()[1]->getCoef(), 2.0);

  // Cancelling does not remove a term: 1 - 1 leaves x in place with coefficient 0. Code that
  // counts terms must not take the count as the number of nonzero coefficients.
  const auto zero = x - x;
  ASSERT_EQ(zero->getNumTerms(), 1u);
  EXPECT_EQ(zero->getTerms()[0]->getCoef(), 0.0);
  const auto both = expr({{1, x}}, 1.0) - expr({{1, x}}, 1.0);
  EXPECT_EQ(both->getNumTerms(), 1u);
  EXPECT_EQ(both->getConstant(), 0.0);
  // Scaling by zero likewise keeps both terms, each with coefficient 0.
  const auto scaled = 0.0 * (x + y);
  ASSERT_EQ(scaled->getNumTerms(), 2u);
  EXPECT_EQ(scaled->getTerms()[1]->getCoef(), 0.0);
}

TEST_F(Vars, OperatorTable) {
  auto a = expr({{1, x}, {2, y}}, 3.0);
  auto b = expr({{-1, y}, {1, z}}, 1.0);
  auto t = makeLpTerm(4.0, z);
  auto u = makeLpTerm(-2.0, x);
  // Each operation is a closure over the same a, b, t and u, run later in the loop. An operator
  // that altered an operand would therefore spoil the cases after it as well as the checks at the
  // end.
  struct Case {
    const char* what;
    std::function<LpSequencePtr()> op;
    const char* text;
  };
  // Terms of the left operand come first and the constant is printed last. For "s-s", a - b gives
  // x, then 2 - (-1) = 3 for y, then -1 for z, and the constant 3 - 1 = 2. A zero constant is not
  // printed, as "s-d" shows, while a zero coefficient appears as " - 0.0000000000 x" in "s-v".
  const std::vector<Case> cases = {
      {"x*s", [&] { return 2.0 * a; }, " + 2.0000000000 x + 4.0000000000 y + 6.0000000000"},
      {"s+s", [&] { return a + b; }, " + x + y + z + 4.0000000000"},
      {"s+v", [&] { return a + z; }, " + x + 2.0000000000 y + z + 3.0000000000"},
      {"s+d", [&] { return a + 1.5; }, " + x + 2.0000000000 y + 4.5000000000"},
      {"d+s", [&] { return 1.5 + a; }, " + x + 2.0000000000 y + 4.5000000000"},
      {"t+t", [&] { return t + u; }, " + 4.0000000000 z - 2.0000000000 x"},
      {"t+v", [&] { return t + x; }, " + 4.0000000000 z + x"},
      {"t+d", [&] { return t + -2.0; }, " + 4.0000000000 z - 2.0000000000"},
      {"v+v", [&] { return x + y; }, " + x + y"},
      {"v+t", [&] { return x + u; }, " - 1.0000000000 x"},
      {"v+d", [&] { return x + 2.0; }, " + x + 2.0000000000"},
      {"d+v", [&] { return 2.0 + x; }, " + x + 2.0000000000"},
      {"s-s", [&] { return a - b; }, " + x + 3.0000000000 y - 1.0000000000 z + 2.0000000000"},
      {"s-t", [&] { return a - t; }, " + x + 2.0000000000 y - 4.0000000000 z + 3.0000000000"},
      {"s-v", [&] { return a - x; }, " - 0.0000000000 x + 2.0000000000 y + 3.0000000000"},
      {"s-d", [&] { return a - 3.0; }, " + x + 2.0000000000 y"},
      {"d-s", [&] { return 1.0 - a; }, " - 1.0000000000 x - 2.0000000000 y - 2.0000000000"},
      {"d-v", [&] { return 1.0 - x; }, " - 1.0000000000 x + 1.0000000000"},
      {"v-v", [&] { return x - y; }, " + x - 1.0000000000 y"},
      {"v-t", [&] { return z - t; }, " - 3.0000000000 z"},
      {"v-d", [&] { return x - 2.0; }, " + x - 2.0000000000"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.op()->toString(), c.text) << c.what;
  // Operands never change.
  EXPECT_EQ(a->toString(), " + x + 2.0000000000 y + 3.0000000000");
  EXPECT_EQ(t->getCoef(), 4.0);
  EXPECT_EQ(makeLpSequence()->toString(), "");
}

TEST_F(Vars, InPlaceOperators) {
  auto s = expr({{1, x}}, 1.0);
  // The raw address is kept to show that the compound operators change the existing sequence
  // instead of putting a new one behind the pointer, so other holders of that pointer see the
  // update.
  const auto before = s.get();
  s += expr({{1, y}}, 2.0);
  s += makeLpTerm(3.0, z);
  s += x;
  s += 0.5;
  EXPECT_EQ(s->toString(), " + 2.0000000000 x + y + 3.0000000000 z + 3.5000000000");
  s -= expr({{1, y}}, 2.0);
  s -= makeLpTerm(3.0, z);
  s -= x;
  s -= 0.5;
  // The subtractions undo the additions by value but not by shape: y and z stay as zero terms, x
  // returns to 2 - 1 = 1 and the constant to 3.5 - 2 - 0.5 = 1.
  EXPECT_EQ(s->toString(), " + x - 0.0000000000 y - 0.0000000000 z + 1.0000000000");
  EXPECT_EQ(s.get(), before);
  // Here the sequence being read is also the one being written. Each term must be doubled exactly
  // once, so x goes from 1 to 2 and the constant from 1 to 2.
  s += s;  // onto itself
  EXPECT_EQ(s->toString(), " + 2.0000000000 x - 0.0000000000 y - 0.0000000000 z + 2.0000000000");

  // A null left side is accepted when a variable is added or subtracted, and a new sequence is
  // made for it. With a number or another sequence on the right, the same null is an error.
  LpSequencePtr null_plus, null_minus, null_other;
  null_plus += x;
  null_minus -= y;
  EXPECT_EQ(null_plus->toString(), " + x");
  EXPECT_EQ(null_minus->toString(), " - 1.0000000000 y");
  EXPECT_THROW(null_other += 1.0, std::invalid_argument);
  EXPECT_THROW(null_other += s, std::invalid_argument);
}

TEST_F(Vars, LongExpressionsMergeThroughTheIndex) {
  // Beyond the scan limit the hashed index must find every earlier term, in both orders.
  std::vector<LpVarPtr> v;
  for (int i = 0; i < 300; ++i)
    v.push_back(std::make_shared<LpVar>(i, "v" + std::to_string(i), 0, 1, LpVarType::Continuous));
  auto s = makeLpSequence();
  for (int i = 0; i < 300; ++i) addVarTerm(s, 1.0, v[i]);
  for (int i = 299; i >= 0; --i) addVarTerm(s, 1.0, copyLpVar(v[i]));
  // The 299 neighbour products are added as (i, i+1) and then as (i+1, i). The second pass must
  // find the first, so the total is 300 single variables plus 299 products, 599 terms, each with
  // coefficient 1 + 1 = 2.
  for (int i = 0; i < 299; ++i) s->addTerm(std::make_shared<LpTerm>(1.0, v[i], v[i + 1]));
  for (int i = 0; i < 299; ++i) s->addTerm(std::make_shared<LpTerm>(1.0, v[i + 1], v[i]));
  ASSERT_EQ(s->getNumTerms(), 599u);
  for (const auto& t : s->getTerms()) EXPECT_EQ(t->getCoef(), 2.0);
  // Both the copy constructor and clone are passed through before the change. The copy must still
  // merge into its existing terms: v[150] goes from 2 to 3 at position 150 and no term is added.
  const LpSequence copy(*s);
  auto c = copy.clone();
  addVarTerm(c, 1.0, v[150]);
  EXPECT_EQ(c->getNumTerms(), 599u);
  EXPECT_EQ(c->getTerms()[150]->getCoef(), 3.0);
  EXPECT_EQ(s->getTerms()[150]->getCoef(), 2.0);  // a deep copy
}

TEST_F(Vars, VectorOperators) {
  const LpVarVector vx{x, y}, vy{y, z};
  const LpSequenceVector s{expr({{1, x}}, 1.0), expr({{1, y}}, 2.0)};
  const arma::vec d{10.0, 20.0};
  // Null elements get a text of their own, so an unexpected null shows up as a mismatch instead of
  // a crash.
  auto texts = [](const LpSequenceVector& r) {
    std::vector<std::string> out;
    for (const auto& e : r) out.push_back(e ? e->toString() : "null");
    return out;
  };
  using T = std::vector<std::string>;
  // Element i of the result comes from element i of each operand. Subtracting a vector from itself
  // leaves zero terms, and the constants 1 - 1 and 2 - 2 vanish from the text.
  EXPECT_EQ(texts(s - s), (T{" - 0.0000000000 x", " - 0.0000000000 y"}));
  EXPECT_EQ(texts(s - vy), (T{" + x - 1.0000000000 y + 1.0000000000", " + y - 1.0000000000 z + 2.0000000000"}));
  EXPECT_EQ(texts(d - s), (T{" - 1.0000000000 x + 9.0000000000", " - 1.0000000000 y + 18.0000000000"}));
  EXPECT_EQ(texts(vx - vy), (T{" + x - 1.0000000000 y", " + y - 1.0000000000 z"}));
  EXPECT_EQ(texts(vx - d), (T{" + x - 10.0000000000", " + y - 20.0000000000"}));
  EXPECT_EQ(texts(s + vy), (T{" + x + y + 1.0000000000", " + y + z + 2.0000000000"}));
  EXPECT_EQ(texts(vx + vy), (T{" + x + y", " + y + z"}));
  // The factor reaches the constant too: 20 * (y + 2) gives 20 y + 40.
  EXPECT_EQ(texts(d * s), (T{" + 10.0000000000 x + 10.0000000000", " + 20.0000000000 y + 40.0000000000"}));

  const LpVarVector three{x, y, z};
  const LpSequenceVector s3{s[0], s[1], s[0]};
  // Unequal lengths raise runtime_error, while a null element raises invalid_argument. Neither
  // type derives from the other, so callers can tell the two apart.
  EXPECT_THROW(s - s3, std::runtime_error);
  EXPECT_THROW(vx + three, std::runtime_error);
  EXPECT_THROW(arma::vec{1.0} * s, std::runtime_error);
  const LpVarVector with_null{x, nullptr};
  EXPECT_THROW(with_null + vy, std::invalid_argument);
  EXPECT_THROW(s + with_null, std::invalid_argument);
}

TEST_F(Vars, ExpressionVectorAdditionsShareLoneOperands) {
  auto a0 = expr({{1, x}}), b1 = expr({{1, y}}), a2 = expr({{1, z}}), b2 = expr({{1, x}});
  const LpSequenceVector a{a0, nullptr, a2, nullptr}, b{nullptr, b1, b2, nullptr};
  const auto r = a + b;
  // Where one side is null, the result holds the other side's pointer itself, not a copy. Where
  // both are present a new sequence is made, so a2 is untouched, and two nulls give null.
  EXPECT_EQ(r[0].get(), a0.get());
  EXPECT_EQ(r[1].get(), b1.get());
  EXPECT_EQ(r[2]->toString(), " + z + x");
  EXPECT_NE(r[2].get(), a2.get());
  EXPECT_EQ(r[3], nullptr);
  addVarTerm(r[1], 5.0, z);  // the operand sees it
  EXPECT_EQ(b1->getNumTerms(), 2u);

  // With += the left elements are updated in place, so a2 itself gains x here, unlike in a + b.
  // The null slot 1 takes over b1's pointer and stays tied to it.
  LpSequenceVector acc{a0, nullptr, a2, nullptr};
  acc += b;
  EXPECT_EQ(acc[0].get(), a0.get());
  EXPECT_EQ(acc[1].get(), b1.get());
  EXPECT_EQ(acc[2].get(), a2.get());
  EXPECT_EQ(a2->toString(), " + z + x");
  EXPECT_EQ(acc[3], nullptr);
  LpSequenceVector shorter{a0};
  EXPECT_THROW(shorter += b, std::runtime_error);
  EXPECT_THROW(a + LpSequenceVector{a0}, std::runtime_error);
}

TEST_F(Vars, SparseProducts) {
  // Rows: [2 0 0; 0 0 0; 1 3 0(stored)]
  arma::umat locations{{0, 2, 2, 2}, {0, 0, 1, 2}};
  arma::sp_mat A(locations, arma::vec{2.0, 1.0, 3.0, 0.0}, 3, 3);
  const LpVarVector v{x, y, z};
  const LpSequenceVector s{expr({{1, x}}, 1.0), expr({{1, y}}, 2.0), expr({{1, z}}, 3.0)};
  auto texts = [](const LpSequenceVector& r) {
    std::vector<std::string> out;
    for (const auto& e : r) out.push_back(e->toString());
    return out;
  };
  using T = std::vector<std::string>;
  // The middle row has no entries and must give an empty sequence, not a null pointer: this helper
  // calls toString on each element without a check.
  EXPECT_EQ(texts(A * v), (T{" + 2.0000000000 x", "", " + x + 3.0000000000 y"}));
  // Constants are weighted with their terms: row 2 is 1 * (x + 1) + 3 * (y + 2), which gives the
  // constant 1 + 6 = 7.
  EXPECT_EQ(texts(A * s), (T{" + 2.0000000000 x + 2.0000000000", "",
                             " + x + 3.0000000000 y + 7.0000000000"}));
  const arma::SpMat<arma::uword> U(locations, arma::uvec{2, 1, 3, 0}, 3, 3);
  EXPECT_EQ(texts(U * v), texts(A * v));
  EXPECT_EQ(texts(U * s), texts(A * s));
  EXPECT_THROW(A * LpVarVector({x, y}), std::runtime_error);
  EXPECT_THROW(A * LpVarVector({x, nullptr, z}), std::invalid_argument);

  // Stored zeros coming from outside are skipped as well.
  arma::sp_mat B(3, 3);
  B(0, 0) = 1.0;
  B(1, 1) = 1.0;
  // Element writes may still sit in Armadillo's cache, so sync must come before the values array
  // is touched directly. The next line then overwrites the entry at (1,1) with zero while leaving
  // it in the sparse structure, which a normal assignment of zero would not do.
  B.sync();
  arma::access::rw(B.values[1]) = 0.0;
  EXPECT_EQ(texts(B * v), (T{" + x", "", ""}));
}

TEST_F(Vars, Reductions) {
  auto xy = std::make_shared<LpTerm>(4.0, x, y);
  auto with_product = expr({{1, x}}, 5.0);
  with_product->addTerm(xy);
  // In scaledSum the product x * y counts through its first variable, so x gets 2 * (1 + 4) = 10,
  // and the constants 5 and 1 are dropped. sum keeps the product whole and adds the constants to
  // 6.
  const LpSequenceVector s{with_product, expr({{1, y}}, 1.0)};
  EXPECT_EQ(sum(s)->toString(), " + x + 4.0000000000 x * y + y + 6.0000000000");
  EXPECT_EQ(sum(LpVarVector{x, y, x})->toString(), " + 2.0000000000 x + y");
  // scaledSum and dot keep first variables and coefficients only.
  EXPECT_EQ(scaledSum(2.0, s)->toString(), " + 10.0000000000 x + 2.0000000000 y");
  EXPECT_EQ(dot(arma::vec{2.0, 3.0}, LpSequenceVector{expr({{1, x}}, 5.0), expr({{1, y}})})->toString(),
            " + 2.0000000000 x + 3.0000000000 y");
  // The weights may be longer than the vector: the third weight, 9, goes unused. Fewer weights
  // than elements is an error.
  EXPECT_EQ(dot(arma::vec{2.0, 3.0, 9.0}, LpVarVector{x, y})->toString(),
            " + 2.0000000000 x + 3.0000000000 y");
  EXPECT_THROW(dot(arma::vec{2.0}, LpVarVector{x, y}), std::runtime_error);
  EXPECT_THROW(dot(arma::vec{2.0}, s), std::runtime_error);
  EXPECT_THROW(sum(LpSequenceVector{nullptr}), std::invalid_argument);
  EXPECT_THROW(scaledSum(1.0, LpSequenceVector{nullptr}), std::invalid_argument);
  // makeLpSequenceVector fills its slots with sequences, whereas the plain sized constructor
  // leaves null pointers, which sum and scaledSum reject.
  EXPECT_EQ(makeLpSequenceVector(2).size(), 2u);
  EXPECT_NE(makeLpSequenceVector(2)[1], nullptr);
  EXPECT_EQ(LpSequenceVector(2)[1], nullptr);
}

}  // namespace tarvik
