/*
 * Parses model files and texts and hands a document on only after a recursive search has found no
 * object with a repeated key; in the other direction it turns a value into compact text. Both
 * readers go through withDistinctKeys and differ there only in the source name that opens the
 * error message.
 */
#include "io/codec/model_json.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace tarvik {
namespace {

using ModelTextWriter = rapidjson::Writer<rapidjson::StringBuffer, rapidjson::UTF8<>,
                                          rapidjson::UTF8<>, rapidjson::CrtAllocator,
                                          rapidjson::kWriteNanAndInfFlag>;

// The first key that one object of the value holds twice, with the JSON pointer of that object
// ("" for the root); none when every object's keys are distinct. JSON leaves a repeated key's
// meaning open and RapidJSON would keep both: a document that says two things is not taken.
std::optional<std::pair<std::string, std::string>> repeatedKey(const rapidjson::Value& value,
                                                                std::string& pointer) {
  // Appends one step to the shared pointer text for the descent and cuts it off afterwards, so
  // that siblings start from the same prefix. A result has copied the pointer by then:
  // {"a":[{"b":1,"b":2}]} gives the key "b" at "/a/0".
  const auto nested = [&](const rapidjson::Value& child, std::string_view step)
      -> std::optional<std::pair<std::string, std::string>> {
    if (!child.IsObject() && !child.IsArray()) return std::nullopt;  // profiles: arrays of numbers
    const std::size_t size = pointer.size();
    pointer += '/';
    pointer += step;
    auto found = repeatedKey(child, pointer);
    pointer.resize(size);
    return found;
  };
  if (value.IsObject()) {
    // These are views into the document's own names, valid because nothing changes the document
    // during the search.
    std::vector<std::string_view> keys;
    keys.reserve(value.MemberCount());
    for (const auto& member : value.GetObject())
      keys.emplace_back(member.name.GetString(), member.name.GetStringLength());
    // adjacent_find compares neighbours only, so equal keys must be brought together first: b, a,
    // b becomes a, b, b. Of several repeated keys the smallest in this order is reported.
    std::sort(keys.begin(), keys.end());
    const auto twice = std::adjacent_find(keys.begin(), keys.end());
    if (twice != keys.end()) return std::make_pair(std::string(*twice), pointer);
    for (const auto& member : value.GetObject())
      if (auto found = nested(member.value, {member.name.GetString(), member.name.GetStringLength()})) return found;
  } else if (value.IsArray()) {
    for (rapidjson::SizeType i = 0; i < value.Size(); ++i)
      if (auto found = nested(value[i], std::to_string(i))) return found;
  }
  return std::nullopt;
}

rapidjson::Document withDistinctKeys(rapidjson::Document document, const std::string& source) {
  std::string pointer;
  if (const auto repeated = repeatedKey(document, pointer)) {
    std::string text = source + " holds the key \"" + repeated->first + "\" twice in one object";
    if (!repeated->second.empty()) text += " (at \"" + repeated->second + "\")";
    throw JsonParseError(text);
  }
  return document;
}

}  // namespace

rapidjson::Document readModelJsonFile(const std::string& path) {
  return withDistinctKeys(readJsonFile(path, kModelNonFiniteTokens, "model file"),
                          "The model file '" + path + "'");
}

rapidjson::Document parseModelJson(const std::string& text) {
  return withDistinctKeys(parseJsonText(text, kModelNonFiniteTokens, "The model document"),
                          "The model document");
}

std::string modelJsonText(const rapidjson::Value& value) {
  rapidjson::StringBuffer buffer;
  ModelTextWriter writer(buffer);
  // Accept returns false when the writer refuses a value; without kWriteNanAndInfFlag a NaN would
  // be refused.
  if (!value.Accept(writer)) throw std::runtime_error("The value cannot be written as JSON");
  return {buffer.GetString(), buffer.GetSize()};
}

}  // namespace tarvik
