#pragma once

#include <functional>
#include <string>
#include <vector>

#include "common/json_utils.h"
#include "io/codec/load_context.h"
#include "model/hybrid_circuit.h"

namespace tarvik {

// One stored type of the model folder: the circuit itself, or one list of the circuit. Every
// reading step, writer and order restoration is one routine over these rows.
struct ModelTypeCodec {
  DeviceType type;
  std::string name;  // names the index file and the type folder
  // Reads one stored document into a new object, registers it for references and appends it.
  std::function<void(const rapidjson::Value& document, ModelLoadContext& context)> read_and_add;
  // The type's objects in list order (the circuit itself for the HybridCircuit type).
  std::function<std::vector<const Device*>(const HybridCircuit& circuit)> devices;
  // Writes the members of one object of the type into the object the writer has open.
  std::function<void(JsonWriter& writer, const Device& device)> write;
  // Sorts the type's list by position in the index (the uuids in saved order); empty for the
  // circuit. With two devices or more, one missing from the index fails with std::out_of_range.
  std::function<void(HybridCircuit& circuit, const std::vector<std::string>& index)> restore_order;
};

// The stored types in the order they are written and read: the circuit first, every referenced
// type before the types that refer to it.
const std::vector<ModelTypeCodec>& modelTypeCodecs();

// The row of a type; a type that is not stored fails with std::out_of_range.
const ModelTypeCodec& modelTypeCodec(DeviceType type);

// The single-device file of an object of the row's type (created or replaced).
void writeModelDeviceFile(const ModelTypeCodec& codec, const Device& device,
                          const std::string& path);

// The in-memory document of an object of the row's type.
rapidjson::Document buildModelDeviceDocument(const ModelTypeCodec& codec, const Device& device);

}  // namespace tarvik
