/*
 * Converts devices and hybrid circuits to JSON and back. Devices go through tables that tie each
 * key to a getter and a setter, which the shared document functions walk in both directions. A
 * circuit's own values are written and read by hand: writeHybridCircuit adds members to an object
 * its caller has opened, so the file and the in-memory document get the same content. On loading,
 * the circuit is built first and then placed in the load context with its number of time steps.
 */
#include "io/codec/device_codec.h"

#include "io/codec/profile_codec.h"

namespace tarvik {

DocumentMembers<Device> DocumentClass<Device>::own() {
  using C = Device;
  return {
      textMember<C>("uuid", &C::getUuid, &C::setUuid),
      textMember<C>("secondary_id", &C::getSecondaryId, &C::setSecondaryId),
      textMember<C>("name", &C::getName, &C::setName),
      // Kept to 32 bits when read, as the stored count always was.
      unsignedMember<C>("time_steps", &C::getTimeSteps, [](C& o, std::uint64_t v) {
        // A larger count is cut, not refused: 4294967301 (2^32 + 5) becomes 5.
        o.setTimeSteps(v & 0xFFFFFFFFull);
      }),
  };
}

DocumentMembers<InstallableDevice> DocumentClass<InstallableDevice>::own() {
  using C = InstallableDevice;
  return {
      enumMember<C>("build_status", &C::getBuildStatus, &C::setBuildStatus, &buildStatusToString,
                    &stringToBuildStatus),
      numberMember<C>("capex", &C::getCapex, &C::setCapex),
      numberMember<C>("opex", &C::getOpex, &C::setOpex),
  };
}

void writeDevice(JsonWriter& writer, const Device& device) { writeDocumentObject(writer, device); }

void writeInstallableDevice(JsonWriter& writer, const InstallableDevice& device) {
  writeDocumentObject(writer, device);
}

void readDeviceJson(const rapidjson::Value& document, Device& device) {
  // An empty context is enough, since no key listed for Device refers to another object.
  readDocumentInto(document, device, ModelLoadContext{});
}

void readInstallableDeviceJson(const rapidjson::Value& document, InstallableDevice& device) {
  readDocumentInto(document, device, ModelLoadContext{});
}

void writeHybridCircuit(JsonWriter& writer, const HybridCircuit& circuit) {
  writer.writeString("uuid", circuit.getUuid());
  writer.writeString("name", circuit.getName());
  writer.writeString("comments", circuit.getComment());
  writer.writeDouble("Sbase", circuit.getSbase());
  writer.writeDouble("fBase", circuit.getFbase());
  writer.key("time_array");
  writer.startArray();
  for (arma::uword t : circuit.getTimeArray()) writer.writeUint64(t);
  writer.endArray();
}

std::unique_ptr<HybridCircuit> readHybridCircuitJson(const rapidjson::Value& document) {
  checkDocumentObject(document);
  // For the texts a circuit cannot be read without: a missing one is an error that names its key.
  auto required = [&](const char* key) {
    auto it = document.FindMember(key);
    if (it == document.MemberEnd())
      throw DocumentMemberError(key, "the circuit document lacks it");
    return readTextMember(it->value, key);
  };
  // A missing number is no error, unlike a missing text: a document without Sbase gives 0.0.
  auto number = [&](const char* key) {
    auto it = document.FindMember(key);
    return it == document.MemberEnd() ? 0.0 : readNumberMember(it->value, key);
  };
  const std::string uuid = required("uuid");
  const std::string name = required("name");
  const std::string comments = required("comments");
  const double Sbase = number("Sbase");
  const double Fbase = number("fBase");
  // Stays empty when the document has no time_array; a value that is there but is not an array
  // fails the read.
  arma::uvec time_array;
  auto times = document.FindMember("time_array");
  if (times != document.MemberEnd()) {
    if (!times->value.IsArray()) throw DocumentMemberError("time_array", "not an array");
    time_array = readUwordColumnJson(times->value);
  }
  auto circuit = std::make_unique<HybridCircuit>(uuid, name, time_array, Sbase, Fbase);
  circuit->setComment(comments);
  return circuit;
}

void writeHybridCircuitFile(const HybridCircuit& circuit, const std::string& path) {
  JsonFileWriter writer = makeModelFileWriter(path);
  writer.startObject();
  writeHybridCircuit(writer, circuit);
  writer.endObject();
  writer.close();
}

rapidjson::Document buildHybridCircuitDocument(const HybridCircuit& circuit) {
  JsonDocumentWriter writer(kModelNonFiniteTokens);
  writer.startObject();
  writeHybridCircuit(writer, circuit);
  writer.endObject();
  return writer.takeDocument();
}

void readAndAddHybridCircuit(const rapidjson::Value& document, ModelLoadContext& context) {
  // The circuit comes first because the step count is taken from it. If the read throws, both
  // context values keep what they had.
  context.circuit = readHybridCircuitJson(document);
  context.time_steps = context.circuit->getTimeSteps();
}

}  // namespace tarvik
