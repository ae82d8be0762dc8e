#include "common/json_utils.h"

#include <cmath>
#include <limits>
#include <memory>
#include <stdexcept>

#include <rapidjson/filereadstream.h>

#include "common/text.h"

namespace tarvik {
namespace {

constexpr std::size_t kFileBufferSize = 65536;
const char* const kUnrecognizedType = "Unrecognized json type :(";

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

// Strict JSON; the iterative parser keeps deeply nested input from exhausting the call stack, and
// full precision reads every number as the double it was written from (RapidJSON's fast path can
// miss by one unit in the last place), in every JSON file, not only in model files.
constexpr unsigned kParseFlags = rapidjson::kParseIterativeFlag | rapidjson::kParseFullPrecisionFlag;

void parseFile(std::FILE* file, rapidjson::Document& document, bool non_finite_tokens = false) {
  std::vector<char> buffer(kFileBufferSize);
  rapidjson::FileReadStream stream(file, buffer.data(), buffer.size());
  // Model files: the non-finite tokens too.
  if (non_finite_tokens)
    document.ParseStream<kParseFlags | rapidjson::kParseNanAndInfFlag>(stream);
  else
    document.ParseStream<kParseFlags>(stream);
}

std::FILE* openForWriting(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) throw std::runtime_error("Cannot open the file '" + path + "' for writing");
  return file;
}

// Forwards the events of an existing value to a handler, marking every text as one to copy, so
// that a document under construction never points into the source value's memory, and refusing
// non-finite numbers as the text writer does.
template <typename Handler>
struct CopyingHandler {
  Handler& target;
  bool non_finite_tokens;
  bool Null() { return target.Null(); }
  bool Bool(bool b) { return target.Bool(b); }
  bool Int(int i) { return target.Int(i); }
  bool Uint(unsigned u) { return target.Uint(u); }
  bool Int64(std::int64_t i) { return target.Int64(i); }
  bool Uint64(std::uint64_t u) { return target.Uint64(u); }
  bool Double(double d) { return (non_finite_tokens || std::isfinite(d)) && target.Double(d); }
  bool RawNumber(const char* s, rapidjson::SizeType n, bool) { return target.RawNumber(s, n, true); }
  bool String(const char* s, rapidjson::SizeType n, bool) { return target.String(s, n, true); }
  bool StartObject() { return target.StartObject(); }
  bool Key(const char* s, rapidjson::SizeType n, bool) { return target.Key(s, n, true); }
  bool EndObject(rapidjson::SizeType n) { return target.EndObject(n); }
  bool StartArray() { return target.StartArray(); }
  bool EndArray(rapidjson::SizeType n) { return target.EndArray(n); }
};

rapidjson::SizeType textLength(const std::string& text) {
  if (text.size() > std::numeric_limits<rapidjson::SizeType>::max())
    throw std::runtime_error("Text too long for JSON");
  return static_cast<rapidjson::SizeType>(text.size());
}

}  // namespace

rapidjson::Document readJsonFile(const std::string& path, bool non_finite_tokens) {
  FileHandle file(std::fopen(path.c_str(), "rb"));
  if (!file) throw std::runtime_error("Cannot open the file '" + path + "'");
  rapidjson::Document document;
  parseFile(file.get(), document, non_finite_tokens);
  return document;
}

bool isValidJsonFile(const std::string& path) {
  FileHandle file(std::fopen(path.c_str(), "rb"));
  if (!file) return false;
  rapidjson::Document document;
  parseFile(file.get(), document);
  return !document.HasParseError();
}

void printJson(const rapidjson::Value& value) {
  rapidjson::StringBuffer text;
  rapidjson::Writer<rapidjson::StringBuffer, rapidjson::UTF8<>, rapidjson::UTF8<>,
                    rapidjson::CrtAllocator, rapidjson::kWriteNanAndInfFlag>
      writer(text);
  if (!value.Accept(writer)) throw std::runtime_error("The value cannot be written as JSON");
  std::fwrite(text.GetString(), 1, text.GetSize(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

std::vector<double> jsonArrayToVector(const rapidjson::Value& array) {
  if (!array.IsArray()) throw std::runtime_error("Expected a json array of numbers");
  std::vector<double> values;
  values.reserve(array.Size());
  for (const auto& element : array.GetArray()) {
    if (!element.IsNumber()) throw std::runtime_error("Expected a json array of numbers");
    values.push_back(element.GetDouble());
  }
  return values;
}

std::string jsonValueToString(const rapidjson::Value& value) {
  if (value.IsString()) return {value.GetString(), value.GetStringLength()};
  if (value.IsUint()) return std::to_string(value.GetUint());
  if (value.IsUint64()) return std::to_string(value.GetUint64());
  if (value.IsInt()) return std::to_string(value.GetInt());
  if (value.IsInt64()) return std::to_string(value.GetInt64());
  if (value.IsDouble()) return doubleToString(value.GetDouble(), 6);
  if (value.IsBool()) return value.GetBool() ? "1" : "0";
  throw std::runtime_error(kUnrecognizedType);
}

std::uint64_t jsonValueToUint64(const rapidjson::Value& value) {
  if (value.IsUint64()) return value.GetUint64();  // every non-negative integer
  if (value.IsInt64())
    throw std::runtime_error("Negative json number " + std::to_string(value.GetInt64()) +
                             " where an unsigned integer is expected");
  if (value.IsDouble()) {
    const double d = value.GetDouble();
    // 2^64 is exactly representable; everything below it truncates into range.
    if (!std::isfinite(d) || d < 0.0 || d >= 18446744073709551616.0)
      throw std::runtime_error("The json number " + doubleToString(d, 6) +
                               " is not a valid unsigned integer");
    return static_cast<std::uint64_t>(d);
  }
  if (value.IsBool()) return value.GetBool() ? 1 : 0;
  throw std::runtime_error(kUnrecognizedType);
}

std::map<std::string, const rapidjson::Value*> indexJsonArrayByKey(const rapidjson::Value& array,
                                                                   const std::string& key) {
  // The library's own assertions name what is wrong: IsArray(), IsObject() or IsString().
  std::map<std::string, const rapidjson::Value*> index;
  for (const auto& element : array.GetArray()) {
    const auto member = element.FindMember(key.c_str());
    if (member == element.MemberEnd())
      throw std::runtime_error("rapidjson internal assertion failure: IsString()");
    index.emplace(std::string(member->value.GetString(), member->value.GetStringLength()),
                  &element);
  }
  return index;
}

// ---- JsonWriter ---------------------------------------------------------------------------------

template <typename Event>
void JsonWriter::emit(Event&& event, const char* operation) {
  // A half-written value leaves the output inconsistent: the writer takes nothing more.
  bool ok = false;
  try {
    ok = event();
  } catch (...) {
    failed_ = true;
    throw;
  }
  if (ok) return;
  failed_ = true;
  throw std::runtime_error(std::string("JSON writer: ") + operation + " failed");
}

void JsonWriter::checkUsable() const {
  if (failed_) throw std::runtime_error("JSON writer: unusable after an earlier failure");
}

void JsonWriter::beforeValue() {
  checkUsable();
  if (levels_.empty()) {
    if (root_done_) throw std::runtime_error("JSON writer: the text already holds its root value");
    return;
  }
  Level& level = levels_.back();
  if (level.is_object) {
    if (!level.key_pending)
      throw std::runtime_error("JSON writer: a value inside an object needs its key first");
    level.key_pending = false;
  }
  ++level.count;
}

void JsonWriter::afterValue() {
  if (levels_.empty()) root_done_ = true;
}

void JsonWriter::startObject() {
  beforeValue();
  emit([&] { return onStartObject(); }, "startObject");
  levels_.push_back({true, 0, false});
}

void JsonWriter::startArray() {
  beforeValue();
  emit([&] { return onStartArray(); }, "startArray");
  levels_.push_back({false, 0, false});
}

int JsonWriter::endContainer(bool is_object) {
  checkUsable();
  // The texts are those of RapidJSON's own writer for the same mistakes.
  if (levels_.empty())
    throw std::runtime_error(
        "rapidjson internal assertion failure: level_stack_.GetSize() >= sizeof(Level)");
  const Level level = levels_.back();
  if (is_object && !level.is_object)
    throw std::runtime_error(
        "rapidjson internal assertion failure: !level_stack_.template Top<Level>()->inArray");
  if (!is_object && level.is_object)
    throw std::runtime_error(
        "rapidjson internal assertion failure: level_stack_.template Top<Level>()->inArray");
  if (level.key_pending) throw std::runtime_error("JSON writer: a key is left without its value");
  levels_.pop_back();
  if (is_object)
    emit([&] { return onEndObject(level.count); }, "endObject");
  else
    emit([&] { return onEndArray(level.count); }, "endArray");
  afterValue();
  return level.count;
}

int JsonWriter::endObject() { return endContainer(true); }

int JsonWriter::endArray() { return endContainer(false); }

void JsonWriter::key(const std::string& name) {
  checkUsable();
  if (levels_.empty() || !levels_.back().is_object || levels_.back().key_pending)
    throw std::runtime_error("JSON writer: a key belongs inside an object, before its value");
  emit([&] { return onKey(name); }, "key");
  levels_.back().key_pending = true;
}

void JsonWriter::writeNull() {
  beforeValue();
  emit([&] { return onNull(); }, "writeNull");
  afterValue();
}

void JsonWriter::writeString(const std::string& value) {
  beforeValue();
  emit([&] { return onString(value); }, "writeString");
  afterValue();
}

void JsonWriter::writeBool(bool value) {
  beforeValue();
  emit([&] { return onBool(value); }, "writeBool");
  afterValue();
}

void JsonWriter::writeInt(std::int32_t value) {
  beforeValue();
  emit([&] { return onInt(value); }, "writeInt");
  afterValue();
}

void JsonWriter::writeUint64(std::uint64_t value) {
  beforeValue();
  emit([&] { return onUint64(value); }, "writeUint64");
  afterValue();
}

void JsonWriter::writeDouble(double value) {
  if (!non_finite_tokens_ && !std::isfinite(value))
    throw std::runtime_error("JSON cannot hold the number " + doubleToString(value, 6));
  beforeValue();
  emit([&] { return onDouble(value); }, "writeDouble");
  afterValue();
}

void JsonWriter::writeValue(const rapidjson::Value& value) {
  beforeValue();
  // Fails on a non-finite number inside the value.
  emit([&] { return onValue(value); }, "writeValue");
  afterValue();
}

void JsonWriter::writeString(const std::string& name, const std::string& value) {
  key(name);
  writeString(value);
}

void JsonWriter::writeBool(const std::string& name, bool value) {
  key(name);
  writeBool(value);
}

void JsonWriter::writeInt(const std::string& name, std::int32_t value) {
  key(name);
  writeInt(value);
}

void JsonWriter::writeUint64(const std::string& name, std::uint64_t value) {
  key(name);
  writeUint64(value);
}

void JsonWriter::writeDouble(const std::string& name, double value) {
  key(name);
  writeDouble(value);
}

void JsonWriter::writeValue(const std::string& name, const rapidjson::Value& value) {
  key(name);
  writeValue(value);
}

// ---- SaxJsonWriter ------------------------------------------------------------------------------

// Texts are always passed as copies: the document writer must own them, the text writer ignores it.
template <typename Handler>
bool SaxJsonWriter<Handler>::onStartObject() {
  return handler().StartObject();
}
template <typename Handler>
bool SaxJsonWriter<Handler>::onEndObject(int count) {
  return handler().EndObject(static_cast<rapidjson::SizeType>(count));
}
template <typename Handler>
bool SaxJsonWriter<Handler>::onStartArray() {
  return handler().StartArray();
}
template <typename Handler>
bool SaxJsonWriter<Handler>::onEndArray(int count) {
  return handler().EndArray(static_cast<rapidjson::SizeType>(count));
}
template <typename Handler>
bool SaxJsonWriter<Handler>::onKey(const std::string& name) {
  return handler().Key(name.data(), textLength(name), true);
}
template <typename Handler>
bool SaxJsonWriter<Handler>::onNull() {
  return handler().Null();
}
template <typename Handler>
bool SaxJsonWriter<Handler>::onString(const std::string& value) {
  return handler().String(value.data(), textLength(value), true);
}
template <typename Handler>
bool SaxJsonWriter<Handler>::onBool(bool value) {
  return handler().Bool(value);
}
template <typename Handler>
bool SaxJsonWriter<Handler>::onInt(std::int32_t value) {
  return handler().Int(value);
}
template <typename Handler>
bool SaxJsonWriter<Handler>::onUint64(std::uint64_t value) {
  return handler().Uint64(value);
}
template <typename Handler>
bool SaxJsonWriter<Handler>::onDouble(double value) {
  return handler().Double(value);
}
template <typename Handler>
bool SaxJsonWriter<Handler>::onValue(const rapidjson::Value& value) {
  CopyingHandler<Handler> copying{handler(), nonFiniteTokens()};
  return value.Accept(copying);
}

template class SaxJsonWriter<JsonTextHandler>;
template class SaxJsonWriter<rapidjson::Document>;

// ---- JsonFileWriter -----------------------------------------------------------------------------

JsonFileWriter::JsonFileWriter(const std::string& path, bool non_finite_tokens)
    : SaxJsonWriter<JsonTextHandler>(non_finite_tokens),
      path_(path),
      file_(openForWriting(path)),
      buffer_(kFileBufferSize),
      stream_(file_, buffer_.data(), buffer_.size()),
      writer_(stream_) {}

JsonFileWriter::~JsonFileWriter() {
  if (file_ == nullptr) return;
  stream_.Flush();
  std::fclose(file_);
}

void JsonFileWriter::close() {
  if (file_ == nullptr) return;
  stream_.Flush();
  const bool write_failed = std::ferror(file_) != 0;
  const bool close_failed = std::fclose(file_) != 0;
  file_ = nullptr;
  if (write_failed || close_failed)
    throw std::runtime_error("Error while writing the file '" + path_ + "'");
  if (!complete())
    throw std::runtime_error("The JSON text of '" + path_ + "' was closed before it was complete");
}

JsonTextHandler& JsonFileWriter::handler() {
  if (file_ == nullptr) throw std::runtime_error("JSON writer: the file '" + path_ + "' is closed");
  return writer_;
}

// ---- JsonDocumentWriter -------------------------------------------------------------------------

rapidjson::Document JsonDocumentWriter::takeDocument() {
  if (taken_) throw std::runtime_error("JSON writer: the document was already taken");
  if (!complete())
    throw std::runtime_error("JSON writer: the document is taken before its root value is complete");
  // The root value lies on the document's stack; Populate moves it into the document.
  auto nothing_more = [](rapidjson::Document&) { return true; };
  document_.Populate(nothing_more);
  taken_ = true;
  return std::move(document_);
}

}  // namespace tarvik
