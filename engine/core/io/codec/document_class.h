#pragma once

#include <memory>
#include <type_traits>

#include "io/codec/document_members.h"

namespace tarvik {

// The document of a class: its members level by level from Device down. Each class specialises
// DocumentClass with
//   using Base = <its direct base>;             (void for Device)
//   static constexpr bool kConcreteBase;        the base is a stored class of its own
//   static DocumentMembers<C> own();            its own members in document order
template <typename C>
struct DocumentClass;

// Every member of the class's document, base levels first.
template <typename C>
const DocumentMembers<C>& documentMembers() {
  static const DocumentMembers<C> members = [] {
    using Base = typename DocumentClass<C>::Base;
    if constexpr (std::is_void_v<Base>)
      return DocumentClass<C>::own();
    else
      return concatMembers(widenMembers<C>(documentMembers<Base>()), DocumentClass<C>::own());
  }();
  return members;
}

template <typename C>
const DocumentMembers<C>& ownDocumentMembers() {
  static const DocumentMembers<C> members = DocumentClass<C>::own();
  return members;
}

// Writes every member of the object into the object the writer has open.
template <typename C>
void writeDocumentObject(JsonWriter& writer, const C& object) {
  writeDocumentMembers(writer, documentMembers<C>(), object);
}

// Reads the document's members into an existing object (absent keys keep its values).
template <typename C>
void readDocumentInto(const rapidjson::Value& document, C& object, const ModelLoadContext& context) {
  readDocumentMembers(document, documentMembers<C>(), object, context);
}

// Builds a new object from the context's time steps and reads the document into it. A class whose
// base is a stored class of its own takes its base part from that class's reading, so an absent
// base key gives the base class's constructed value.
template <typename C>
std::shared_ptr<C> readDocumentObject(const rapidjson::Value& document,
                                      const ModelLoadContext& context) {
  auto object = std::make_shared<C>(context.time_steps);
  if constexpr (DocumentClass<C>::kConcreteBase) {
    using Base = typename DocumentClass<C>::Base;
    const std::shared_ptr<Base> base = readDocumentObject<Base>(document, context);
    static_cast<Base&>(*object) = *base;
    readDocumentMembers(document, ownDocumentMembers<C>(), *object, context);
  } else {
    readDocumentInto(document, *object, context);
  }
  return object;
}

// A whole document in memory: the root object holding the class's members.
template <typename C>
rapidjson::Document buildDocument(const C& object) {
  JsonDocumentWriter writer(kModelNonFiniteTokens);
  writer.startObject();
  writeDocumentObject(writer, object);
  writer.endObject();
  return writer.takeDocument();
}

// A whole model file holding the class's document.
template <typename C>
void writeDocumentFile(const C& object, const std::string& path) {
  JsonFileWriter writer(path, true);
  writer.startObject();
  writeDocumentObject(writer, object);
  writer.endObject();
  writer.close();
}

}  // namespace tarvik
