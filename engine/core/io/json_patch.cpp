/*
 * Writes the difference of two JSON values as a list of operations, and replays such a list on a
 * document. The diff walks both values together, extends an escaped pointer at each step down and
 * writes an operation where they part. Replaying decodes each pointer into tokens, follows them
 * from the root and edits the document in place. Equality decides what the diff leaves out, so
 * number differences within the tolerance do not reach the patch. Operations must run in their
 * written order, since each path refers to the document as the earlier ones left it.
 */
#include "io/json_patch.h"

#include <cmath>
#include <limits>
#include <optional>
#include <stdexcept>
#include <vector>

#include "common/assert.h"
#include "common/json_utils.h"
#include "io/error_text.h"

namespace tarvik {
namespace {

using rapidjson::Value;

// The bound is absolute and inclusive: 0 and 1e-15 are equal, while large doubles that are
// neighbours still differ.
constexpr double kNumberTolerance = 1e-14;

// The kind of a value as the store tells them apart: false and true are two kinds.
int kindOf(const Value& v) { return static_cast<int>(v.GetType()); }

// Negative integers do not fit GetUint64, so they are read as signed and cast, which keeps their
// 64 bits.
uint64_t integerPattern(const Value& v) {
  return v.IsUint64() ? v.GetUint64() : static_cast<uint64_t>(v.GetInt64());
}

// The explicit length keeps zero characters inside a string, which a plain C string would end at.
std::string text(const Value& v) { return {v.GetString(), v.GetStringLength()}; }

// A linear search that returns the first member of that name. Lengths are compared first, so the
// byte comparison cannot run past the shorter name.
Value::ConstMemberIterator findMember(const Value& object, const Value& name) {
  for (auto it = object.MemberBegin(); it != object.MemberEnd(); ++it)
    if (it->name.GetStringLength() == name.GetStringLength() &&
        std::equal(name.GetString(), name.GetString() + name.GetStringLength(), it->name.GetString()))
      return it;
  return object.MemberEnd();
}

Value::MemberIterator findMember(Value& object, const std::string& name) {
  for (auto it = object.MemberBegin(); it != object.MemberEnd(); ++it)
    if (it->name.GetStringLength() == name.size() && name.compare(0, name.size(), it->name.GetString(), name.size()) == 0)
      return it;
  return object.MemberEnd();
}

// A null `value` leaves the "value" member out, as "remove" needs; a JSON null is still written,
// because its pointer is not null.
void writeOperation(JsonWriter& writer, const char* op, const std::string& path, const Value* value) {
  writer.startObject();
  writer.writeString("op", op);
  writer.writeString("path", path);
  if (value != nullptr) writer.writeValue("value", *value);
  writer.endObject();
}

// ---- pointers -----------------------------------------------------------------------------------

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The tokens of an RFC 6901 pointer, or no value when it is invalid. The fragment form "#..."
// is percent-decoded first.
std::optional<std::vector<std::string>> parsePointer(const std::string& path) {
  // In the fragment form, "#/a%20b" becomes "/a b" and "#" alone becomes the empty pointer.
  // Decoding comes before splitting, so "%2F" acts as a separator.
  std::string pointer = path;
  if (!path.empty() && path[0] == '#') {
    pointer.clear();
    for (std::size_t i = 1; i < path.size(); ++i) {
      if (path[i] != '%') {
        pointer.push_back(path[i]);
        continue;
      }
      if (i + 2 >= path.size()) return std::nullopt;
      const int high = hexDigit(path[i + 1]), low = hexDigit(path[i + 2]);
      if (high < 0 || low < 0) return std::nullopt;
      pointer.push_back(static_cast<char>(high * 16 + low));
      i += 2;
    }
  }
  std::vector<std::string> tokens;
  // No tokens means the whole document, whereas "/" gives one empty token, the member with the
  // empty name.
  if (pointer.empty()) return tokens;
  if (pointer[0] != '/') return std::nullopt;
  std::string token;
  // The loop runs one step past the last character so that the final token is filed like the
  // others.
  for (std::size_t i = 1; i <= pointer.size(); ++i) {
    if (i == pointer.size() || pointer[i] == '/') {
      tokens.push_back(std::move(token));
      token.clear();
      continue;
    }
    // One pass from left to right decodes each escape once: "~01" gives "~1", not "/".
    if (pointer[i] == '~') {
      if (i + 1 >= pointer.size()) return std::nullopt;
      const char next = pointer[++i];
      if (next == '0')
        token.push_back('~');
      else if (next == '1')
        token.push_back('/');
      else
        return std::nullopt;
      continue;
    }
    token.push_back(pointer[i]);
  }
  return tokens;
}

// Rebuilds the pointer from its decoded tokens, so messages show "#/a" as "/a".
std::string pointerText(const std::vector<std::string>& tokens) {
  std::string path;
  for (const auto& token : tokens) path = appendJsonPointerToken(path, escapeJsonPointerToken(token));
  return path;
}

// "0", or digits without a leading zero below 4294967295.
std::optional<uint32_t> arrayIndex(const std::string& token) {
  if (token.empty() || (token.size() > 1 && token[0] == '0')) return std::nullopt;
  uint64_t value = 0;
  for (char c : token) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<uint64_t>(c - '0');
    // Checking after each digit keeps the sum far from 64-bit overflow however long the token is.
    // The largest index accepted is 4294967294.
    if (value >= std::numeric_limits<uint32_t>::max()) return std::nullopt;
  }
  return static_cast<uint32_t>(value);
}

// The value the first `count` tokens name, or nullptr.
Value* resolve(Value& root, const std::vector<std::string>& tokens, std::size_t count) {
  Value* at = &root;
  for (std::size_t k = 0; k < count; ++k) {
    if (at->IsObject()) {
      const auto it = findMember(*at, tokens[k]);
      if (it == at->MemberEnd()) return nullptr;
      at = &it->value;
    } else if (at->IsArray()) {
      const auto index = arrayIndex(tokens[k]);
      // "-" is no index here, so it cannot be stepped through; applyAdd handles it as a last
      // token.
      if (!index || *index >= at->Size()) return nullptr;
      at = &(*at)[*index];
    } else {
      return nullptr;
    }
  }
  return at;
}

void applyAdd(rapidjson::Document& document, const std::vector<std::string>& tokens, const Value& op) {
  const Value& value = checkPatchOperationMember(op, "add", "value", false);
  auto& allocator = document.GetAllocator();
  // An empty path replaces the whole document and has no parent to look up, so it must be handled
  // before `tokens.size() - 1`.
  if (tokens.empty()) {
    document.CopyFrom(value, allocator);
    return;
  }
  Value* parent = resolve(document, tokens, tokens.size() - 1);
  if (parent == nullptr) fail("parent must exist when performing add operation");
  const std::string& last = tokens.back();
  // A null parent takes its new type from the token: "0" turns it into a one-element array, and a
  // token that is no index turns it into an object with that member.
  if (parent->IsNull()) {
    if (const auto index = arrayIndex(last)) {
      // Only index 0 can make a null parent an array: a longer run of nulls would let one short
      // patch line ask for any amount of memory.
      if (*index != 0) fail("array index " + std::to_string(*index) + " is out of range, size is 0");
      parent->SetArray();
      parent->PushBack(Value(value, allocator), allocator);
    } else {
      parent->SetObject();
      parent->AddMember(Value(last.data(), static_cast<rapidjson::SizeType>(last.size()), allocator),
                        Value(value, allocator), allocator);
    }
    return;
  }
  if (parent->IsObject()) {
    const auto it = findMember(*parent, last);
    if (it != parent->MemberEnd())
      it->value.CopyFrom(value, allocator);
    else
      parent->AddMember(Value(last.data(), static_cast<rapidjson::SizeType>(last.size()), allocator),
                        Value(value, allocator), allocator);
    return;
  }
  if (parent->IsArray()) {
    if (last == "-") {
      parent->PushBack(Value(value, allocator), allocator);
      return;
    }
    const auto index = arrayIndex(last);
    if (!index) fail("invalid array index value '" + last + "'");
    // An index equal to the size is allowed and appends.
    if (*index > parent->Size())
      fail("array index " + std::to_string(*index) + " is out of range, size is " +
           std::to_string(parent->Size()));
    parent->PushBack(Value(value, allocator), allocator);
    // The new element moves from the end to its place by swaps: adding x at 1 to [a,b,c] goes
    // through [a,b,c,x] and [a,b,x,c] to [a,x,b,c].
    for (rapidjson::SizeType j = parent->Size() - 1; j > *index; --j) (*parent)[j].Swap((*parent)[j - 1]);
    return;
  }
  fail("parent cannot be a primitive");
}

void applyRemove(rapidjson::Document& document, const std::vector<std::string>& tokens) {
  // The lines after each call depend on this leaving by exception, since they use `parent` and the
  // iterators unchecked.
  const auto not_found = [&] { fail("cannot erase key '" + pointerText(tokens) + "'; not found"); };
  if (tokens.empty()) not_found();
  Value* parent = resolve(document, tokens, tokens.size() - 1);
  if (parent == nullptr) not_found();
  if (parent->IsObject()) {
    const auto it = findMember(*parent, tokens.back());
    if (it == parent->MemberEnd()) not_found();
    parent->EraseMember(it);  // the others keep their order
  } else if (parent->IsArray()) {
    const auto index = arrayIndex(tokens.back());
    if (!index || *index >= parent->Size()) not_found();
    parent->Erase(parent->Begin() + *index);
  } else {
    not_found();
  }
}

void applyReplace(rapidjson::Document& document, const std::vector<std::string>& tokens, const Value& op) {
  // The target is looked up before "value" is checked, so a wrong path is reported first when both
  // are at fault. An empty path resolves to the root, which lets a patch replace the whole
  // document.
  Value* target = resolve(document, tokens, tokens.size());
  if (target == nullptr) fail("cannot replace key '" + pointerText(tokens) + "'; not found");
  const Value& value = checkPatchOperationMember(op, "replace", "value", false);
  target->CopyFrom(value, document.GetAllocator());
}

}  // namespace

bool jsonValuesEqual(const Value& a, const Value& b) {
  if (kindOf(a) != kindOf(b)) return false;
  switch (a.GetType()) {
    case rapidjson::kNullType:
    case rapidjson::kFalseType:
    case rapidjson::kTrueType:
      return true;
    case rapidjson::kStringType:
      return a.GetStringLength() == b.GetStringLength() &&
             std::equal(a.GetString(), a.GetString() + a.GetStringLength(), b.GetString());
    case rapidjson::kNumberType:
      // An integer is converted when the other side is a double, so 1 equals 1.0; integers beyond
      // 2^53 may be rounded by that.
      if (a.IsDouble() || b.IsDouble()) return std::fabs(a.GetDouble() - b.GetDouble()) <= kNumberTolerance;
      return integerPattern(a) == integerPattern(b);
    case rapidjson::kArrayType:
      if (a.Size() != b.Size()) return false;
      for (rapidjson::SizeType i = 0; i < a.Size(); ++i)
        if (!jsonValuesEqual(a[i], b[i])) return false;
      return true;
    case rapidjson::kObjectType:
      // With equal counts and distinct names, finding each member of `a` in `b` is enough; no
      // search the other way is needed.
      if (a.MemberCount() != b.MemberCount()) return false;
      for (auto it = a.MemberBegin(); it != a.MemberEnd(); ++it) {
        const auto other = findMember(b, it->name);
        if (other == b.MemberEnd() || !jsonValuesEqual(it->value, other->value)) return false;
      }
      return true;
  }
  return false;
}

std::string escapeJsonPointerToken(const std::string& name) {
  std::string escaped;
  escaped.reserve(name.size());
  for (char c : name) {
    // Escaping in a single pass keeps the "~" of an inserted "~1" from being escaped again:
    // "a/b~c" becomes "a~1b~0c".
    if (c == '~')
      escaped += "~0";
    else if (c == '/')
      escaped += "~1";
    else
      escaped.push_back(c);
  }
  return escaped;
}

std::string appendJsonPointerToken(const std::string& path, const std::string& token) {
  return path + "/" + token;
}

void diffJson(JsonWriter& writer, const Value& before, const Value& after, const std::string& path) {
  if (jsonValuesEqual(before, after)) return;
  if (kindOf(before) != kindOf(after)) {  // false to true included: two kinds
    writeOperation(writer, "replace", path, &after);
    return;
  }
  if (before.IsObject()) {
    for (auto it = before.MemberBegin(); it != before.MemberEnd(); ++it) {
      const std::string child = appendJsonPointerToken(path, escapeJsonPointerToken(text(it->name)));
      const auto other = findMember(after, it->name);
      if (other == after.MemberEnd())
        writeOperation(writer, "remove", child, nullptr);
      else
        diffJson(writer, it->value, other->value, child);
    }
    // Shared names were handled in the loop above, so only members new in `after` are written
    // here.
    for (auto it = after.MemberBegin(); it != after.MemberEnd(); ++it)
      if (findMember(before, it->name) == before.MemberEnd())
        writeOperation(writer, "add", appendJsonPointerToken(path, escapeJsonPointerToken(text(it->name))),
                       &it->value);
    return;
  }
  // Equal lengths are compared by position: [1,2] to [1,5] replaces just index 1. No array element
  // is ever added or removed singly, so indexes in later paths stay valid.
  if (before.IsArray() && before.Size() == after.Size()) {
    for (rapidjson::SizeType i = 0; i < before.Size(); ++i)
      diffJson(writer, before[i], after[i], appendJsonPointerToken(path, std::to_string(i)));
    return;
  }
  // Reached by unequal strings or numbers and by arrays whose lengths differ.
  writeOperation(writer, "replace", path, &after);
}

uint32_t writeJsonPatch(JsonWriter& writer, const Value& before, const Value& after) {
  writer.startArray();
  // The empty path names the whole document, so a difference at the root becomes one "replace"
  // with path "".
  diffJson(writer, before, after, "");
  return static_cast<uint32_t>(writer.endArray());
}

const Value& checkPatchOperationMember(const Value& operation, const std::string& operation_name,
                                       const std::string& member, bool must_be_string) {
  const std::string label = operation_name == "op" ? "operation" : "operation '" + operation_name + "'";
  // The name only refers to the characters of `member`, which outlives it, so no allocator is
  // needed.
  const Value name(rapidjson::StringRef(member.data(), static_cast<rapidjson::SizeType>(member.size())));
  const auto it = findMember(operation, name);
  if (it == operation.MemberEnd()) fail(label + " must have member " + member);
  if (must_be_string && !it->value.IsString()) fail(label + " must have string member " + member);
  return it->value;
}

void applyJsonPatch(rapidjson::Document& document, const Value& patch) {
  const char* const not_array = "JSON patch must be an array of objects";
  if (!patch.IsArray()) fail(not_array);
  for (const Value& op : patch.GetArray()) {
    if (!op.IsObject()) fail(not_array);
    // "op" is read first because its text labels the failures of the later member checks.
    const std::string name = text(checkPatchOperationMember(op, "op", "op", true));
    const std::string path = text(checkPatchOperationMember(op, name, "path", true));
    const auto tokens = parsePointer(path);
    // An invalid pointer stops here, before the operation name is examined or `tokens` is
    // dereferenced.
    assertTrue(tokens.has_value(), "Patch path is invalid");
    if (name == "add")
      applyAdd(document, *tokens, op);
    else if (name == "remove")
      applyRemove(document, *tokens);
    else if (name == "replace")
      applyReplace(document, *tokens, op);
    else if (name == "move" || name == "copy" || name == "test")
      fail("unsupported operation " + name);
    else
      fail("operation value" + name + " is invalid");
  }
}

}  // namespace tarvik
