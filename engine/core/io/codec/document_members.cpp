/*
 * Takes plain values out of RapidJSON only after testing their type, so that a mismatch ends in a
 * DocumentMemberError with the member's key instead of an assertion inside the library.
 */
#include "io/codec/document_members.h"

namespace tarvik {

double readNumberMember(const rapidjson::Value& value, const std::string& key) {
  if (!value.IsNumber()) throw DocumentMemberError(key, "not a number");
  return value.GetDouble();
}

bool readBoolMember(const rapidjson::Value& value, const std::string& key) {
  if (!value.IsBool()) throw DocumentMemberError(key, "not true or false");
  return value.GetBool();
}

std::string readTextMember(const rapidjson::Value& value, const std::string& key) {
  if (!value.IsString()) throw DocumentMemberError(key, "not a text");
  return std::string(value.GetString());  // up to the first NUL character
}

std::uint64_t readUnsignedMember(const rapidjson::Value& value, const std::string& key) {
  // A number written as 3.0 or -3 fails here while 3 passes, because RapidJSON keeps a number with
  // a fraction as a double.
  if (!value.IsUint64()) throw DocumentMemberError(key, "not an unsigned integer");
  return value.GetUint64();
}

void checkDocumentObject(const rapidjson::Value& document) {
  if (!document.IsObject()) throw DocumentMemberError("", "the document is not a JSON object");
}

}  // namespace tarvik
