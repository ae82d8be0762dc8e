#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tarvik {

// One saved model version: a row of a space's `models` table. Built with named members
// (ModelDbEntry{.child_id = ..., .n_time = ...}).
struct ModelDbEntry {
  std::string child_id;                  // the version's id
  std::optional<std::string> parent_id;  // absent for the first version of a line
  std::int64_t created_on = 0;           // seconds since 1970-01-01 UTC
  std::string author;
  std::string comment;
  std::string model_id;  // the saved circuit's uuid
  std::string name;      // the saved circuit's name
  std::uint64_t n_bus = 0;
  std::uint64_t n_cn = 0;  // connectivity nodes
  std::uint64_t n_branch = 0;
  std::uint64_t n_time = 0;
};

}  // namespace tarvik
