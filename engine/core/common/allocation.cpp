/*
 * Multiplies the element size by each dimension in turn and compares the product with the physical
 * memory, which is read once per process.
 */
#include "common/allocation.h"

#include <unistd.h>

#include <limits>
#include <stdexcept>
#include <string>

namespace tarvik {

std::uint64_t physicalMemoryBytes() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long page_size = sysconf(_SC_PAGE_SIZE);
  if (pages <= 0 || page_size <= 0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page_size);
}

void requireAllocatable(std::initializer_list<std::uint64_t> dimensions, std::size_t element_bytes,
                        std::string_view what) {
  static const std::uint64_t limit = physicalMemoryBytes();
  std::uint64_t bytes = element_bytes;
  bool fits = true;
  std::string shape;
  for (const std::uint64_t d : dimensions) {
    if (!shape.empty()) shape += " x ";
    shape += std::to_string(d);
    // Dividing avoids overflow: with limit 100 and bytes 8, d = 13 fails because 8 > 100 / 13 = 7.
    // Once false, fits stays false, and the loop only completes the shape text.
    if (d != 0 && bytes > limit / d) fits = false;
    if (fits) bytes *= d;
  }
  if (fits && bytes <= limit) return;
  throw std::length_error(std::string(what) + " of " + shape + " values does not fit in memory (" +
                          std::to_string(limit) + " bytes)");
}

}  // namespace tarvik
