#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <variant>

#include "io/import/psse_records.h"

namespace tarvik::test_support {

// The folder of the source tree (source_dir.cpp).
std::filesystem::path sourceFolder();

// The shared RAW files: ../shared/data/raw beside the repository, or raw/ in the folder that
// TARVIK_SHARED_DATA names (a work tree kept elsewhere).
inline std::filesystem::path psseDataFolder() {
  if (const char* shared = std::getenv("TARVIK_SHARED_DATA"); shared != nullptr && *shared != 0)
    return std::filesystem::path(shared) / "raw";
  return sourceFolder().parent_path() / "shared" / "data" / "raw";
}

// In a test body: skips the test when the shared RAW files are not there (a clone without the
// shared data folder beside it).
#define TARVIK_REQUIRE_PSSE_DATA()                                                                  \
  if (!std::filesystem::is_directory(::tarvik::test_support::psseDataFolder()))                    \
  GTEST_SKIP() << "PSS/E test files not found at " << ::tarvik::test_support::psseDataFolder().string() \
               << " (the shared data folder is expected beside the repository)"

// A member as text, for tables of expected values: integers and texts as they are, doubles with
// up to 12 significant digits.
template <typename Record>
std::string psseText(const Record& record, const std::string& name) {
  const PsseValue value = psseValue(record, name);
  if (const auto* i = std::get_if<std::int32_t>(&value)) return std::to_string(*i);
  if (const auto* s = std::get_if<std::string>(&value)) return *s;
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.12g", std::get<double>(value));
  return buffer;
}

}  // namespace tarvik::test_support
