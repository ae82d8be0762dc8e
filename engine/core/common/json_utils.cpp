/*
 * Reads JSON text and files into RapidJSON documents, converts values to C++ types and writes JSON
 * through a writer that checks the order of calls. Reading passes the parser's events through a
 * depth-limited handler; where non-finite tokens are allowed and a number is too big, the text is
 * rewritten and parsed a second time. Parse errors become exceptions that give a line and column.
 * For writing, JsonWriter keeps a stack of open containers, checks each call against it and passes
 * the event to a SaxJsonWriter hook, which feeds a text or document handler. An event that fails
 * makes the writer unusable.
 */
#include "common/json_utils.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string_view>
#include <utility>

#include <rapidjson/filereadstream.h>
#include <rapidjson/stream.h>

#include "common/text.h"

namespace tarvik {
namespace {

// Bytes moved per step, shared by the stream parser, the whole-file read and the file writer.
constexpr std::size_t kFileBufferSize = 65536;
const char* const kUnrecognizedType = "Unrecognized json type :(";

// unique_ptr calls its deleter only for a non-null pointer, so a failed fopen does not reach
// fclose, which may not be given null.
struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

// Strict JSON; the iterative parser keeps deeply nested input from exhausting the call stack, and
// full precision reads every number as the double it was written from (RapidJSON's fast path can
// miss by one unit in the last place), in every JSON file, not only in model files.
constexpr unsigned kParseFlags = rapidjson::kParseIterativeFlag | rapidjson::kParseFullPrecisionFlag;

// The events a handler passes on to its target as they come: null, booleans and integers.
template <typename Target>
struct ForwardingHandler {
  // Held by reference, so a handler must not outlive the document or writer it feeds.
  Target& target;
  bool Null() { return target.Null(); }
  bool Bool(bool b) { return target.Bool(b); }
  bool Int(int i) { return target.Int(i); }
  bool Uint(unsigned u) { return target.Uint(u); }
  bool Int64(std::int64_t i) { return target.Int64(i); }
  bool Uint64(std::uint64_t u) { return target.Uint64(u); }
};

// Forwards the reader's events to the document, refusing values nested deeper than kMaxJsonDepth.
struct DepthBoundHandler : ForwardingHandler<rapidjson::Document> {
  // Containers open at the moment: enter() raises it and the two End events lower it.
  int depth = 0;
  // Tells a depth refusal apart from other errors, because the reader reports a handler's false
  // only as a terminated parse.
  bool too_deep = false;
  bool Double(double d) { return target.Double(d); }
  bool RawNumber(const char* s, rapidjson::SizeType n, bool copy) { return target.RawNumber(s, n, copy); }
  bool String(const char* s, rapidjson::SizeType n, bool copy) { return target.String(s, n, copy); }
  bool Key(const char* s, rapidjson::SizeType n, bool copy) { return target.Key(s, n, copy); }
  // enter() runs first, so a container beyond the limit is refused before the document sees its
  // start.
  bool StartObject() { return enter() && target.StartObject(); }
  bool EndObject(rapidjson::SizeType n) { --depth; return target.EndObject(n); }
  bool StartArray() { return enter() && target.StartArray(); }
  bool EndArray(rapidjson::SizeType n) { --depth; return target.EndArray(n); }
  bool enter() {
    // A container at depth kMaxJsonDepth still passes; one level more returns false, which stops
    // the reader.
    if (++depth <= kMaxJsonDepth) return true;
    too_deep = true;
    return false;
  }
};

struct ParseOutcome {
  rapidjson::ParseResult result;
  bool too_deep = false;
};

// Populate moves the finished root from the document's stack into the document only when the
// generator returns true, so after an error the document does not hold a partly read value.
template <unsigned Flags, typename Stream>
ParseOutcome parseBounded(rapidjson::Document& document, Stream& stream) {
  ParseOutcome outcome;
  rapidjson::Reader reader;
  auto generator = [&](rapidjson::Document& target) {
    DepthBoundHandler handler{{target}};
    outcome.result = reader.Parse<Flags>(stream, handler);
    outcome.too_deep = handler.too_deep;
    return !outcome.result.IsError();
  };
  document.Populate(generator);
  return outcome;
}

// The parse flags are template arguments, so the run-time switch has to choose between two
// instantiations.
template <typename Stream>
ParseOutcome parseStream(rapidjson::Document& document, Stream& stream, bool non_finite_tokens) {
  if (non_finite_tokens) return parseBounded<kParseFlags | rapidjson::kParseNanAndInfFlag>(document, stream);
  return parseBounded<kParseFlags>(document, stream);
}

// Tells only which characters may occur in a number, not whether their order is valid; strtod
// judges that later.
bool isNumberChar(char c) {
  return (c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-';
}

// Rewrites each number the reader cannot hold (beyond the range of a double, or an integer part
// too long for its fast path) as the double it stands for: the tokens Infinity and -Infinity for
// the ones that overflow, the 17 significant digits of the value for the others. Texts inside
// strings are left alone; so is any token that is not a number, for the reader to refuse.
std::string rewriteOutOfRangeNumbers(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  bool in_string = false;
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i];
    if (in_string) {
      out.push_back(c);
      // An escaped character is copied together with its backslash, so an escaped quote does not
      // end the string.
      if (c == '\\' && i + 1 < text.size()) out.push_back(text[++i]);
      else if (c == '"') in_string = false;
      ++i;
      continue;
    }
    if (c == '"') {
      in_string = true;
      out.push_back(c);
      ++i;
      continue;
    }
    // A JSON number starts with a minus sign or a digit. Everything else, such as the letters of
    // true, is copied unchanged.
    if (c != '-' && (c < '0' || c > '9')) {
      out.push_back(c);
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < text.size() && isNumberChar(text[end])) ++end;
    const std::string token = text.substr(i, end - i);
    i = end;
    char* stop = nullptr;
    const double value = std::strtod(token.c_str(), &stop);
    // A token that strtod does not consume whole, such as 1-2, is left for the reader to refuse.
    // One under five characters cannot overflow a double (9e99 is the largest), so it needs no
    // rewriting.
    if (stop != token.c_str() + token.size() || token.size() < 5) {
      out += token;
      continue;
    }
    // strtod gives an infinity with the number's sign on overflow, so 1e999 becomes Infinity and
    // -1e999 becomes -Infinity.
    if (std::isinf(value)) {
      out += value < 0 ? "-Infinity" : "Infinity";
    } else if (token.size() > 24) {
      // 24 characters is the most that %.17g yields, as in -1.2345678901234567e-300, so only
      // longer tokens are rewritten. A 64-bit integer has at most 20 characters and therefore
      // keeps its exact digits.
      char buffer[40];
      std::snprintf(buffer, sizeof buffer, "%.17g", value);
      out += buffer;
    } else {
      out += token;
    }
  }
  return out;
}

// "line L, column C" of a byte offset, counted in the given text.
std::string placeIn(const std::string& text, std::size_t offset) {
  // An offset past the end is taken as the end of the text. Columns count bytes, so a multi-byte
  // UTF-8 character advances the column by more than one.
  offset = std::min(offset, text.size());
  std::size_t line = 1, line_start = 0;
  for (std::size_t i = 0; i < offset; ++i)
    if (text[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  return "line " + std::to_string(line) + ", column " + std::to_string(offset - line_start + 1);
}

// Depth is tested first because the reader's own code would then name only a termination. The
// library's sentence loses its full stop so that the position can follow it.
std::string problemText(const ParseOutcome& outcome) {
  if (outcome.too_deep)
    return "values nested deeper than " + std::to_string(kMaxJsonDepth) + " levels";
  std::string text = rapidjson::GetParseError_En(outcome.result.Code());
  if (!text.empty() && text.back() == '.') text.pop_back();
  return text;
}

// The text must be the one the reader was given, because the outcome's offset is converted to a
// line and column by counting in it.
[[noreturn]] void parseFailure(const std::string& source, const std::string& text,
                               const ParseOutcome& outcome) {
  throw JsonParseError(source + " is not valid JSON: " + problemText(outcome) + " at " +
                       placeIn(text, outcome.result.Offset()));
}

std::string readWholeFile(std::FILE* file, const std::string& path) {
  std::string text;
  std::vector<char> buffer(kFileBufferSize);
  // The parse before this call has moved the file position; rewind returns to the start and also
  // clears the end-of-file and error marks.
  std::rewind(file);
  for (;;) {
    const std::size_t n = std::fread(buffer.data(), 1, buffer.size(), file);
    text.append(buffer.data(), n);
    // A short read means either the end of the file or an error; ferror below tells them apart.
    if (n < buffer.size()) break;
  }
  if (std::ferror(file)) throw std::runtime_error("Cannot read the file '" + path + "'");
  return text;
}

// The text must hold no NUL byte; both callers look for one beforehand. At most two passes are
// made, the second only for a number beyond the range of a double.
rapidjson::Document parseText(const std::string& text, bool non_finite_tokens, const std::string& source) {
  rapidjson::Document document;
  rapidjson::StringStream stream(text.c_str());
  ParseOutcome outcome = parseStream(document, stream, non_finite_tokens);
  if (!outcome.result.IsError()) return document;
  if (non_finite_tokens && outcome.result.Code() == rapidjson::kParseErrorNumberTooBig) {
    const std::string rewritten = rewriteOutOfRangeNumbers(text);
    rapidjson::StringStream again(rewritten.c_str());
    // The last argument must be true here, because the rewrite may have put in Infinity tokens,
    // which the strict parser refuses.
    outcome = parseStream(document, again, true);
    if (!outcome.result.IsError()) return document;
    // The offset now refers to the rewritten text, so that text goes with it. Rewriting keeps the
    // line breaks, so the line number still matches the source.
    parseFailure(source, rewritten, outcome);
  }
  parseFailure(source, text, outcome);
}

// Parses an open file; the text is read whole only to place an error or to read numbers beyond
// the range of a double.
rapidjson::Document parseFile(std::FILE* file, const std::string& path, bool non_finite_tokens,
                              const std::string& kind) {
  rapidjson::Document document;
  std::vector<char> buffer(kFileBufferSize);
  rapidjson::FileReadStream stream(file, buffer.data(), buffer.size());
  const ParseOutcome outcome = parseStream(document, stream, non_finite_tokens);
  // The stream treats a failed read as the end of the input, which could pass for a complete text
  // or a syntax error, so the file's error mark is tested before the parse result.
  if (std::ferror(file)) throw std::runtime_error("Cannot read the file '" + path + "'");
  if (!outcome.result.IsError()) return document;
  const std::string source = "The " + kind + " '" + path + "'";
  const std::string text = readWholeFile(file, path);
  // A NUL byte ends RapidJSON's in-memory stream early; only numbers need the second pass.
  if (non_finite_tokens && outcome.result.Code() == rapidjson::kParseErrorNumberTooBig &&
      text.find('\0') == std::string::npos)
    return parseText(text, true, source);
  parseFailure(source, text, outcome);
}

// Opening with "wb" empties an existing file at once. Throwing instead of returning null means
// JsonFileWriter builds its stream only on an open file.
std::FILE* openForWriting(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) throw std::runtime_error("Cannot open the file '" + path + "' for writing");
  return file;
}

// Forwards the events of an existing value to a handler, marking every text as one to copy, so
// that a document under construction never points into the source value's memory, and refusing
// non-finite numbers as the text writer does.
template <typename Handler>
struct CopyingHandler : ForwardingHandler<Handler> {
  using ForwardingHandler<Handler>::target;
  bool non_finite_tokens;
  // Returning false ends the traversal and makes Accept return false, which JsonWriter::emit turns
  // into an exception.
  bool Double(double d) { return (non_finite_tokens || std::isfinite(d)) && target.Double(d); }
  bool RawNumber(const char* s, rapidjson::SizeType n, bool) { return target.RawNumber(s, n, true); }
  bool String(const char* s, rapidjson::SizeType n, bool) { return target.String(s, n, true); }
  bool StartObject() { return target.StartObject(); }
  bool Key(const char* s, rapidjson::SizeType n, bool) { return target.Key(s, n, true); }
  bool EndObject(rapidjson::SizeType n) { return target.EndObject(n); }
  bool StartArray() { return target.StartArray(); }
  bool EndArray(rapidjson::SizeType n) { return target.EndArray(n); }
};

// SizeType may be narrower than size_t; without this check the cast would silently shorten the
// length of a very long text.
rapidjson::SizeType textLength(const std::string& text) {
  if (text.size() > std::numeric_limits<rapidjson::SizeType>::max())
    throw std::runtime_error("Text too long for JSON");
  return static_cast<rapidjson::SizeType>(text.size());
}

}  // namespace

rapidjson::Document readJsonFile(const std::string& path, bool non_finite_tokens,
                                 const std::string& kind) {
  // The handle closes the file on every way out, including a thrown parse error.
  FileHandle file(std::fopen(path.c_str(), "rb"));
  if (!file) throw std::runtime_error("Cannot open the " + kind + " '" + path + "'");
  return parseFile(file.get(), path, non_finite_tokens, kind);
}

rapidjson::Document parseJsonText(const std::string& text, bool non_finite_tokens,
                                  const std::string& source) {
  // The in-memory stream stops at a NUL byte: refuse one rather than read a shortened text.
  const std::size_t nul = text.find('\0');
  if (nul != std::string::npos)
    throw JsonParseError(source + " is not valid JSON: a NUL byte at " + placeIn(text, nul));
  return parseText(text, non_finite_tokens, source);
}

// Parses the whole file and drops the document, so it costs as much as reading it. Non-finite
// tokens are off: a file holding NaN or 1e999 counts as invalid. A file that cannot be opened or
// read gives false too.
bool isValidJsonFile(const std::string& path) {
  FileHandle file(std::fopen(path.c_str(), "rb"));
  if (!file) return false;
  try {
    parseFile(file.get(), path, false, "file");
    return true;
  } catch (const std::runtime_error&) {
    return false;
  }
}

// The text is built in memory first, so a value the writer refuses prints nothing. The write flag
// lets NaN and infinities appear as tokens instead of failing.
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

// Integers are converted to double, so those beyond 2^53 may be rounded. A single element of
// another kind fails the whole call; an empty array gives an empty vector.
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

// A small positive integer satisfies several of the integer tests, and each would give the same
// text. IsDouble() holds only for numbers stored as doubles, so integers do not reach that branch.
// Booleans become 1 or 0; null, arrays and objects throw.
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
  // Only negative integers get here, as the others have returned above.
  if (value.IsInt64())
    throw std::runtime_error("Negative json number " + std::to_string(value.GetInt64()) +
                             " where an unsigned integer is expected");
  if (value.IsDouble()) {
    const double d = value.GetDouble();
    // 2^64 is exactly representable; everything below it truncates into range.
    if (!std::isfinite(d) || d < 0.0 || d >= 18446744073709551616.0)
      throw std::runtime_error("The json number " + doubleToString(d, 6) +
                               " is not a valid unsigned integer");
    // The cast drops the fraction, so 3.9 gives 3; the range test above is needed because casting
    // a value outside the range is undefined.
    return static_cast<std::uint64_t>(d);
  }
  if (value.IsBool()) return value.GetBool() ? 1 : 0;
  throw std::runtime_error(kUnrecognizedType);
}

// The names carry their article so that they can follow "found" in a message. Null leaves the
// switch and takes the last return.
const char* jsonTypeName(const rapidjson::Value& value) {
  switch (value.GetType()) {
    case rapidjson::kObjectType: return "an object";
    case rapidjson::kArrayType: return "an array";
    case rapidjson::kStringType: return "a text";
    case rapidjson::kNumberType: return "a number";
    case rapidjson::kTrueType:
    case rapidjson::kFalseType: return "a boolean";
    case rapidjson::kNullType: break;
  }
  return "null";
}

namespace {

// A number as written in JSON: integers whole, reals in their shortest round-trip form.
std::string formatNumber(const rapidjson::Value& number) {
  // The integer tests come first to keep every digit: 18446744073709551615 formatted as a double
  // would read 1.8446744073709552e+19.
  if (number.IsInt64()) return std::to_string(number.GetInt64());
  if (number.IsUint64()) return std::to_string(number.GetUint64());
  char text[32];
  std::snprintf(text, sizeof(text), "%.17g", number.GetDouble());
  return text;
}

}  // namespace

// The condition must be spelled exactly as in the table for the expected kind to be named; any
// other text leaves that part out of the message.
void throwJsonTypeError(const char* condition, const rapidjson::Value& found) {
  static const std::pair<std::string_view, const char*> kExpected[] = {
      {"IsObject()", "an object"},          {"IsArray()", "an array"},
      {"IsString()", "a text"},             {"IsNumber()", "a number"},
      {"IsBool()", "true or false"},        {"IsUint()", "an unsigned 32-bit integer"}};
  std::string message = std::string("rapidjson internal assertion failure: ") + condition;
  for (const auto& [name, expected] : kExpected)
    if (name == condition) message += std::string(": expected ") + expected;
  message += std::string(", found ") + jsonTypeName(found);
  // A number can fail this check by its sign, size or fraction, so its value is shown: -1 ends the
  // message with "found a number -1".
  if (found.IsNumber() && std::string_view(condition) == "IsUint()")
    message += " " + formatNumber(found);
  throw std::runtime_error(message);
}

// Returns its own argument once checked, so calls can be chained; the reference is valid only as
// long as that value.
const rapidjson::Value& jsonObject(const rapidjson::Value& value) {
  if (!value.IsObject()) throwJsonTypeError("IsObject()", value);
  return value;
}

const rapidjson::Value& jsonArray(const rapidjson::Value& value) {
  if (!value.IsArray()) throwJsonTypeError("IsArray()", value);
  return value;
}

// The length is passed explicitly, so a text with a NUL inside is kept whole.
std::string jsonText(const rapidjson::Value& value) {
  if (!value.IsString()) throwJsonTypeError("IsString()", value);
  return {value.GetString(), value.GetStringLength()};
}

// Integers pass the check as well and are converted to double.
double jsonNumber(const rapidjson::Value& value) {
  if (!value.IsNumber()) throwJsonTypeError("IsNumber()", value);
  return value.GetDouble();
}

bool jsonBool(const rapidjson::Value& value) {
  if (!value.IsBool()) throwJsonTypeError("IsBool()", value);
  return value.GetBool();
}

// The map's pointers refer to elements of the array, so it may be used only while the array lives
// and is not changed.
std::map<std::string, const rapidjson::Value*> indexJsonArrayByKey(const rapidjson::Value& array,
                                                                   const std::string& key) {
  std::map<std::string, const rapidjson::Value*> index;
  std::size_t position = 0;
  for (const auto& element : jsonArray(array).GetArray()) {
    try {
      const auto member = jsonObject(element).FindMember(key.c_str());
      if (member == element.MemberEnd())
        throw std::runtime_error("rapidjson internal assertion failure: IsString(): the member \"" + key +
                                 "\" is missing");
      // emplace does not replace an existing entry: when two elements share a key, the first one
      // stays.
      index.emplace(jsonText(member->value), &element);
    } catch (const std::runtime_error& e) {
      // The helpers do not know which element they were given, so the zero-based position is added
      // here and the error thrown again.
      throw std::runtime_error(std::string(e.what()) + " (at the element " + std::to_string(position) +
                               ")");
    }
    ++position;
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
    // A thrown error and a false result both set failed_, and checkUsable() then refuses each
    // later call.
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

// Called before a value's event is emitted: it checks that a value may stand here and counts it in
// its container. The root level takes a single value, an object needs a key first, and an array
// takes any number.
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
    // The value uses up its key, so the next one in this object needs a new key() call.
    level.key_pending = false;
  }
  // In an object this counts members, since key() does not raise it: {"a":1,"b":2} ends with 2.
  // The document handler takes that many members off its stack at the end, so the count must be
  // exact.
  ++level.count;
}

// An empty stack means that the value just finished was the root. Scalars call this after their
// event, containers from endContainer() once their level is popped.
void JsonWriter::afterValue() {
  if (levels_.empty()) root_done_ = true;
}

void JsonWriter::startObject() {
  beforeValue();
  emit([&] { return onStartObject(); }, "startObject");
  // Pushed after beforeValue() has counted the new object in its parent; pushed earlier, the
  // object would be counted in itself.
  levels_.push_back({true, 0, false});
}

void JsonWriter::startArray() {
  beforeValue();
  emit([&] { return onStartArray(); }, "startArray");
  levels_.push_back({false, 0, false});
}

// The order of calls is checked before anything is popped or emitted, so a misplaced end call
// throws but leaves the writer usable. The result is the number of members or elements written.
int JsonWriter::endContainer(bool is_object) {
  checkUsable();
  // The texts are those of RapidJSON's own writer for the same mistakes.
  if (levels_.empty())
    throw std::runtime_error(
        "rapidjson internal assertion failure: level_stack_.GetSize() >= sizeof(Level)");
  // A copy, because the count is still needed after pop_back() has destroyed the entry.
  const Level level = levels_.back();
  if (is_object && !level.is_object)
    throw std::runtime_error(
        "rapidjson internal assertion failure: !level_stack_.template Top<Level>()->inArray");
  if (!is_object && level.is_object)
    throw std::runtime_error(
        "rapidjson internal assertion failure: level_stack_.template Top<Level>()->inArray");
  if (level.key_pending) throw std::runtime_error("JSON writer: a key is left without its value");
  // Must come before afterValue(), which recognises a finished root by the empty stack.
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

// A key inside an array, at the root or straight after another key is refused before any output.
// The pending mark set here is cleared by beforeValue() when the value follows.
void JsonWriter::key(const std::string& name) {
  checkUsable();
  if (levels_.empty() || !levels_.back().is_object || levels_.back().key_pending)
    throw std::runtime_error("JSON writer: a key belongs inside an object, before its value");
  emit([&] { return onKey(name); }, "key");
  levels_.back().key_pending = true;
}

// The scalar writers share this sequence: check and count, emit, then note whether the root is
// done.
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
  // Tested before beforeValue(), so a refused number leaves the pending key and the count
  // untouched, and another value can be written in its place.
  if (!non_finite_tokens_ && !std::isfinite(value))
    throw std::runtime_error("JSON cannot hold the number " + doubleToString(value, 6));
  beforeValue();
  emit([&] { return onDouble(value); }, "writeDouble");
  afterValue();
}

void JsonWriter::writeValue(const rapidjson::Value& value) {
  // The whole tree counts as one value of the current container, however many values it holds.
  beforeValue();
  // Fails on a non-finite number inside the value.
  emit([&] { return onValue(value); }, "writeValue");
  afterValue();
}

// The named forms work only inside an object. If the value is refused before its event, the key
// stays pending and endObject() throws until a value is written.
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
bool SaxJsonWriter<Handler>::onKey(const std::string& name) {
  return handler().Key(name.data(), textLength(name), true);
}
template <typename Handler>
bool SaxJsonWriter<Handler>::onString(const std::string& value) {
  return handler().String(value.data(), textLength(value), true);
}
template <typename Handler>
bool SaxJsonWriter<Handler>::onValue(const rapidjson::Value& value) {
  // The inner braces set the base's target, the second entry the flag for non-finite numbers.
  CopyingHandler<Handler> copying{{handler()}, nonFiniteTokens()};
  return value.Accept(copying);
}

// The member templates are defined in this source file, so each handler type needs an explicit
// instantiation here; a writer on a new handler would otherwise fail to link.
template class SaxJsonWriter<JsonTextHandler>;
template class SaxJsonWriter<rapidjson::Document>;
template class SaxJsonWriter<JsonStringHandler>;

// ---- JsonFileWriter -----------------------------------------------------------------------------

JsonFileWriter::JsonFileWriter(const std::string& path, bool non_finite_tokens)
    : SaxJsonWriter<JsonTextHandler>(non_finite_tokens),
      path_(path),
      file_(openForWriting(path)),
      buffer_(kFileBufferSize),
      stream_(file_, buffer_.data(), buffer_.size()),
      writer_(stream_) {}

// Runs the flush and close only if close() was not called. Write errors and an incomplete text go
// unreported here, so callers who need to know must call close().
JsonFileWriter::~JsonFileWriter() {
  if (file_ == nullptr) return;
  stream_.Flush();
  std::fclose(file_);
}

void JsonFileWriter::close() {
  if (file_ == nullptr) return;
  stream_.Flush();
  // ferror must be asked before fclose, after which the handle is invalid. fclose can fail as
  // well, since it writes out what the C library still buffers.
  const bool write_failed = std::ferror(file_) != 0;
  const bool close_failed = std::fclose(file_) != 0;
  // Cleared before the throws below, so the destructor or a second close() does not touch the
  // closed file.
  file_ = nullptr;
  if (write_failed || close_failed)
    throw std::runtime_error("Error while writing the file '" + path_ + "'");
  if (!complete())
    throw std::runtime_error("The JSON text of '" + path_ + "' was closed before it was complete");
}

JsonTextHandler& JsonFileWriter::handler() {
  // Events fetch the handler through this function, so a write after close() throws instead of
  // using the closed file.
  if (file_ == nullptr) throw std::runtime_error("JSON writer: the file '" + path_ + "' is closed");
  return writer_;
}

// ---- JsonDocumentWriter -------------------------------------------------------------------------

rapidjson::Document JsonDocumentWriter::takeDocument() {
  if (taken_) throw std::runtime_error("JSON writer: the document was already taken");
  // Populate takes exactly one value off the stack, so the root must be finished and every
  // container closed.
  if (!complete())
    throw std::runtime_error("JSON writer: the document is taken before its root value is complete");
  // The root value lies on the document's stack; Populate moves it into the document.
  auto nothing_more = [](rapidjson::Document&) { return true; };
  document_.Populate(nothing_more);
  taken_ = true;
  return std::move(document_);
}

// ---- JsonStringWriter ---------------------------------------------------------------------------

std::string JsonStringWriter::takeText() {
  // The text is copied out and the buffer kept, so a second call returns the same text.
  if (!complete()) throw std::runtime_error("JSON writer: the text is taken before its root value is complete");
  return {buffer_.GetString(), buffer_.GetSize()};
}

}  // namespace tarvik
