/*
 * Tests how the circuit document and the keys shared by the devices are written and read, with the
 * area as the example device. A circuit goes to a file and comes back into a ModelLoadContext,
 * which then holds the circuit and its number of steps. Devices are read into that same context,
 * so the circuit has to be read first; the last test pins the error for breaking that order.
 * Faulty documents are judged by the exact text of their exception.
 */
#include <gtest/gtest.h>

#include <string>

#include "../../common/scoped_environment.h"
#include "codec_fixture.h"
#include "io/codec/device_codec.h"
#include "io/codec/type_table.h"
#include "model/area.h"
#include "model/investment.h"

namespace tarvik {

using test_support::messageOf;
using test_support::readTextFile;

TEST(CircuitDocument, FileHoldsTheSixKeysCompactAndReadsBack) {
  test_support::TemporaryFolder folder;
  const std::string path = (folder.path() / "c.json").string();
  arma::uvec times = {0, 3600, 7200};
  HybridCircuit circuit("0123456789abcdef0123456789abcdef", "grid \"one\"", times, 100.0, 60.0);
  circuit.setComment("line\nbreak");
  writeHybridCircuitFile(circuit, path);
  // The file is compared as one text, so the key order, the lack of spaces, the escapes and the
  // number forms all count: 100.0 keeps its decimal point while the times stay integers.
  EXPECT_EQ(readTextFile(path),
            "{\"uuid\":\"0123456789abcdef0123456789abcdef\",\"name\":\"grid \\\"one\\\"\","
            "\"comments\":\"line\\nbreak\",\"Sbase\":100.0,\"fBase\":60.0,"
            "\"time_array\":[0,3600,7200]}");
  EXPECT_EQ(modelJsonText(buildHybridCircuitDocument(circuit)), readTextFile(path));

  ModelLoadContext context;
  readAndAddHybridCircuit(readModelJsonFile(path), context);
  ASSERT_TRUE(context.circuit);
  EXPECT_EQ(context.circuit->getUuid(), circuit.getUuid());
  EXPECT_EQ(context.circuit->getName(), circuit.getName());
  EXPECT_EQ(context.circuit->getComment(), circuit.getComment());
  EXPECT_EQ(context.circuit->getSbase(), 100.0);
  EXPECT_EQ(context.circuit->getFbase(), 60.0);
  EXPECT_TRUE(arma::all(context.circuit->getTimeArray() == times));
  EXPECT_EQ(context.time_steps, 3u);
}

TEST(CircuitDocument, AbsentAndMistypedMembers) {
  ModelLoadContext context;
  readAndAddHybridCircuit(parseModelJson(R"({"uuid":"abc","name":"n","comments":""})"), context);
  EXPECT_EQ(context.circuit->getUuid().size(), 32u);  // a short uuid is replaced
  EXPECT_EQ(context.circuit->getSbase(), 0.0);
  EXPECT_EQ(context.circuit->getFbase(), 0.0);
  // Without a "time_array" the circuit has no steps; that and the absent bases are accepted,
  // whereas an absent uuid is an error below.
  EXPECT_EQ(context.time_steps, 0u);

  struct Case {
    const char* json;
    const char* message;
  };
  // Apart from the last, each document breaks one member only, so the message shows which check
  // fired. An absent "Sbase" is fine, but the text "100" is not converted to a number.
  const Case cases[] = {
      {R"({"name":"n","comments":""})", "member 'uuid': the circuit document lacks it"},
      {R"({"uuid":"u","name":3,"comments":""})", "member 'name': not a text"},
      {R"({"uuid":"u","name":"n","comments":"","Sbase":"100"})", "member 'Sbase': not a number"},
      {R"({"uuid":"u","name":"n","comments":"","time_array":5})", "member 'time_array': not an array"},
      {R"({"uuid":"u","name":"n","comments":"","time_array":[1,null]})", "Unrecognized json type :("},
      {R"([1])", "the document is not a JSON object"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(messageOf([&] { readHybridCircuitJson(parseModelJson(c.json)); }), c.message) << c.json;
}

TEST(DeviceDocument, DeviceLevelReadsAsTheTablesSay) {
  ModelLoadContext context;
  readAndAddHybridCircuit(parseModelJson(R"({"uuid":"u","name":"n","comments":"","time_array":[0,1]})"),
                          context);
  const ModelTypeCodec& areas = modelTypeCodec(DeviceType::DeviceTypeArea);
  // A short uuid is kept as stored; a missing one gets a new identifier; "time_steps" modulo 2^32.
  areas.read_and_add(parseModelJson(R"({"uuid":"abc","name":"x\u0000y","time_steps":2})"), context);
  areas.read_and_add(parseModelJson(R"({"secondary_id":"s"})"), context);
  // 4294967298 is 2^32 + 2, which leaves 2.
  areas.read_and_add(parseModelJson(R"({"uuid":"big","time_steps":4294967298})"), context);
  const auto& list = context.circuit->getAreas();
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0]->getUuid(), "abc");
  // The stored name has a NUL after the x, and the text ends there: the y is lost.
  EXPECT_EQ(list[0]->getName(), "x");
  EXPECT_EQ(list[1]->getUuid().size(), 32u);
  EXPECT_EQ(list[1]->getSecondaryId(), "s");
  // This document has no "time_steps", so the area takes the two steps of the circuit.
  EXPECT_EQ(list[1]->getTimeSteps(), 2u);
  EXPECT_EQ(list[2]->getTimeSteps(), 2u);
  // Pointers are compared: the map of the context and the list of the circuit share one object.
  EXPECT_EQ(context.areas.at("abc"), list[0]);

  // An Area document holds exactly the Device level.
  EXPECT_EQ(modelJsonText(buildModelDeviceDocument(areas, *list[0])),
            "{\"uuid\":\"abc\",\"secondary_id\":\"\",\"name\":\"x\",\"time_steps\":2}");
  EXPECT_EQ(messageOf([&] { areas.read_and_add(parseModelJson(R"({"name":1})"), context); }),
            "member 'name': not a text");
}

TEST(DeviceDocument, ReadingStepsNeedTheCircuitFirst) {
  ModelLoadContext context;
  // The document {} has no faulty key, so the error can only come from the context, which has no
  // circuit yet.
  EXPECT_EQ(messageOf([&] {
              modelTypeCodec(DeviceType::DeviceTypeArea).read_and_add(parseModelJson("{}"), context);
            }),
            "model folder holds no HybridCircuit document");
}

}  // namespace tarvik
