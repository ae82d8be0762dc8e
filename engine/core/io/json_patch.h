#pragma once

// JSON diff and patch (RFC 6902 with RFC 6901 pointers) as the folder store uses them: a stored
// device document and its new document give a patch of "replace", "remove" and "add" operations,
// and a patch applied to a stored document rebuilds the newer one.

#include <cstdint>
#include <string>

#include "common/json.h"

namespace tarvik {

class JsonWriter;

// The store's equality of two JSON values: same kind (false and true are two kinds); strings byte
// for byte; numbers as doubles within an absolute 1e-14 when either is a double (NaN equals
// nothing), else by their 64-bit pattern (-1 equals 18446744073709551615); arrays element by
// element; objects by member name whatever the member order.
bool jsonValuesEqual(const rapidjson::Value& a, const rapidjson::Value& b);

// "~" becomes "~0", then "/" becomes "~1".
std::string escapeJsonPointerToken(const std::string& name);
// path + "/" + token
std::string appendJsonPointerToken(const std::string& path, const std::string& token);

// Writes the operations that turn `before` into `after` at `path` (inside an open array). Each
// level compares its two values whole first and stops when they are equal. Members are visited in
// the order of `before` (removals interleaved), then added members in the order of `after`; an
// array of another length, or a value of another kind, is replaced whole.
void diffJson(JsonWriter& writer, const rapidjson::Value& before, const rapidjson::Value& after,
              const std::string& path);

// The whole patch as one JSON array; returns the number of operations.
uint32_t writeJsonPatch(JsonWriter& writer, const rapidjson::Value& before,
                        const rapidjson::Value& after);

// The member of an operation object, or a failure: "<label> must have member <member>", or with
// `must_be_string` "<label> must have string member <member>"; the label is "operation" for the
// operation name "op", else "operation '<name>'".
const rapidjson::Value& checkPatchOperationMember(const rapidjson::Value& operation,
                                                  const std::string& operation_name,
                                                  const std::string& member, bool must_be_string);

// Applies the operations in order, in place; the values put into the document are copied into
// its allocator. A failing operation throws std::runtime_error and leaves the earlier ones
// applied. "move", "copy" and "test" are refused. Paths may also take the URI-fragment form "#...".
void applyJsonPatch(rapidjson::Document& document, const rapidjson::Value& patch);

}  // namespace tarvik
