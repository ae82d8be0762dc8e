#pragma once

#include <memory>
#include <string>

#include "io/codec/document_class.h"
#include "model/hybrid_circuit.h"
#include "model/installable_device.h"

namespace tarvik {

// The two levels with which every device document begins:
//   Device: "uuid", "secondary_id", "name", "time_steps"
//   InstallableDevice: "build_status" (name), "capex", "opex"
template <>
struct DocumentClass<Device> {
  using Base = void;
  static constexpr bool kConcreteBase = false;
  static DocumentMembers<Device> own();
};

template <>
struct DocumentClass<InstallableDevice> {
  using Base = Device;
  static constexpr bool kConcreteBase = false;
  static DocumentMembers<InstallableDevice> own();
};

void writeDevice(JsonWriter& writer, const Device& device);
void writeInstallableDevice(JsonWriter& writer, const InstallableDevice& device);
void readDeviceJson(const rapidjson::Value& document, Device& device);
void readInstallableDeviceJson(const rapidjson::Value& document, InstallableDevice& device);

// The circuit document: "uuid", "name", "comments", "Sbase", "fBase", "time_array" (its devices
// are documents of their own). "uuid", "name" and "comments" are required; absent bases read as
// 0 and an absent time axis as none. A uuid not of 32 characters is replaced by a new one.
void writeHybridCircuit(JsonWriter& writer, const HybridCircuit& circuit);
std::unique_ptr<HybridCircuit> readHybridCircuitJson(const rapidjson::Value& document);
void writeHybridCircuitFile(const HybridCircuit& circuit, const std::string& path);
rapidjson::Document buildHybridCircuitDocument(const HybridCircuit& circuit);

// The circuit's reading step: the circuit read becomes the context's circuit, replacing one read
// before, and gives the context its time steps.
void readAndAddHybridCircuit(const rapidjson::Value& document, ModelLoadContext& context);

}  // namespace tarvik
