#include "io/codec/model_json.h"

#include <rapidjson/memorystream.h>

namespace tarvik {
namespace {

// Every double is read back exactly as written (RapidJSON's fast path may miss by one unit).
constexpr unsigned kModelParseFlags = rapidjson::kParseIterativeFlag |
                                      rapidjson::kParseNanAndInfFlag |
                                      rapidjson::kParseFullPrecisionFlag;

using ModelTextWriter = rapidjson::Writer<rapidjson::StringBuffer, rapidjson::UTF8<>,
                                          rapidjson::UTF8<>, rapidjson::CrtAllocator,
                                          rapidjson::kWriteNanAndInfFlag>;

std::string parseErrorText(const rapidjson::Document& document) {
  return std::string(rapidjson::GetParseError_En(document.GetParseError())) + " at offset " +
         std::to_string(document.GetErrorOffset());
}

}  // namespace

rapidjson::Document readModelJsonFile(const std::string& path) {
  rapidjson::Document document = readJsonFile(path, true);
  if (document.HasParseError())
    throw std::runtime_error("The model file '" + path + "' is not valid JSON: " +
                             parseErrorText(document));
  return document;
}

rapidjson::Document parseModelJson(const std::string& text) {
  rapidjson::Document document;
  document.Parse<kModelParseFlags>(text.data(), text.size());
  if (document.HasParseError())
    throw std::runtime_error("The model document is not valid JSON: " + parseErrorText(document));
  return document;
}

std::string modelJsonText(const rapidjson::Value& value) {
  rapidjson::StringBuffer buffer;
  ModelTextWriter writer(buffer);
  if (!value.Accept(writer)) throw std::runtime_error("The value cannot be written as JSON");
  return {buffer.GetString(), buffer.GetSize()};
}

}  // namespace tarvik
