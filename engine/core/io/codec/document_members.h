#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "io/codec/load_context.h"
#include "io/codec/model_json.h"

namespace tarvik {

// Reading one JSON value of a member; a value of another JSON type fails with
// DocumentMemberError naming the key.
double readNumberMember(const rapidjson::Value& value, const std::string& key);
bool readBoolMember(const rapidjson::Value& value, const std::string& key);
// A text is taken up to its first NUL character.
std::string readTextMember(const rapidjson::Value& value, const std::string& key);
std::uint64_t readUnsignedMember(const rapidjson::Value& value, const std::string& key);
// A document must be a JSON object.
void checkDocumentObject(const rapidjson::Value& document);

// One member of a class's document: its key, how its value is written (after the key) and how it
// is read into an object. A member with a read alias also takes the alias key, read first, so the
// key itself wins when a document holds both. A member without write is read only.
template <typename C>
struct DocumentMember {
  std::string key;
  std::function<void(JsonWriter&, const C&)> write;
  std::function<void(const rapidjson::Value&, C&, const ModelLoadContext&)> read;
  std::string read_alias = {};
};

template <typename C>
using DocumentMembers = std::vector<DocumentMember<C>>;

// Writes the members, in order, into the object the writer has open.
template <typename C>
void writeDocumentMembers(JsonWriter& writer, const DocumentMembers<C>& members, const C& object) {
  for (const auto& member : members) {
    writer.key(member.key);
    member.write(writer, object);
  }
}

// Reads every member whose key the document holds; absent keys leave the object as it is.
template <typename C>
void readDocumentMembers(const rapidjson::Value& document, const DocumentMembers<C>& members,
                         C& object, const ModelLoadContext& context) {
  checkDocumentObject(document);
  for (const auto& member : members) {
    if (!member.read_alias.empty()) {
      auto alias = document.FindMember(member.read_alias.c_str());
      if (alias != document.MemberEnd()) member.read(alias->value, object, context);
    }
    auto found = document.FindMember(member.key.c_str());
    if (found != document.MemberEnd()) member.read(found->value, object, context);
  }
}

// The members of a base class as members of a derived class.
template <typename Derived, typename Base>
DocumentMembers<Derived> widenMembers(const DocumentMembers<Base>& members) {
  static_assert(std::is_base_of_v<Base, Derived>);
  DocumentMembers<Derived> widened;
  widened.reserve(members.size());
  for (const auto& m : members)
    widened.push_back({m.key,
                       [w = m.write](JsonWriter& writer, const Derived& o) { w(writer, o); },
                       [r = m.read](const rapidjson::Value& v, Derived& o,
                                    const ModelLoadContext& c) { r(v, o, c); },
                       m.read_alias});
  return widened;
}

template <typename C>
DocumentMembers<C> concatMembers(DocumentMembers<C> first, const DocumentMembers<C>& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

// ---- members of the common value kinds ---------------------------------------------------------
// Get is a callable taking const C&, Set one taking C& and the value.

// How a value of one kind is written after its key and read from the document.
struct NumberValue {
  static void write(JsonWriter& w, double value) { w.writeDouble(value); }
  static double read(const rapidjson::Value& v, const std::string& key) { return readNumberMember(v, key); }
};
struct BoolValue {
  static void write(JsonWriter& w, bool value) { w.writeBool(value); }
  static bool read(const rapidjson::Value& v, const std::string& key) { return readBoolMember(v, key); }
};
struct TextValue {
  static void write(JsonWriter& w, const std::string& value) { w.writeString(value); }
  static std::string read(const rapidjson::Value& v, const std::string& key) { return readTextMember(v, key); }
};
struct UnsignedValue {
  template <typename T>
  static void write(JsonWriter& w, const T& value) {
    w.writeUint64(static_cast<std::uint64_t>(value));
  }
  static std::uint64_t read(const rapidjson::Value& v, const std::string& key) { return readUnsignedMember(v, key); }
};

template <typename Kind, typename C, typename Get, typename Set>
DocumentMember<C> valueMember(std::string key, Get get, Set set) {
  return {key, [get](JsonWriter& w, const C& o) { Kind::write(w, std::invoke(get, o)); },
          [set, key](const rapidjson::Value& v, C& o, const ModelLoadContext&) {
            std::invoke(set, o, Kind::read(v, key));
          }};
}

template <typename C, typename Get, typename Set>
DocumentMember<C> numberMember(std::string key, Get get, Set set) {
  return valueMember<NumberValue, C>(std::move(key), get, set);
}
template <typename C, typename Get, typename Set>
DocumentMember<C> boolMember(std::string key, Get get, Set set) {
  return valueMember<BoolValue, C>(std::move(key), get, set);
}
template <typename C, typename Get, typename Set>
DocumentMember<C> textMember(std::string key, Get get, Set set) {
  return valueMember<TextValue, C>(std::move(key), get, set);
}
template <typename C, typename Get, typename Set>
DocumentMember<C> unsignedMember(std::string key, Get get, Set set) {
  return valueMember<UnsignedValue, C>(std::move(key), get, set);
}

// An enumeration stored by name.
template <typename C, typename E, typename Get, typename Set>
DocumentMember<C> enumMember(std::string key, Get get, Set set, std::string (*to_text)(E),
                             E (*from_text)(const std::string&)) {
  return {key, [get, to_text](JsonWriter& w, const C& o) { w.writeString(to_text(std::invoke(get, o))); },
          [set, from_text, key](const rapidjson::Value& v, C& o, const ModelLoadContext&) {
            std::invoke(set, o, from_text(readTextMember(v, key)));
          }};
}

// A reference to an object of the map's kind: its uuid, or "null" for none; a text that names no
// object read so far gives an empty reference.
template <typename C, typename T, typename Get, typename Set>
DocumentMember<C> referenceMember(std::string key, Get get, Set set,
                                  UuidMap<T> ModelLoadContext::*map) {
  return {key, [get](JsonWriter& w, const C& o) { w.writeString(getUuidOrNull(std::invoke(get, o))); },
          [set, key, map](const rapidjson::Value& v, C& o, const ModelLoadContext& c) {
            std::invoke(set, o, resolveReference(readTextMember(v, key), c.*map));
          }};
}

}  // namespace tarvik
