#pragma once

// Inputs for the tests of the LZMA encoder and decoder.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <random>
#include <string>

namespace tarvik {
namespace test_support {

inline std::string noisyNumbers(std::size_t count) {
  std::mt19937_64 random(7);
  std::normal_distribution<double> noise(0.0, 0.02);
  std::string text = "{\"type\":\"dense\",\"data\":[";
  for (std::size_t i = 0; i < count; ++i) text += std::to_string(0.85 * (1.0 + noise(random))) + ",";
  return text + "0]}";
}

// Bytes built from pieces the parse must code in every way it can: literal runs (random bytes, or
// digits, which give short and false hash matches), copies at distances 1 to 4, around powers of
// two, around the farthest distance the parse takes (2^20), at the last distance again and at random
// ones, with lengths around the length coder's limits (2..273) and beyond, some with a byte changed
// inside them.
inline std::string generatedInput(uint64_t seed, std::size_t size, bool digits) {
  std::mt19937_64 random(seed);
  const auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
  const auto literal = [&] { return digits ? static_cast<char>('0' + pick(10)) : static_cast<char>(random()); };
  static const std::size_t kLengths[] = {2, 3, 4, 5, 9, 10, 17, 18, 271, 272, 273, 274, 275, 546, 1000, 5000};
  std::string s;
  s.reserve(size + 5000);
  std::size_t last = 1;
  while (s.size() < size) {
    if (s.empty() || pick(4) == 0) {
      for (std::size_t n = 1 + pick(40); n > 0; --n) s += literal();
      continue;
    }
    std::size_t distance = 0;
    switch (pick(5)) {
      case 0: distance = 1 + pick(4); break;
      case 1: distance = (std::size_t{1} << pick(std::bit_width(s.size()))) + pick(3) - 1; break;
      case 2: distance = last; break;
      case 3: distance = (std::size_t{1} << 20) - 2 + pick(5); break;
      default: distance = 1 + pick(s.size()); break;
    }
    if (distance == 0 || distance > s.size()) distance = 1 + pick(s.size());
    last = distance;
    const std::size_t length = pick(3) == 0 ? kLengths[pick(std::size(kLengths))] : 2 + pick(300);
    for (std::size_t i = 0; i < length; ++i) s += s[s.size() - distance];
    if (pick(4) == 0) s[s.size() - 1 - pick(length)] ^= static_cast<char>(1 + pick(255));
  }
  s.resize(size);
  return s;
}

}  // namespace test_support
}  // namespace tarvik
