#pragma once

// What the category readers of the outside JSON format share: opening a category, the item keys
// as tables of (key, how it is applied), the profile entries, and the links by id.
//
// Every value is type-checked before it is read: the wrong JSON type fails with the library's
// assertion text followed by what was expected and found ("rapidjson internal assertion failure:
// IsNumber(): expected a number, found a text"); the readers add the member, the item and the
// category to the text on the way out, and the file handler the file.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/json.h"
#include "common/json_utils.h"
#include "common/missing_key.h"
#include "io/codec/profile_codec.h"
#include "model/enums.h"

namespace tarvik {
namespace external_json {

using JsonValue = rapidjson::Value;

inline constexpr const char* kNoDevices = "Json file does not contain devices :(";
inline constexpr const char* kDeviceWithoutId = "Json gen does not have the id property!";
// Areas, buses and contingency groups word it so.
inline constexpr const char* kRecordWithoutId = "Json bus does not have the id property!";

// How a document without "profiles" fails in a category that reads time series: the messages
// users of the format know, which differ by category.
enum class MissingProfiles { kNotAnObject, kNoMember };

// One category of "devices", ready to be read.
struct Category {
  std::string name;
  const JsonValue* items = nullptr;  // the array; none when the category is absent
  bool use_profiles = false;         // "profiles" holds the category and there are several steps
  std::map<std::string, const JsonValue*> profiles;  // entries by "id", the first of an id
};

// Checks "devices" (kNoDevices), finds the category and, when `missing` is given, "profiles"
// (present even when unused) and its entries of the category. The category must be an array.
Category openCategory(const JsonValue& document, const std::string& devices_key,
                      const std::string& category, uint64_t time_steps,
                      std::optional<MissingProfiles> missing);

inline std::string text(const JsonValue& value) { return jsonText(value); }

// The text of a required member; `missing` is the message when the item lacks it.
std::string requiredText(const JsonValue& item, const char* key, const char* missing);

// A link or profile entry by id: std::out_of_range "invalid map<K, T> key" followed by the id
// when absent.
template <typename Map>
const typename Map::mapped_type& lookup(const Map& map, const std::string& key) {
  const auto it = map.find(key);
  if (it == map.end())
    throw MissingKeyError("item", key, std::string(MissingKeyError::kText) + ": no item with the id '" + key + "'");
  return it->second;
}

// Rethrows the exception in flight, of the same kind, with the place in the document added to its
// text: "text (at place)", and "text (at inner place, outer place)" on the way out. Exceptions
// that carry no text of ours (out of memory) pass unchanged.
[[noreturn]] void rethrowAt(const std::string& place);

// The value when it is a JSON object, else the type error at "the section \"name\"".
const JsonValue& section(const JsonValue& value, const std::string& name);

// One key of an item or of a profile entry and what it does to the object; keys are applied in
// table order, each one that the item holds, so a later key sees what an earlier one set.
template <typename C>
struct Key {
  const char* key;
  std::function<void(C&, const JsonValue&)> apply;
};
template <typename C>
using Keys = std::vector<Key<C>>;

template <typename C>
void applyKeys(C& object, const JsonValue& item, const Keys<C>& keys) {
  for (const Key<C>& key : keys) {
    const auto it = item.FindMember(key.key);
    if (it == item.MemberEnd()) continue;
    try {
      key.apply(object, it->value);
    } catch (...) {
      rethrowAt(std::string("member \"") + key.key + "\"");
    }
  }
}

template <typename C>
Keys<C> operator+(Keys<C> first, const Keys<C>& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

// Key kinds by the JSON value they take; `set` is a member function or a callable (C&, value).
template <typename C, typename Set>
Key<C> number(const char* key, Set set) {
  return {key, [set](C& o, const JsonValue& v) { std::invoke(set, o, jsonNumber(v)); }};
}
template <typename C, typename Set>
Key<C> textKey(const char* key, Set set) {
  return {key, [set](C& o, const JsonValue& v) { std::invoke(set, o, text(v)); }};
}
template <typename C, typename Set>
Key<C> boolean(const char* key, Set set) {
  return {key, [set](C& o, const JsonValue& v) { std::invoke(set, o, jsonBool(v)); }};
}
// Integers as they are, reals truncated, true 1 and false 0.
template <typename C, typename Set>
Key<C> flag(const char* key, Set set) {
  return {key, [set](C& o, const JsonValue& v) {
            std::invoke(set, o, static_cast<arma::uword>(jsonValueToUint64(v)));
          }};
}
// A whole profile of the object's time steps (a sparse "size" is compared before expansion).
template <typename C, typename T, typename Set>
Key<C> profile(const char* key, Set set) {
  return {key, [set](C& o, const JsonValue& v) {
            std::invoke(set, o, readProfileJson<T>(v, nullptr, o.getTimeSteps()));
          }};
}

// The keys that several categories read alike.
template <typename C>
Keys<C> nameKeys() {
  return {textKey<C>("name", &C::setName), textKey<C>("name_code", &C::setSecondaryId)};
}
template <typename C>
Key<C> activeKey() {
  return flag<C>("active", [](C& o, arma::uword v) { o.setAllActive(v); });
}
// "contingency_factor1" multiplies the rates as "rate" left them.
template <typename C>
Keys<C> rateKeys() {
  return {number<C>("rate", [](C& o, double v) { o.setAllRates(v); }),
          number<C>("contingency_factor1", &C::setContingencyRatesFromFactor)};
}
template <typename C>
Key<C> overloadCostKey() {
  return number<C>("overload_cost", [](C& o, double v) { o.setAllOverloadCost(v); });
}
template <typename C>
Keys<C> investmentKeys() {
  return {number<C>("capex", &C::setCapex), number<C>("opex", &C::setOpex),
          textKey<C>("build_status",
                     [](C& o, const std::string& s) { o.setBuildStatus(stringToBuildStatus(s)); })};
}
// The profile members of every branch entry.
template <typename C>
Keys<C> branchProfileKeys() {
  return {profile<C, arma::uword>("active", &C::setActive),
          profile<C, double>("rate", &C::setRates)};
}

// Makes one object of the item (an object): its uuid from "id", then link(object, item), the item keys and,
// when the category uses profiles, the keys of the object's profile entry.
template <typename C, typename Link>
std::shared_ptr<C> readItem(const JsonValue& item, const Category& category, uint64_t time_steps,
                            const char* id_missing, Link&& link, const Keys<C>& keys,
                            const Keys<C>& profile_keys) {
  auto object = std::make_shared<C>(time_steps);
  try {
    object->setUuid(requiredText(jsonObject(item), "id", id_missing));
  } catch (...) {
    // Items are stored one after the other: the position follows from the address.
    rethrowAt("the item " + std::to_string(&item - category.items->Begin()));
  }
  try {
    link(*object, item);
    applyKeys(*object, item, keys);
  } catch (...) {
    rethrowAt("the item \"" + object->getUuid() + "\"");
  }
  if (category.use_profiles) {
    try {
      applyKeys(*object, *lookup(category.profiles, object->getUuid()), profile_keys);
    } catch (...) {
      rethrowAt("the profiles of the item \"" + object->getUuid() + "\"");
    }
  }
  return object;
}

}  // namespace external_json
}  // namespace tarvik
