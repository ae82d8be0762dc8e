#pragma once

#include <armadillo>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "io/codec/document_members.h"
#include "io/error_text.h"
#include "model/enums.h"
#include "model/profile.h"

namespace tarvik {

class CalculationNode;
using NodeProfilePtr = std::shared_ptr<CalculationNode>;

// The time series of a document, in three forms: dense {"type":"dense","data":[...]}, sparse
// {"type":"sparse","size":n,"indptr":[t...],"data":[v...],"base":default} and, on reading only, a
// bare array standing for the dense data. A profile is written in the form it is stored in;
// reading decides the form again: dense input by the sparsity rule, sparse input kept as read
// unless a double or unsigned profile lists four entries or more.
//
// The element types: double, unsigned (arma::uword; sparse values and base written as doubles),
// calculation node (the uuid, "null" for none), HvdcControlMode and BranchControlModes (names).

// Reads a profile. nodes resolves node uuids (node profiles only). With expected_steps, a length
// other than it fails with "different time steps when adding component :/" before anything of
// that length is allocated; every sparse index must lie below "size".
template <typename T>
Profile<T> readProfileJson(const rapidjson::Value& value, const UuidMap<CalculationNode>* nodes,
                           std::optional<std::uint64_t> expected_steps = std::nullopt);

// Writes the profile's object (the caller has written the key).
template <typename T>
void writeProfileJson(JsonWriter& writer, const Profile<T>& profile);

// Writes the sparse form alone.
template <typename T>
void writeSparseArrayJson(JsonWriter& writer, const SparseArray<T>& array);

// The profile readers under their element names.
Profile<double> readDoubleProfileJson(const rapidjson::Value& value);
Profile<arma::uword> readUwordProfileJson(const rapidjson::Value& value);
Profile<NodeProfilePtr> readCalculationNodeProfileJson(const rapidjson::Value& value,
                                                       const UuidMap<CalculationNode>& nodes);
Profile<HvdcControlMode> readHvdcControlModeProfileJson(const rapidjson::Value& value);
Profile<BranchControlModes> readBranchControlModeProfileJson(const rapidjson::Value& value);

// Unsigned integers, element by element.
std::vector<std::uint64_t> jsonArrayToUwordVector(const rapidjson::Value& value);
arma::uvec readUwordColumnJson(const rapidjson::Value& value);

// The profile accessors of a class as member pointers of one type: every profile member of a
// class with the same element type then shares one reader and one writer (one lambda per member
// would compile a reader of its own for each).
template <typename C, typename T>
using ProfileGetter = const Profile<T>& (C::*)() const;
template <typename C, typename T>
using ProfileSetter = void (C::*)(const Profile<T>&);

// A profile member of a class's document; the profile must have the object's time steps.
template <typename C, typename T, typename Get, typename Set>
DocumentMember<C> profileMember(std::string key, Get get, Set set) {
  return {key,
          [get](JsonWriter& w, const C& o) { writeProfileJson<T>(w, std::invoke(get, o)); },
          [set, key](const rapidjson::Value& v, C& o, const ModelLoadContext& c) {
            try {
              std::invoke(set, o, readProfileJson<T>(v, &c.calculation_nodes, o.getTimeSteps()));
            } catch (const DocumentMemberError& e) {
              if (!e.key().empty()) throw;
              throw DocumentMemberError(key, e.what());  // name the profile's key
            } catch (const std::exception&) {
              // The fixed texts of the profile reader ("Not an array! :(") with the key in front.
              rethrowEdited([&key](const std::string& text) { return "member '" + key + "': " + text; });
            }
          }};
}

extern template Profile<double> readProfileJson(const rapidjson::Value&,
                                                const UuidMap<CalculationNode>*,
                                                std::optional<std::uint64_t>);
extern template Profile<arma::uword> readProfileJson(const rapidjson::Value&,
                                                     const UuidMap<CalculationNode>*,
                                                     std::optional<std::uint64_t>);
extern template Profile<NodeProfilePtr> readProfileJson(const rapidjson::Value&,
                                                        const UuidMap<CalculationNode>*,
                                                        std::optional<std::uint64_t>);
extern template Profile<HvdcControlMode> readProfileJson(const rapidjson::Value&,
                                                         const UuidMap<CalculationNode>*,
                                                         std::optional<std::uint64_t>);
extern template Profile<BranchControlModes> readProfileJson(const rapidjson::Value&,
                                                            const UuidMap<CalculationNode>*,
                                                            std::optional<std::uint64_t>);
extern template void writeProfileJson(JsonWriter&, const Profile<double>&);
extern template void writeProfileJson(JsonWriter&, const Profile<arma::uword>&);
extern template void writeProfileJson(JsonWriter&, const Profile<NodeProfilePtr>&);
extern template void writeProfileJson(JsonWriter&, const Profile<HvdcControlMode>&);
extern template void writeProfileJson(JsonWriter&, const Profile<BranchControlModes>&);

}  // namespace tarvik
