#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tarvik {

// One saved model version: a row of a space's `models` table.
struct ModelDbEntry {
  ModelDbEntry() = default;
  ModelDbEntry(std::string child_id_, std::optional<std::string> parent_id_,
               std::int64_t created_on_, std::string author_, std::string comment_,
               std::string model_id_, std::string name_, std::uint64_t n_bus_,
               std::uint64_t n_cn_, std::uint64_t n_branch_, std::uint64_t n_time_)
      : child_id(std::move(child_id_)),
        parent_id(std::move(parent_id_)),
        created_on(created_on_),
        author(std::move(author_)),
        comment(std::move(comment_)),
        model_id(std::move(model_id_)),
        name(std::move(name_)),
        n_bus(n_bus_),
        n_cn(n_cn_),
        n_branch(n_branch_),
        n_time(n_time_) {}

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
