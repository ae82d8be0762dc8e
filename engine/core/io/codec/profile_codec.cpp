/*
 * Converts time profiles between JSON and Profile<T>, in a dense form (an array of values) and a
 * sparse form (a base value plus indexed exceptions). Element<T> supplies what differs between the
 * five element types, and the other templates are shared. Reading goes from readProfileJson to
 * readDense or readSparse; for double and arma::uword a sparse profile with four or more entries
 * is passed on to decideSparsity, which may change its base or make it dense. Writing follows the
 * form the profile already has in memory.
 */
#include "io/codec/profile_codec.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>

#include "common/assert.h"
#include "model/calculation_node.h"

namespace tarvik {
namespace {

const char* const kDifferentTimeSteps = "different time steps when adding component :/";
constexpr const char* kMissingType = "Missing 'type from sparse array json";
constexpr double kSparsity = Profile<double>::kSparsity;
// Read values are stored sparse where the sparsity rule allows it.
constexpr bool kAllowSparse = true;

// The lengths are compared first, so a text that goes on with a NUL after "sparse" does not pass
// as "sparse".
bool isText(const rapidjson::Value& value, const char* text) {
  return value.IsString() && value.GetStringLength() == std::char_traits<char>::length(text) &&
         std::char_traits<char>::compare(value.GetString(), text, value.GetStringLength()) == 0;
}

std::string elementText(const rapidjson::Value& value) {
  if (!value.IsString()) throw DocumentMemberError("", "a profile element is not a text");
  return {value.GetString()};  // up to the first NUL character
}

// How one element type is written and read. Dense values, sparse values and the sparse base.
template <typename T>
struct Element;

template <>
struct Element<double> {
  // Lets readSparse apply the sparsity rule again to what it has read; types with false here keep
  // the stored base and entries.
  static constexpr bool kRedecide = true;
  static constexpr const char* kMissingTypeText = kMissingType;
  static void writeDense(JsonWriter& w, double v) { w.writeDouble(v); }
  static void writeSparse(JsonWriter& w, double v) { w.writeDouble(v); }
  static double read(const rapidjson::Value& v, const UuidMap<CalculationNode>*) {
    if (!v.IsNumber()) throw DocumentMemberError("", "a profile value is not a number");
    return v.GetDouble();
  }
  static double readBase(const rapidjson::Value& v, const UuidMap<CalculationNode>* n) {
    return read(v, n);
  }
};

template <>
struct Element<arma::uword> {
  static constexpr bool kRedecide = true;
  static constexpr const char* kMissingTypeText = kMissingType;
  static void writeDense(JsonWriter& w, arma::uword v) { w.writeUint64(v); }
  // Dense integers are written as integers but sparse ones as doubles, so read has to take both
  // number forms.
  static void writeSparse(JsonWriter& w, arma::uword v) { w.writeDouble(static_cast<double>(v)); }
  static arma::uword read(const rapidjson::Value& v, const UuidMap<CalculationNode>*) {
    return static_cast<arma::uword>(jsonValueToUint64(v));
  }
  static arma::uword readBase(const rapidjson::Value& v, const UuidMap<CalculationNode>* n) {
    return read(v, n);
  }
};

template <>
struct Element<NodeProfilePtr> {
  static constexpr bool kRedecide = false;
  static constexpr const char* kMissingTypeText = kMissingType;
  static void writeDense(JsonWriter& w, const NodeProfilePtr& v) { w.writeString(getUuidOrNull(v)); }
  static void writeSparse(JsonWriter& w, const NodeProfilePtr& v) { writeDense(w, v); }
  // Stricter than resolveReference: only "null" or an empty text means no node, and a uuid missing
  // from the map throws, as does any uuid when no map is given. The calculation nodes must
  // therefore be read before the profiles that name them.
  static NodeProfilePtr resolve(const std::string& uuid, const UuidMap<CalculationNode>* nodes) {
    if (uuid.empty() || uuid == "null") return nullptr;
    if (nodes != nullptr) {
      auto it = nodes->find(uuid);
      if (it != nodes->end()) return it->second;
    }
    throw std::out_of_range("invalid unordered_map<K, T> key: no calculation node with the uuid '" + uuid + "'");
  }
  static NodeProfilePtr read(const rapidjson::Value& v, const UuidMap<CalculationNode>* nodes) {
    return resolve(elementText(v), nodes);
  }
  static NodeProfilePtr readBase(const rapidjson::Value& v, const UuidMap<CalculationNode>* nodes) {
    return resolve(jsonValueToString(v), nodes);
  }
};

template <>
struct Element<HvdcControlMode> {
  static constexpr bool kRedecide = false;
  static constexpr const char* kMissingTypeText = kMissingType;
  static void writeDense(JsonWriter& w, HvdcControlMode v) { w.writeString(hvdcControlModeToString(v)); }
  static void writeSparse(JsonWriter& w, HvdcControlMode v) { writeDense(w, v); }
  static HvdcControlMode read(const rapidjson::Value& v, const UuidMap<CalculationNode>*) {
    return stringToHvdcControlMode(elementText(v));
  }
  static HvdcControlMode readBase(const rapidjson::Value& v, const UuidMap<CalculationNode>*) {
    return stringToHvdcControlMode(jsonValueToString(v));
  }
};

template <>
struct Element<BranchControlModes> {
  static constexpr bool kRedecide = false;
  static constexpr const char* kMissingTypeText = "Missing 'type' from json";
  static void writeDense(JsonWriter& w, BranchControlModes v) {
    w.writeString(branchControlModeToString(v));
  }
  static void writeSparse(JsonWriter& w, BranchControlModes v) { writeDense(w, v); }
  static BranchControlModes read(const rapidjson::Value& v, const UuidMap<CalculationNode>*) {
    return stringToBranchControlMode(elementText(v));
  }
  static BranchControlModes readBase(const rapidjson::Value& v, const UuidMap<CalculationNode>*) {
    return stringToBranchControlMode(jsonValueToString(v));
  }
};

// The choice is made at compile time because decideSparsity is compiled for all element types,
// even those that never reach it at run time, and std::isnan does not take a node pointer.
template <typename T>
bool isNan(const T& value) {
  if constexpr (std::is_floating_point_v<T>)
    return std::isnan(value);
  else
    return false;
}

void checkLength(std::uint64_t n, std::optional<std::uint64_t> expected) {
  if (expected && n != *expected) throw std::runtime_error(kDifferentTimeSteps);
}

template <typename T>
Profile<T> readDense(const rapidjson::Value& data, const UuidMap<CalculationNode>* nodes,
                     std::optional<std::uint64_t> expected) {
  if (!data.IsArray()) {
    printJson(data);
    throw std::runtime_error("Not an array! :(");
  }
  checkLength(data.Size(), expected);
  std::vector<T> values;
  values.reserve(data.Size());
  for (const auto& element : data.GetArray()) values.push_back(Element<T>::read(element, nodes));
  return Profile<T>(values, kAllowSparse, kSparsity);
}

// The storage form that the sparsity rule gives for the full values of a sparse array (default
// base, entries sorted by index, each index once), decided from value counts: the full values
// are only built when the rule says dense, and then the distinct values bound n from above.
template <typename T>
Profile<T> decideSparsity(std::uint64_t n, const T& base,
                          const std::vector<std::pair<std::uint64_t, T>>& entries) {
  auto dense = [&] {
    std::vector<T> values(n, base);
    for (const auto& [t, v] : entries) values[t] = v;
    return Profile<T>(values, kAllowSparse, kSparsity);
  };
  // A NaN base could not be counted below either: position.at compares with ==, and NaN equals
  // nothing, so countBase would not find it again.
  if (isNan(base)) return dense();  // every NaN step is a value of its own

  const std::uint64_t m = entries.size();
  // Cannot wrap below zero, because readSparse has checked that the indices are below n and has
  // removed repeated ones.
  const std::uint64_t gaps = n - m;  // steps that hold the base
  std::uint64_t first_gap = m;       // the first step without an entry
  for (std::uint64_t i = 0; i < m; ++i)
    if (entries[i].first != i) {
      first_gap = i;
      break;
    }
  // k is the largest number of distinct values a sparse profile may have, cut down to a whole
  // number but at least 1, so that a constant profile fits at any length. With a kSparsity of 0.5
  // and n = 10, k would be 5.
  const double kd = (1.0 - kSparsity) * static_cast<double>(n);
  const std::uint64_t k = kd < 1.0 ? 1 : static_cast<std::uint64_t>(kd);

  // Distinct values in the order they first occur in time, with their counts.
  std::unordered_map<T, std::size_t> position;
  std::vector<std::pair<T, std::uint64_t>> counts;
  std::optional<std::size_t> base_slot;
  // Adds c steps to a value's count, and answers false as soon as one value more than k would be
  // needed, which ends the scan early.
  auto count = [&](const T& v, std::uint64_t c) -> bool {
    auto it = position.find(v);
    if (it != position.end()) {
      counts[it->second].second += c;
      return true;
    }
    if (counts.size() == k) return false;
    position.emplace(v, counts.size());
    counts.emplace_back(v, c);
    return true;
  };
  auto countBase = [&] {
    if (!count(base, gaps)) return false;
    base_slot = position.at(base);
    return true;
  };
  bool fits = true;
  // The base enters the count at its first gap, the place it has in the full time series, because
  // that order settles ties below. With n = 10, k = 5, base 0 and entries 0:7, 1:7, 4:0, 5:3,
  // first_gap is 2: two steps of 7 are counted, then at t = 4 the 6 gaps as 0, then the entry 0
  // itself (7 steps in all) and one 3.
  for (const auto& [t, v] : entries) {
    if (gaps > 0 && !base_slot && first_gap < t && !countBase()) {
      fits = false;
      break;
    }
    if (!count(v, 1)) {
      fits = false;
      break;
    }
  }
  // The base is still uncounted here when the gaps follow the last entry, as with entries at 0 to
  // 3 and n = 6.
  if (fits && gaps > 0 && !base_slot) fits = countBase();
  if (!fits || counts.empty()) return dense();

  // The strict comparison keeps the value that occurs first in time when counts are equal. In the
  // example above 0 wins with 7 steps against 2 and 1.
  std::size_t best = 0;
  for (std::size_t i = 1; i < counts.size(); ++i)
    if (counts[i].second > counts[best].second) best = i;
  const T& chosen = counts[best].first;
  SparseArray<T> array(n, chosen);
  // The winner becomes the array's base, so entries equal to it are left out: the example keeps
  // 0:7, 1:7 and 5:3 and drops 4:0. A NaN entry never compares equal and stays.
  for (const auto& [t, v] : entries)
    if (!(v == chosen)) array.insertEntry(t, v);
  // Another value has displaced the base, so the gaps must become entries of their own. With n =
  // 6, k = 3, base 0 and the value 5 at steps 0 to 3, the array's base becomes 5 and steps 4 and 5
  // get a 0.
  if (gaps > 0 && !(base == chosen)) {
    // The base holds at most as many steps as the chosen value: n stays below twice the entries.
    std::size_t next = 0;
    for (std::uint64_t t = 0; t < n; ++t) {
      if (next < m && entries[next].first == t) {
        ++next;
        continue;
      }
      array.insertEntry(t, base);
    }
  }
  return Profile<T>(true, std::move(array), {});
}

template <typename T>
Profile<T> readSparse(const rapidjson::Value& object, const UuidMap<CalculationNode>* nodes,
                      std::optional<std::uint64_t> expected) {
  auto member = [&](const char* key) {
    auto it = object.FindMember(key);
    return it == object.MemberEnd() ? nullptr : &it->value;
  };
  const rapidjson::Value* base = member("base");
  assertTrue(base != nullptr, "Missing base vector from json sparse array");
  const rapidjson::Value* size = member("size");
  assertTrue(size != nullptr, "Missing size vector from json sparse array");
  const rapidjson::Value* data = member("data");
  assertTrue(data != nullptr, "Missing data vector from json sparse array");
  const rapidjson::Value* indptr = member("indptr");
  assertTrue(indptr != nullptr, "Missing indptr vector from json sparse array");

  std::uint64_t n = 0;
  if constexpr (std::is_same_v<T, NodeProfilePtr>) {
    n = jsonValueToUint64(*size);
  } else {
    if (!size->IsUint()) throw DocumentMemberError("", "the size of a sparse profile is not an unsigned integer below 2^32");
    n = size->GetUint();
  }
  T default_value{};
  // Node profiles resolve the base before the entries and the other types after them, which
  // decides the error reported when both are bad.
  if constexpr (std::is_same_v<T, NodeProfilePtr>) default_value = Element<T>::readBase(*base, nodes);

  const std::vector<std::uint64_t> indices = jsonArrayToUwordVector(*indptr);
  if (!data->IsArray()) throw DocumentMemberError("", "the data of a sparse profile is not an array");
  std::vector<T> values;
  values.reserve(data->Size());
  for (const auto& element : data->GetArray()) values.push_back(Element<T>::read(element, nodes));
  assertTrue(indices.size() == values.size(),
             "The indices do not match the data size from json sparse array!");
  if constexpr (!std::is_same_v<T, NodeProfilePtr>) default_value = Element<T>::readBase(*base, nodes);

  // Must come before decideSparsity, which writes values[t] and subtracts the number of entries
  // from n without a check of its own.
  for (std::uint64_t t : indices)
    if (t >= n)
      throw std::runtime_error("sparse profile index " + std::to_string(t) +
                               " is not below its size " + std::to_string(n));
  checkLength(n, expected);

  // Shorter lists skip the rule and keep their stored base; the four are counted before repeated
  // indices are removed.
  if (Element<T>::kRedecide && indices.size() >= 4) {
    std::vector<std::pair<std::uint64_t, T>> entries;
    entries.reserve(indices.size());
    // The first value given for an index wins: indptr [3, 3, 5, 6] with data [1, 2, 4, 4] keeps 1
    // at step 3.
    std::unordered_set<std::uint64_t> seen;
    for (std::size_t i = 0; i < indices.size(); ++i)
      if (seen.insert(indices[i]).second) entries.emplace_back(indices[i], values[i]);
    std::sort(entries.begin(), entries.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    return decideSparsity(n, default_value, entries);
  }
  SparseArray<T> array(n, default_value);
  for (std::size_t i = 0; i < indices.size(); ++i) array.insertEntry(indices[i], values[i]);
  return Profile<T>(true, std::move(array), {});
}

}  // namespace

template <typename T>
Profile<T> readProfileJson(const rapidjson::Value& value, const UuidMap<CalculationNode>* nodes,
                           std::optional<std::uint64_t> expected_steps) {
  // Anything but an object is taken as a bare array of dense values, and readDense rejects what is
  // not an array.
  if (!value.IsObject()) return readDense<T>(value, nodes, expected_steps);
  auto type = value.FindMember("type");
  assertTrue(type != value.MemberEnd(), Element<T>::kMissingTypeText);
  if (isText(type->value, "sparse")) return readSparse<T>(value, nodes, expected_steps);
  if (!isText(type->value, "dense")) throw std::runtime_error("Unrecognized profile strategy :(");
  auto data = value.FindMember("data");
  // A dense object without "data" is passed on as null, so readDense refuses it like any other
  // value that is not an array. Being a named object, it lets the choice below yield a reference;
  // a RapidJSON value cannot be copied.
  static const rapidjson::Value kNull;
  return readDense<T>(data == value.MemberEnd() ? kNull : data->value, nodes, expected_steps);
}

template <typename T>
void writeSparseArrayJson(JsonWriter& writer, const SparseArray<T>& array) {
  // Ascending time order, so that the same profile always gives the same text.
  std::vector<std::pair<std::uint64_t, const T*>> entries;
  entries.reserve(array.getEntries().size());
  for (const auto& [t, v] : array.getEntries()) entries.emplace_back(t, &v);
  std::sort(entries.begin(), entries.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  writer.startObject();
  writer.writeString("type", "sparse");
  writer.writeUint64("size", array.size());
  // "indptr" and "data" are filled by two passes over the same sorted list, so position i in one
  // belongs to position i in the other: entries 5:2.5 and 1:1.5 give indptr [1, 5] and data [1.5,
  // 2.5].
  writer.key("indptr");
  writer.startArray();
  for (const auto& entry : entries) writer.writeUint64(entry.first);
  writer.endArray();
  writer.key("data");
  writer.startArray();
  for (const auto& entry : entries) Element<T>::writeSparse(writer, *entry.second);
  writer.endArray();
  writer.key("base");
  Element<T>::writeSparse(writer, array.getDefaultValue());
  writer.endObject();
}

template <typename T>
void writeProfileJson(JsonWriter& writer, const Profile<T>& profile) {
  // The form in memory decides the form in the document; nothing is recounted on writing.
  if (profile.isSparse()) {
    writeSparseArrayJson(writer, profile.getSparseArray());
    return;
  }
  writer.startObject();
  writer.writeString("type", "dense");
  writer.key("data");
  writer.startArray();
  for (const T& v : profile.getDenseArray()) Element<T>::writeDense(writer, v);
  writer.endArray();
  writer.endObject();
}

#define TARVIK_PROFILE_CODEC(T)                                                                 \
  template Profile<T> readProfileJson(const rapidjson::Value&, const UuidMap<CalculationNode>*, \
                                      std::optional<std::uint64_t>);                            \
  template void writeProfileJson(JsonWriter&, const Profile<T>&);                               \
  template void writeSparseArrayJson(JsonWriter&, const SparseArray<T>&);
// The template bodies are in this source file, so an element type needs its instantiation here as
// well as an Element specialisation; without it, callers in other source files would fail to link.
TARVIK_PROFILE_CODEC(double)
TARVIK_PROFILE_CODEC(arma::uword)
TARVIK_PROFILE_CODEC(NodeProfilePtr)
TARVIK_PROFILE_CODEC(HvdcControlMode)
TARVIK_PROFILE_CODEC(BranchControlModes)
#undef TARVIK_PROFILE_CODEC

Profile<double> readDoubleProfileJson(const rapidjson::Value& value) {
  return readProfileJson<double>(value, nullptr);
}
Profile<arma::uword> readUwordProfileJson(const rapidjson::Value& value) {
  return readProfileJson<arma::uword>(value, nullptr);
}
Profile<NodeProfilePtr> readCalculationNodeProfileJson(const rapidjson::Value& value,
                                                       const UuidMap<CalculationNode>& nodes) {
  // Of these readers only this one passes a node map, as the other element types ignore the
  // argument.
  return readProfileJson<NodeProfilePtr>(value, &nodes);
}
Profile<HvdcControlMode> readHvdcControlModeProfileJson(const rapidjson::Value& value) {
  return readProfileJson<HvdcControlMode>(value, nullptr);
}
Profile<BranchControlModes> readBranchControlModeProfileJson(const rapidjson::Value& value) {
  return readProfileJson<BranchControlModes>(value, nullptr);
}

std::vector<std::uint64_t> jsonArrayToUwordVector(const rapidjson::Value& value) {
  if (!value.IsArray()) throw DocumentMemberError("", "not an array of unsigned integers");
  std::vector<std::uint64_t> values;
  values.reserve(value.Size());
  for (const auto& element : value.GetArray()) values.push_back(jsonValueToUint64(element));
  return values;
}

arma::uvec readUwordColumnJson(const rapidjson::Value& value) {
  const std::vector<std::uint64_t> values = jsonArrayToUwordVector(value);
  // The column takes its length from the values already converted, so an empty array gives an
  // empty column.
  arma::uvec column(values.size());
  for (std::size_t i = 0; i < values.size(); ++i) column[i] = values[i];
  return column;
}

}  // namespace tarvik
