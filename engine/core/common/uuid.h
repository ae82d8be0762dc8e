#pragma once

#include <cstdint>
#include <random>
#include <string>

namespace tarvik {

// A new version-4 identifier: 32 lower-case hexadecimal digits, no dashes.
// Safe to call from several threads at once.
std::string generateUuid();

// A new identifier of the same kind as its 128 bits, most significant half first: the text of
// generateUuid() is these 32 hexadecimal digits. Cheaper for callers that keep the number.
struct UuidBits {
  std::uint64_t hi = 0;
  std::uint64_t lo = 0;
};
UuidBits generateUuidBits();

// The identifiers of one owner that draws many (an LP model, one per variable): seeded once from
// the process's source, then drawn without a lock. Not shared between threads. A copy starts a
// stream of its own, so two holders never draw the same identifiers.
class UuidStream {
 public:
  UuidStream();
  UuidStream(const UuidStream&);
  UuidStream& operator=(const UuidStream&);

  UuidBits next();

 private:
  std::mt19937_64 engine_;
};

// The same identifier written in the 8-4-4-4-12 layout with dashes.
std::string generateUuid(bool with_dashes);

// True when the text has the shape of an identifier of generateUuid() (32 hexadecimal digits).
bool isUuidText(const std::string& text);

}  // namespace tarvik
