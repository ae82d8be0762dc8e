/*
 * Checks path joining, folder listing by extension, environment reading and the choice of user
 * folder against real temporary folders and variables. Scoped helpers set up the state a test
 * needs. The environment belongs to the whole process, so these tests must not run side by side on
 * threads.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "common/paths.h"
#include "scoped_environment.h"

namespace tarvik {

namespace fs = std::filesystem;

TEST(Paths, JoinPath) {
  struct Case {
    std::vector<std::string> parts;
    std::string expected;
  };
  // An empty part at the front or in the middle adds no separator, so "a", "", "b" gives "a/b". An
  // empty last part does leave one, giving "a/".
  const std::vector<Case> cases = {
      {{"a", "", "b"}, "a/b"}, {{"", "x"}, "x"},         {{"a", ""}, "a/"},
      {{"x"}, "x"},            {{}, ""},                 {{"/home/u", ".tarvik", "c.json"}, "/home/u/.tarvik/c.json"},
      {{"a/", "b"}, "a//b"},   // nothing is normalised
  };
  for (const auto& c : cases) EXPECT_EQ(joinPath(c.parts), c.expected);
}

TEST(Paths, FindFilesWithExtensionMatchesTheExactExtension) {
  test_support::TemporaryFolder folder;
  for (const char* name : {"a.dll", "b.DLL", "c.dll.bak", ".dll", "d.so"})
    test_support::writeTextFile(folder.path() / name, "");
  fs::create_directory(folder.path() / "sub");
  test_support::writeTextFile(folder.path() / "sub" / "e.dll", "");

  // One of the six files matches: case counts, c.dll.bak has the extension .bak, a file named just
  // .dll has no extension, and the walk does not enter sub.
  EXPECT_EQ(findFilesWithExtension(folder.str(), ".dll"),
            std::vector<std::string>{(folder.path() / "a.dll").string()});
  // A folder text that already ends in a slash gets no second one, and the result keeps that text
  // as its prefix.
  EXPECT_EQ(findFilesWithExtension(folder.str() + "/", ".so"),
            std::vector<std::string>{folder.str() + "/d.so"});
  EXPECT_TRUE(findFilesWithExtension((folder.path() / "missing").string(), ".dll").empty());
  EXPECT_TRUE(findFilesWithExtension("", ".dll").empty());
  EXPECT_THROW(findFilesWithExtension((folder.path() / "a.dll").string(), ".dll"),
               fs::filesystem_error);  // a file is not a folder to walk
}

TEST(Paths, EnvironmentVariables) {
  test_support::ScopedEnvironmentVariable unset("TARVIK_TEST_UNSET", std::nullopt);
  test_support::ScopedEnvironmentVariable with_equals("TARVIK_TEST_A", "b=c");
  test_support::ScopedEnvironmentVariable plain("TARVIK_TEST_B", "b");
  test_support::ScopedEnvironmentVariable empty("TARVIK_TEST_C", "");
  EXPECT_EQ(getEnv("TARVIK_TEST_UNSET"), "");
  EXPECT_EQ(getEnv("TARVIK_TEST_A"), "b=c");

  const auto variables = getEnvironmentVariables();
  auto find = [&](const std::string& name) {
    return std::find_if(variables.begin(), variables.end(),
                        [&](const auto& pair) { return pair.first == name; });
  };
  // The listing leaves out a variable whose value holds an equals sign and one whose value is
  // empty, although getEnv reads "b=c" in full.
  EXPECT_EQ(find("TARVIK_TEST_A"), variables.end());
  EXPECT_EQ(find("TARVIK_TEST_C"), variables.end());
  // Stops here if the variable is absent, because the next line dereferences the iterator.
  ASSERT_NE(find("TARVIK_TEST_B"), variables.end());
  EXPECT_EQ(find("TARVIK_TEST_B")->second, "b");
}

TEST(Paths, UserFolderUnderUserProfileElseHome) {
  test_support::TemporaryFolder home, profile;
  test_support::ScopedEnvironmentVariable home_var("HOME", home.str());
  {
    // USERPROFILE wins while both variables are set. The inner scope ends before the HOME fallback
    // is tried.
    test_support::ScopedEnvironmentVariable profile_var("USERPROFILE", profile.str());
    EXPECT_EQ(getUserProfileFolder(), profile.str());
    const auto folders = getSearchFolders();
    EXPECT_EQ(folders, (std::vector<std::string>{profile.str() + "/.tarvik", ".", "/etc/tarvik"}));
    // Asking for the search folders has already created this one.
    EXPECT_TRUE(fs::is_directory(profile.path() / ".tarvik"));
    EXPECT_EQ(getUserFolder(), profile.str() + "/.tarvik");  // an existing folder is kept
  }
  test_support::ScopedEnvironmentVariable profile_var("USERPROFILE", std::nullopt);
  EXPECT_EQ(getUserProfileFolder(), home.str());
  EXPECT_EQ(getUserFolder(), home.str() + "/.tarvik");
  EXPECT_TRUE(fs::is_directory(home.path() / ".tarvik"));

  // The parent must exist: only one level is created.
  test_support::ScopedEnvironmentVariable missing("HOME", (home.path() / "gone").string());
  EXPECT_THROW(getUserFolder(), fs::filesystem_error);
}

}  // namespace tarvik
