#pragma once

// Helpers of the codec tests: the text of a failure, the keys of a document, and saving and loading
// a circuit through in-memory documents the way the folder store does with files.

#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "io/codec/model_json.h"
#include "io/codec/type_table.h"

namespace tarvik::test_support {

// The text of the exception the call throws, or "no error".
inline std::string messageOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "no error";
}

// The keys of a document, in their order.
inline std::vector<std::string> keysOf(const rapidjson::Value& document) {
  std::vector<std::string> keys;
  for (const auto& m : document.GetObject()) keys.emplace_back(m.name.GetString());
  return keys;
}

// Every type of the table in order, its documents, then its order from the saved index.

struct SavedType {
  const ModelTypeCodec* codec;
  std::vector<std::string> index;  // uuids in list order
  std::vector<std::string> texts;  // documents, in reverse list order to test the restoration
};

inline std::vector<SavedType> saveToDocuments(const HybridCircuit& circuit) {
  std::vector<SavedType> saved;
  for (const auto& codec : modelTypeCodecs()) {
    SavedType type{&codec, {}, {}};
    for (const Device* device : codec.devices(circuit)) {
      type.index.push_back(device->getUuid());
      type.texts.insert(type.texts.begin(), modelJsonText(buildModelDeviceDocument(codec, *device)));
    }
    saved.push_back(std::move(type));
  }
  return saved;
}

inline std::unique_ptr<HybridCircuit> loadFromDocuments(const std::vector<SavedType>& saved) {
  ModelLoadContext context;
  for (const auto& type : saved) {
    for (const auto& text : type.texts) type.codec->read_and_add(parseModelJson(text), context);
    if (type.codec->restore_order) type.codec->restore_order(*context.circuit, type.index);
  }
  return std::move(context.circuit);
}

}  // namespace tarvik::test_support
