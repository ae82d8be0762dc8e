/*
 * Tests how profiles, one value per time step, are read from and written to JSON in dense and
 * sparse form. Reading has two concerns: the values must be right, and the storage form must
 * follow the rules, under which small sparse inputs stay as read and larger numeric ones are
 * decided again. The tests cover fixed cases with their expected form, the failure texts, the
 * length check, and round trips for numbers, nodes and control modes. The last test sets the
 * decision against the sparsity rule on random profiles.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "codec_fixture.h"
#include "io/codec/profile_codec.h"
#include "model/calculation_node.h"

namespace tarvik {
namespace {

using test_support::messageOf;

template <typename T>
std::string writeText(const Profile<T>& profile) {
  // The argument true lets NaN and infinity through, which the non-finite case below needs; a
  // writer made without it throws on them.
  JsonDocumentWriter writer(true);
  writeProfileJson(writer, profile);
  return modelJsonText(writer.takeDocument());
}

template <typename T>
std::vector<T> valuesOf(const Profile<T>& profile) {
  std::vector<T> values;
  // Reads step by step through getAt, so dense and sparse profiles with the same content give
  // equal lists.
  for (uint64_t t = 0; t < profile.size(); ++t) values.push_back(profile.getAt(t));
  return values;
}

}  // namespace

// Double profiles: input -> storage form and values, or the exact failure.
TEST(ProfileCodec, DoubleInputsGiveFormAndValues) {
  struct Case {
    std::string json;
    bool sparse;
    std::vector<double> values;
    // Compared for sparse results only; dense cases leave it at 0.
    std::size_t entries = 0;
  };
  // Builds a plain array of 24 fives, which is expected to turn sparse with base 5 and no entries.
  const std::string many_equal = "[" + [] {
    std::string s;
    for (int i = 0; i < 24; ++i) s += (i ? ",5" : "5");
    return s;
  }() + "]";
  // In the case of 15 steps, ten steps hold 9 and five hold 0. The 9 is more frequent and becomes
  // the base, and steps 10 to 14 turn into the five entries. Where a short input names step 1
  // twice, with 5 and then 6, the first value stays and only one entry is kept.
  const std::vector<Case> cases = {
      {"[1,2,3]", false, {1, 2, 3}},
      {many_equal, true, std::vector<double>(24, 5.0), 0},
      {R"({"type":"dense","data":[0,0,5,0,7.5,0]})", false, {0, 0, 5, 0, 7.5, 0}},
      // Three entries stay as read, also one equal to the base.
      {R"({"type":"sparse","size":6,"indptr":[0,1,2],"data":[0,5,6],"base":0})", true,
       {0, 5, 6, 0, 0, 0}, 3},
      // Four entries or more are decided again.
      {R"({"type":"sparse","size":6,"indptr":[0,1,2,3],"data":[1,2,3,4],"base":0})", false,
       {1, 2, 3, 4, 0, 0}},
      {R"({"base":0,"data":[7,7,7,7],"indptr":[3,0,2,1],"size":4,"type":"sparse"})", true,
       {7, 7, 7, 7}, 0},
      {R"({"type":"sparse","size":24,"indptr":[0,1,2,3],"data":[7,7,7,7],"base":0})", true,
       {7, 7, 7, 7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 4},
      // The most frequent value becomes the default, the base steps become entries.
      {R"({"type":"sparse","size":15,"indptr":[9,8,7,6,5,4,3,2,1,0],"data":[9,9,9,9,9,9,9,9,9,9],"base":0})",
       true, {9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 0, 0, 0, 0, 0}, 5},
      // (1 - 0.8) * 10 falls just below 2: ten steps allow one distinct value only.
      {R"({"type":"sparse","size":10,"indptr":[6,5,4,3,2,1,0],"data":[9,9,9,9,9,9,9],"base":0})",
       false, {9, 9, 9, 9, 9, 9, 9, 0, 0, 0}},
      {R"({"type":"sparse","size":3,"indptr":[1,1],"data":[5,6],"base":0})", true, {0, 5, 0}, 1},
      {R"({"type":"sparse","size":2,"indptr":[],"data":[],"base":2.5})", true, {2.5, 2.5}, 0},
  };
  for (const auto& c : cases) {
    const Profile<double> p = readDoubleProfileJson(parseModelJson(c.json));
    EXPECT_EQ(p.isSparse(), c.sparse) << c.json;
    EXPECT_EQ(valuesOf(p), c.values) << c.json;
    if (c.sparse) EXPECT_EQ(p.getSparseArray().getEntries().size(), c.entries) << c.json;
  }
}

TEST(ProfileCodec, FailuresCarryTheirTexts) {
  struct Case {
    std::string json;
    std::string message;
  };
  // Index 4 is the first one outside a size of 4. The range is tested with one entry and with
  // four, because inputs of four or more go through the new decision on their form.
  const std::vector<Case> cases = {
      {R"({"type":"dense"})", "Not an array! :("},
      {R"({"data":[1,2]})", "Missing 'type from sparse array json"},
      {R"({"type":"Dense","data":[1]})", "Unrecognized profile strategy :("},
      {R"({"type":1,"data":[1]})", "Unrecognized profile strategy :("},
      {R"({"type":"sparse","size":2,"indptr":[0],"data":[1]})",
       "Missing base vector from json sparse array"},
      {R"({"type":"sparse","base":0,"indptr":[0],"data":[1]})",
       "Missing size vector from json sparse array"},
      {R"({"type":"sparse","base":0,"size":2,"indptr":[0]})",
       "Missing data vector from json sparse array"},
      {R"({"type":"sparse","base":0,"size":2,"data":[1]})",
       "Missing indptr vector from json sparse array"},
      {R"({"type":"sparse","size":4,"indptr":[0,1],"data":[1,2,3],"base":0})",
       "The indices do not match the data size from json sparse array!"},
      {R"({"type":"sparse","size":4,"indptr":[4],"data":[1],"base":0})",
       "sparse profile index 4 is not below its size 4"},
      {R"({"type":"sparse","size":4,"indptr":[0,1,2,7],"data":[1,2,3,4],"base":0})",
       "sparse profile index 7 is not below its size 4"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(messageOf([&] { readDoubleProfileJson(parseModelJson(c.json)); }), c.message)
        << c.json;
  // The same fault has another text here: the mode reader reports a missing type differently from
  // the number reader above.
  EXPECT_EQ(messageOf([&] { readBranchControlModeProfileJson(parseModelJson(R"({"data":[]})")); }),
            "Missing 'type' from json");
  EXPECT_EQ(messageOf([&] { readUwordProfileJson(parseModelJson(R"([1,"a"])")); }),
            "Unrecognized json type :(");
  EXPECT_EQ(messageOf([&] {
              readBranchControlModeProfileJson(parseModelJson(R"({"type":"dense","data":["xyz"]})"));
            }),
            "Unrecognized branch control:xyz");
}

// The length is checked before anything of that length is built: a size of four thousand
// million steps fails at once.
TEST(ProfileCodec, TheLengthIsCheckedBeforeExpanding) {
  // The size still fits into 32 bits, but as full doubles it would take 32 GB. With four entries
  // the input is one whose form is decided again.
  const char* const huge =
      R"({"type":"sparse","size":4000000000,"indptr":[0,1,2,3],"data":[1,2,3,4],"base":0})";
  // The last argument is the number of steps the profile must have, here 24.
  EXPECT_EQ(messageOf([&] { readProfileJson<double>(parseModelJson(huge), nullptr, 24); }),
            "different time steps when adding component :/");
  // A dense array is held to the same check: two values against three steps.
  EXPECT_EQ(messageOf([&] { readProfileJson<double>(parseModelJson("[1,2]"), nullptr, 3); }),
            "different time steps when adding component :/");
}

TEST(ProfileCodec, WrittenInTheStoredForm) {
  Profile<arma::uword> sparse_profile(4, 1);
  // A const view of the same object, so the change made next is seen through it. It also gives
  // both profiles the same pointer type, which the list in the loop below requires.
  const Profile<arma::uword>& sparse = sparse_profile;
  sparse_profile.setAt(3, 0);
  // The sparse form writes whole numbers with a decimal point, 0 as 0.0, while the dense form
  // below keeps them as integers. Both read back to the same values.
  EXPECT_EQ(writeText(sparse), R"({"type":"sparse","size":4,"indptr":[3],"data":[0.0],"base":1.0})");
  const Profile<arma::uword> dense(std::vector<arma::uword>{1, 1, 1, 0}, false, 0.8);
  EXPECT_EQ(writeText(dense), R"({"type":"dense","data":[1,1,1,0]})");
  for (const auto* p : {&sparse, &dense}) {
    const Profile<arma::uword> back = readUwordProfileJson(parseModelJson(writeText(*p)));
    EXPECT_EQ(valuesOf(back), (std::vector<arma::uword>{1, 1, 1, 0}));
  }
  // Entries come out in time order whatever the order they were stored in.
  Profile<double> d(6, 0.0);
  // Step 4 is set before step 2, yet "indptr" must come out as [2,4] with the data in the matching
  // order.
  d.setAt(4, 7.5);
  d.setAt(2, 5.0);
  EXPECT_EQ(writeText(d), R"({"type":"sparse","size":6,"indptr":[2,4],"data":[5.0,7.5],"base":0.0})");
  // Non-finite values survive.
  Profile<double> nan(std::vector<double>{NAN, 1.0, INFINITY}, false, 0.8);
  const Profile<double> nan_back = readDoubleProfileJson(parseModelJson(writeText(nan)));
  // Checked with isnan, because NaN never compares equal.
  EXPECT_TRUE(std::isnan(nan_back.getAt(0)));
  EXPECT_EQ(nan_back.getAt(2), INFINITY);
}

TEST(ProfileCodec, NodeAndModeProfiles) {
  auto a = std::make_shared<CalculationNode>(3);
  a->setUuid("node-a");
  // Documents hold only the uuid of a node, so the key here must match the one set on the node.
  UuidMap<CalculationNode> nodes{{"node-a", a}};

  const Profile<NodeProfilePtr> none(3, nullptr);
  EXPECT_EQ(writeText(none), R"({"type":"sparse","size":3,"indptr":[],"data":[],"base":"null"})");
  const Profile<NodeProfilePtr> partly(std::vector<NodeProfilePtr>{a, nullptr, a}, false, 0.8);
  EXPECT_EQ(writeText(partly), R"({"type":"dense","data":["node-a","null","node-a"]})");
  for (const auto* p : {&none, &partly}) {
    const auto back = readCalculationNodeProfileJson(parseModelJson(writeText(*p)), nodes);
    // These are lists of pointers: reading has to return the node object from the map, not another
    // one with the same uuid.
    EXPECT_EQ(valuesOf(back), valuesOf(*p));
  }
  // Sparse node entries are kept as read, also four or more and those equal to the base.
  const auto kept = readCalculationNodeProfileJson(
      parseModelJson(R"({"type":"sparse","size":5,"indptr":[0,1,2,3],"data":["null","node-a","","null"],"base":"null"})"),
      nodes);
  // Unlike for numbers, four entries do not lead to a new decision on the form.
  EXPECT_TRUE(kept.isSparse());
  EXPECT_EQ(kept.getSparseArray().getEntries().size(), 4u);
  EXPECT_EQ(kept.getAt(1), a);
  EXPECT_EQ(messageOf([&] {
              readCalculationNodeProfileJson(parseModelJson(R"(["node-b"])"), nodes);
            }),
            "invalid unordered_map<K, T> key: no calculation node with the uuid 'node-b'");
  // An absent node is written as the text "null"; a JSON null in its place is refused.
  EXPECT_EQ(messageOf([&] {
              readCalculationNodeProfileJson(
                  parseModelJson(R"({"type":"sparse","size":1,"indptr":[],"data":[],"base":null})"),
                  nodes);
            }),
            "Unrecognized json type :(");

  // An unknown word such as "other" falls back to the mode of "pf" here, whereas the branch reader
  // throws on one.
  const auto modes = readHvdcControlModeProfileJson(parseModelJson(R"(["pf","angle_droop","other"])"));
  EXPECT_EQ(valuesOf(modes),
            (std::vector<HvdcControlMode>{HvdcControlMode::HvdcControlPfix, HvdcControlMode::HvdcControlAngleDroop, HvdcControlMode::HvdcControlPfix}));
  Profile<BranchControlModes> branch(2, BranchControlModes::Fixed);
  branch.setAt(1, BranchControlModes::ConverterVac);
  // The base and the entries both go out as words, so the document does not depend on the numbers
  // behind the enumeration.
  EXPECT_EQ(writeText(branch),
            R"({"type":"sparse","size":2,"indptr":[1],"data":["vac"],"base":"fixed"})");
  EXPECT_EQ(valuesOf(readBranchControlModeProfileJson(parseModelJson(writeText(branch)))),
            valuesOf(branch));
}

}  // namespace tarvik

namespace tarvik {

// Deciding the form of a sparse input from its value counts gives exactly what the sparsity rule
// gives for its full values, ties and all.
TEST(ProfileCodec, SparseDecisionMatchesTheRuleOnFullValues) {
  // A fixed seed, so a failing trial can be repeated; the document is printed with the failure.
  std::mt19937 random(7);
  for (int trial = 0; trial < 2000; ++trial) {
    // Gives 4 to 43 steps. At least 4 are needed so that the remainder by n - 3 below never
    // divides by zero.
    const uint64_t n = 4 + random() % 40;
    const double base = static_cast<double>(random() % 3);
    std::vector<double> full(n, base);
    std::string indptr, data;
    // Gives 4 to n entries: with n = 4 it is exactly 4, with n = 10 it is 4 to 10. Fewer than four
    // would be kept as read and never reach the decision under test.
    const uint64_t m = 4 + random() % (n - 3);
    // Taking the first m of the shuffled steps names each step at most once and in no particular
    // order.
    std::vector<uint64_t> steps(n);
    for (uint64_t t = 0; t < n; ++t) steps[t] = t;
    std::shuffle(steps.begin(), steps.end(), random);
    for (uint64_t k = 0; k < m; ++k) {
      // Only 0 to 3 occur, so equal counts are frequent and entries often match the base, which is
      // 0 to 2.
      const double v = static_cast<double>(random() % 4);
      // The full list mirrors the document: steps without an entry keep the base it was filled
      // with.
      full[steps[k]] = v;
      indptr += (k ? "," : "") + std::to_string(steps[k]);
      data += (k ? "," : "") + std::to_string(static_cast<int>(v));
    }
    const std::string json = "{\"type\":\"sparse\",\"size\":" + std::to_string(n) + ",\"indptr\":[" +
                             indptr + "],\"data\":[" + data + "],\"base\":" +
                             std::to_string(static_cast<int>(base)) + "}";
    const Profile<double> read = readDoubleProfileJson(parseModelJson(json));
    // The reference result: the argument true applies the sparsity rule with the limit 0.8 to the
    // written-out values, where the reader only had the entries and the base.
    const Profile<double> rule(full, true, 0.8);
    ASSERT_TRUE(read == rule) << json;
  }
}

}  // namespace tarvik
