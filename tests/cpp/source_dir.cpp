// The source tree's folder, as the build gives it. Only this file is compiled with it, so every
// other test file compiles to the same object wherever the tree is cloned, and a compiler cache
// finds them again for a clone at another path.
#include <filesystem>

namespace tarvik::test_support {

std::filesystem::path sourceFolder() { return TARVIK_SOURCE_DIR; }

}  // namespace tarvik::test_support
