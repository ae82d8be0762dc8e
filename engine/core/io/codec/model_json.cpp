#include "io/codec/model_json.h"

namespace tarvik {
namespace {

using ModelTextWriter = rapidjson::Writer<rapidjson::StringBuffer, rapidjson::UTF8<>,
                                          rapidjson::UTF8<>, rapidjson::CrtAllocator,
                                          rapidjson::kWriteNanAndInfFlag>;

}  // namespace

rapidjson::Document readModelJsonFile(const std::string& path) {
  return readJsonFile(path, kModelNonFiniteTokens, "model file");
}

rapidjson::Document parseModelJson(const std::string& text) {
  return parseJsonText(text, kModelNonFiniteTokens, "The model document");
}

std::string modelJsonText(const rapidjson::Value& value) {
  rapidjson::StringBuffer buffer;
  ModelTextWriter writer(buffer);
  if (!value.Accept(writer)) throw std::runtime_error("The value cannot be written as JSON");
  return {buffer.GetString(), buffer.GetSize()};
}

}  // namespace tarvik
