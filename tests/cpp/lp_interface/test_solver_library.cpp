/*
 * Builds a temporary folder tree of fake library files and checks which path the search returns
 * for a name pattern. The files hold a single character, so the outcome rests on names and folders
 * alone. An environment variable is then set to test the override, and both it and the tree are
 * removed at the end.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <unistd.h>

#include "lp_interface/solver_library.h"

namespace tarvik {

TEST(SolverLibrary, WholeNamesMatchAndTheHighestVersionWins) {
  namespace fs = std::filesystem;
  // The process id keeps test programs running at the same time out of each other's folders.
  const fs::path dir = fs::temp_directory_path() / ("tarvik_solver_search_" + std::to_string(::getpid()));
  fs::create_directories(dir / "a");
  fs::create_directories(dir / "b");
  for (const char* name : {"libgurobi100.so", "libgurobi110.so", "libgurobi.so", "GUROBI120.SO",
                           "libxprs64.so", "libscip-d031042e.so.9.1", "libscip-d031042e.so.10.0",
                           "libcplex2220.so.bak"})
    std::ofstream(dir / "a" / name) << "x";
  std::ofstream(dir / "b" / "libxprs.so.47") << "x";
  const std::string a = (dir / "a").string(), b = (dir / "b").string();
  struct Case {
    std::vector<std::string> folders;
    const char* pattern;
    std::string expected;
  };
  // Versions compare as numbers: 110 beats 100, and 10.0 beats 9.1 although it sorts lower as
  // text. GUROBI120.SO would win if case were ignored, and libcplex2220.so.bak would be found if a
  // partial match were enough.
  const std::vector<Case> cases = {
      {{a}, "libgurobi[0-9]+\\.so(\\.[0-9]+)*", (dir / "a" / "libgurobi110.so").string()},
      {{"", "relative/a", a, b}, "libxprs\\.so(\\.[0-9]+)*", (dir / "b" / "libxprs.so.47").string()},
      {{a}, "libscip(-[0-9a-f]+)?\\.so(\\.[0-9]+)*", (dir / "a" / "libscip-d031042e.so.10.0").string()},
      {{a, b}, "libcplex[0-9]+\\.so", ""},
  };
  for (const auto& c : cases) {
    const auto [path, found] = findSolverLibrary(c.folders, c.pattern);
    EXPECT_EQ(path, c.expected) << c.pattern;
    EXPECT_EQ(found, !c.expected.empty()) << c.pattern;
  }
  // An override is the only candidate, and only when absolute.
  ::setenv("TARVIK_TEST_LIBRARY", "libgurobi110.so", 1);
  // The folder holds matching files, yet a relative override yields nothing instead of falling
  // back to the search.
  EXPECT_FALSE(locateSolverLibrary({"TARVIK_TEST_LIBRARY", {a}, "libgurobi[0-9]+\\.so"}).second);
  ::setenv("TARVIK_TEST_LIBRARY", (dir / "a" / "libgurobi100.so").c_str(), 1);
  EXPECT_EQ(locateSolverLibrary({"TARVIK_TEST_LIBRARY", {a}, "libgurobi[0-9]+\\.so"}).first,
            (dir / "a" / "libgurobi100.so").string());
  ::unsetenv("TARVIK_TEST_LIBRARY");
  fs::remove_all(dir);
}

}  // namespace tarvik
