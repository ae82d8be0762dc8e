#pragma once

#include <stdexcept>
#include <string>

#include "common/json_utils.h"

namespace tarvik {

// The JSON of the model files: compact, numbers in RapidJSON's shortest round-trip form, and NaN,
// Infinity and -Infinity as bare tokens, both when written and when read.

// The non_finite_tokens choice of every model-file reader and writer.
inline constexpr bool kModelNonFiniteTokens = true;

// A writer of one model file (the file is created or emptied).
inline JsonFileWriter makeModelFileWriter(const std::string& path) {
  return JsonFileWriter(path, kModelNonFiniteTokens);
}

// Parses one model file. A file that is not valid JSON, nests deeper than kMaxJsonDepth or holds a
// key twice in one object, fails with JsonParseError naming the file and the problem (the line and
// column, or the repeated key and the object's JSON pointer).
rapidjson::Document readModelJsonFile(const std::string& path);

// Parses a model document held in memory; an invalid text fails as readModelJsonFile does.
rapidjson::Document parseModelJson(const std::string& text);

// The compact model-file text of a value (what the file writer writes for it).
std::string modelJsonText(const rapidjson::Value& value);

// A member of a document whose JSON type is not the one its key stands for (a text where a number
// belongs, a non-object document). The loader adds the file to the message.
class DocumentMemberError : public std::runtime_error {
 public:
  DocumentMemberError(const std::string& key, const std::string& what)
      : std::runtime_error(key.empty() ? what : "member '" + key + "': " + what), key_(key) {}
  const std::string& key() const { return key_; }

 private:
  std::string key_;
};

}  // namespace tarvik
