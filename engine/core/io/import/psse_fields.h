#pragma once

// The one mechanism that fills every PSS/E record: a table of the record's members by their
// published names, and per line and revision an ordered field list of names whose k-th entry
// receives the k-th value of the line.

#include <cstdint>
#include <algorithm>
#include <initializer_list>
#include <type_traits>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "io/import/psse_text.h"

namespace tarvik {

template <typename Record>
struct PsseMember {
  std::string name;  // the published field name
  std::variant<std::int32_t Record::*, double Record::*, std::string Record::*> member;
};

template <typename Record>
using PsseMemberTable = std::vector<PsseMember<Record>>;

// Positions in a member table, in the order of a line's values.
using PsseFieldList = std::vector<std::size_t>;

// A member's value read by name (tests and messages); unknown names throw std::out_of_range.
using PsseValue = std::variant<std::int32_t, double, std::string>;

template <typename Record>
PsseFieldList makePsseFieldList(const PsseMemberTable<Record>& table,
                                const std::vector<std::string>& names) {
  PsseFieldList list;
  list.reserve(names.size());
  for (const std::string& name : names) {
    std::size_t k = 0;
    while (k < table.size() && table[k].name != name) ++k;
    if (k == table.size()) throw std::logic_error("PSS/E field list names no member " + name);
    list.push_back(k);
  }
  return list;
}

template <typename Record>
PsseValue psseMemberValue(const Record& record, const PsseMemberTable<Record>& table,
                          const std::string& name) {
  for (const auto& entry : table)
    if (entry.name == name)
      return std::visit([&](auto pointer) { return PsseValue(record.*pointer); }, entry.member);
  throw std::out_of_range("no PSS/E field " + name);
}

// Reads one value into an integer or double member; an empty value leaves the member as it is.
// Errors keep their type and text, followed by " (line N)".
void setPsseInt(std::int32_t& member, const std::string& value, std::size_t line_number);
void setPsseDouble(double& member, const std::string& value, std::size_t line_number);

// Fills the members of the list from the line's values, in order; members beyond the values keep
// their defaults and values beyond the list are ignored.
template <typename Record>
void applyPsseFieldList(Record& record, const PsseMemberTable<Record>& table,
                        const PsseFieldList& list, const PsseLine& line) {
  const std::vector<std::string> values = tokenizePsseLine(line.text, line.number);
  const std::size_t n = std::min(values.size(), list.size());
  for (std::size_t k = 0; k < n; ++k) {
    const std::string& value = values[k];
    std::visit(
        [&](auto pointer) {
          auto& member = record.*pointer;
          using Member = std::decay_t<decltype(member)>;
          if constexpr (std::is_same_v<Member, std::string>) {
            if (!value.empty()) member = value;
          } else if constexpr (std::is_same_v<Member, double>) {
            setPsseDouble(member, value, line.number);
          } else {
            setPsseInt(member, value, line.number);
          }
        },
        table[list[k]].member);
  }
}

}  // namespace tarvik
