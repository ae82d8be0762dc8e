#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string_view>

namespace tarvik {

// The guard of every allocation whose size comes from a caller (a length, a time-step count, an
// iteration limit): the product of the dimensions times the element size must neither overflow
// nor exceed the machine's physical memory. Otherwise std::length_error naming what was asked
// for, before anything is allocated. (Armadillo's own check lets a product of exactly 2^64 wrap
// to an empty matrix that is then written.)
void requireAllocatable(std::initializer_list<std::uint64_t> dimensions, std::size_t element_bytes,
                        std::string_view what);

// The machine's physical memory in bytes (a very large value where the system cannot tell).
std::uint64_t physicalMemoryBytes();

}  // namespace tarvik
