// The test program replaces the global allocator with mimalloc, as the engine's executables do,
// except under AddressSanitizer, whose own allocator must see every allocation.
#ifndef TARVIK_SANITIZE
#include <mimalloc-new-delete.h>
#endif

#include <gtest/gtest.h>

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
