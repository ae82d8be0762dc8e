// The test program replaces the global allocator with mimalloc, as the engine's executables do.
#include <mimalloc-new-delete.h>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
