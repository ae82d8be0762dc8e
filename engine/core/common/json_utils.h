#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "common/json.h"

#include <rapidjson/filewritestream.h>

namespace tarvik {

// Values nested deeper than this (arrays and objects inside each other) are refused by every
// JSON reader of the engine, so that no later walk over a document can exhaust the call stack.
constexpr int kMaxJsonDepth = 512;

// A text that is not valid JSON, nests deeper than kMaxJsonDepth or holds a number that cannot be
// read; the message names the source, the line and column and the problem.
class JsonParseError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Parses the file with strict JSON rules (one root value, no comments). With non_finite_tokens the
// bare tokens NaN, Infinity and -Infinity are numbers too, and so is a number written beyond the
// range of a double (1e400 reads as Infinity, as the token does); without it, both are refused.
// A file that cannot be opened throws std::runtime_error, invalid JSON JsonParseError; `kind` names
// the file in the errors ("The file '...'", "The model file '...'").
rapidjson::Document readJsonFile(const std::string& path, bool non_finite_tokens = false,
                                 const std::string& kind = "file");

// Parses a text in memory under the rules of readJsonFile; `source` names it in the errors (for
// instance "the model document").
rapidjson::Document parseJsonText(const std::string& text, bool non_finite_tokens,
                                  const std::string& source);

// True when the file opens and parses under the rules of readJsonFile.
bool isValidJsonFile(const std::string& path);

// The value as compact JSON on standard output, then a line break.
void printJson(const rapidjson::Value& value);

// Each element of a numeric array as a double.
std::vector<double> jsonArrayToVector(const rapidjson::Value& array);

// Texts as they are, integers in decimal, reals with six decimals, booleans as 1 and 0.
std::string jsonValueToString(const rapidjson::Value& value);

// Integers, booleans and reals (truncated); negative, non-finite and too large numbers are refused.
std::uint64_t jsonValueToUint64(const rapidjson::Value& value);

// The JSON type of the value in the words of the errors: "an object", "an array", "a text",
// "a number", "a boolean" or "null".
const char* jsonTypeName(const rapidjson::Value& value);

// A value of the wrong JSON type, where `condition` is the library's check that failed ("IsObject()",
// "IsArray()", "IsString()", "IsNumber()", "IsBool()", "IsUint()"): std::runtime_error
// "rapidjson internal assertion failure: IsNumber(): expected a number, found a text". Callers add
// where the value lies on the way out.
[[noreturn]] void throwJsonTypeError(const char* condition, const rapidjson::Value& found);

// The value itself when it has the JSON type, else throwJsonTypeError.
const rapidjson::Value& jsonObject(const rapidjson::Value& value);
const rapidjson::Value& jsonArray(const rapidjson::Value& value);
std::string jsonText(const rapidjson::Value& value);
double jsonNumber(const rapidjson::Value& value);
bool jsonBool(const rapidjson::Value& value);

// From the text of each element's member `key` to that element; the first element of a text wins.
// Not an array, an element not an object, a key member missing or not a text: std::runtime_error
// "rapidjson internal assertion failure: IsArray()", "... IsObject()" or "... IsString()", followed
// by what was expected and, for an element, its position.
std::map<std::string, const rapidjson::Value*> indexJsonArrayByKey(const rapidjson::Value& array,
                                                                   const std::string& key);

// The writing interface shared by the file and the document writer, so that every serialiser is
// written once. It keeps one value count per open container (the member count of an object, the
// element count of an array) and refuses writes that would not give well-formed JSON: a member
// value without its key, a key outside an object, a second root value, a non-finite number.
class JsonWriter {
 public:
  JsonWriter() = default;
  // With non_finite_tokens, NaN and the infinities are written as the bare tokens NaN, Infinity
  // and -Infinity (the model files' form) instead of being refused.
  explicit JsonWriter(bool non_finite_tokens) : non_finite_tokens_(non_finite_tokens) {}
  JsonWriter(const JsonWriter&) = delete;
  JsonWriter& operator=(const JsonWriter&) = delete;
  virtual ~JsonWriter() = default;

  void startObject();
  void startArray();
  // Close the innermost container and return its member or element count.
  int endObject();
  int endArray();

  void key(const std::string& name);

  // Bare values: the root, an array element, or the value of the key just written.
  void writeNull();
  void writeString(const std::string& value);
  void writeBool(bool value);
  void writeInt(std::int32_t value);
  void writeUint64(std::uint64_t value);
  void writeDouble(double value);
  void writeValue(const rapidjson::Value& value);

  // Members: the key, then the value.
  void writeString(const std::string& name, const std::string& value);
  void writeBool(const std::string& name, bool value);
  void writeInt(const std::string& name, std::int32_t value);
  void writeUint64(const std::string& name, std::uint64_t value);
  void writeDouble(const std::string& name, double value);
  void writeValue(const std::string& name, const rapidjson::Value& value);

 protected:
  // True once the root value is complete.
  bool complete() const { return root_done_ && levels_.empty(); }
  bool nonFiniteTokens() const { return non_finite_tokens_; }

  // Events of the concrete writer; false reports a failure of the underlying handler.
  virtual bool onStartObject() = 0;
  virtual bool onEndObject(int member_count) = 0;
  virtual bool onStartArray() = 0;
  virtual bool onEndArray(int element_count) = 0;
  virtual bool onKey(const std::string& name) = 0;
  virtual bool onNull() = 0;
  virtual bool onString(const std::string& value) = 0;
  virtual bool onBool(bool value) = 0;
  virtual bool onInt(std::int32_t value) = 0;
  virtual bool onUint64(std::uint64_t value) = 0;
  virtual bool onDouble(double value) = 0;
  virtual bool onValue(const rapidjson::Value& value) = 0;

 private:
  struct Level {
    bool is_object;
    int count;
    bool key_pending;
  };

  void beforeValue();
  void afterValue();
  int endContainer(bool is_object);
  template <typename Event>
  void emit(Event&& event, const char* operation);
  void checkUsable() const;

  std::vector<Level> levels_;
  bool root_done_ = false;
  bool failed_ = false;
  bool non_finite_tokens_ = false;
};

// Forwards the writer's events to a RapidJSON SAX handler: its text writer or a document.
template <typename Handler>
class SaxJsonWriter : public JsonWriter {
 public:
  using JsonWriter::JsonWriter;

 protected:
  virtual Handler& handler() = 0;

 private:
  bool onStartObject() override { return handler().StartObject(); }
  bool onEndObject(int member_count) override {
    return handler().EndObject(static_cast<rapidjson::SizeType>(member_count));
  }
  bool onStartArray() override { return handler().StartArray(); }
  bool onEndArray(int element_count) override {
    return handler().EndArray(static_cast<rapidjson::SizeType>(element_count));
  }
  bool onKey(const std::string& name) override;
  bool onNull() override { return handler().Null(); }
  bool onString(const std::string& value) override;
  bool onBool(bool value) override { return handler().Bool(value); }
  bool onInt(std::int32_t value) override { return handler().Int(value); }
  bool onUint64(std::uint64_t value) override { return handler().Uint64(value); }
  bool onDouble(double value) override { return handler().Double(value); }
  bool onValue(const rapidjson::Value& value) override;
};

// The text writer takes the non-finite tokens; JsonWriter decides whether they may be written.
using JsonTextHandler =
    rapidjson::Writer<rapidjson::FileWriteStream, rapidjson::UTF8<>, rapidjson::UTF8<>,
                      rapidjson::CrtAllocator, rapidjson::kWriteNanAndInfFlag>;
extern template class SaxJsonWriter<JsonTextHandler>;
extern template class SaxJsonWriter<rapidjson::Document>;

// Streams compact JSON into a file through a 64 KiB buffer.
class JsonFileWriter final : public SaxJsonWriter<JsonTextHandler> {
 public:
  // Throws std::runtime_error when the file cannot be opened for writing.
  explicit JsonFileWriter(const std::string& path, bool non_finite_tokens = false);
  ~JsonFileWriter() override;

  // Flushes and closes the file; throws std::runtime_error when the data did not all reach the
  // file or the JSON text is incomplete. Later calls do nothing.
  void close();

  const std::string& path() const { return path_; }

 private:
  JsonTextHandler& handler() override;

  std::string path_;
  std::FILE* file_ = nullptr;
  std::vector<char> buffer_;
  rapidjson::FileWriteStream stream_;
  JsonTextHandler writer_;
};

using JsonStringHandler =
    rapidjson::Writer<rapidjson::StringBuffer, rapidjson::UTF8<>, rapidjson::UTF8<>,
                      rapidjson::CrtAllocator, rapidjson::kWriteNanAndInfFlag>;
extern template class SaxJsonWriter<JsonStringHandler>;

// Writes the text JsonFileWriter writes into memory.
class JsonStringWriter final : public SaxJsonWriter<JsonStringHandler> {
 public:
  explicit JsonStringWriter(bool non_finite_tokens = false)
      : SaxJsonWriter<JsonStringHandler>(non_finite_tokens), writer_(buffer_) {}

  // The finished text; throws std::runtime_error when the root value is not complete.
  std::string takeText();

 private:
  JsonStringHandler& handler() override { return writer_; }

  rapidjson::StringBuffer buffer_;
  JsonStringHandler writer_;
};

// Builds the same JSON as an in-memory document; every text is copied into the document.
class JsonDocumentWriter final : public SaxJsonWriter<rapidjson::Document> {
 public:
  explicit JsonDocumentWriter(bool non_finite_tokens = false)
      : SaxJsonWriter<rapidjson::Document>(non_finite_tokens) {}

  // Moves the finished document, with its allocator, out of the writer; throws
  // std::runtime_error when the root value is not complete.
  rapidjson::Document takeDocument();

 private:
  rapidjson::Document& handler() override { return document_; }

  rapidjson::Document document_;
  bool taken_ = false;
};

}  // namespace tarvik
