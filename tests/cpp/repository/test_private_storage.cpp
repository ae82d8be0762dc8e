/*
 * Checks that repository folders and files are created for their owner alone, that existing ones
 * are left as they are, and that loose modes can be tightened later. Each test works in its own
 * temporary folder and compares real permission bits through modeOf, while ScopedUmask varies the
 * process setting that normally shapes them. The last test needs no files: it covers the refusal
 * of texts with a NUL character.
 */
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "common/scoped_environment.h"
#include "repository/private_storage.h"

namespace tarvik {
namespace {

namespace fs = std::filesystem;

// Returns the nine permission bits, or ~0u when stat fails. The mask keeps real results at or
// below 0777, so a missing path can never pass for an expected mode.
unsigned modeOf(const fs::path& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return ~0u;
  return status.st_mode & 0777;
}

// Sets the process umask for the scope.
class ScopedUmask {
 public:
  // umask sets the new mask and returns the previous one, which the destructor puts back. The mask
  // belongs to the whole process, so without that it would leak into later tests.
  explicit ScopedUmask(mode_t mask) : old_(::umask(mask)) {}
  ~ScopedUmask() { ::umask(old_); }

 private:
  mode_t old_;
};

TEST(PrivateStorage, NewFoldersAndFilesAreTheOwnersWhateverTheUmask) {
  // A plain mkdir asking for 0700 gives 0700 & ~umask: under 0700 that is 0, a folder without even
  // its owner's bits. The mode therefore cannot be left to the creating call alone.
  for (const mode_t mask : {0000, 0022, 0077, 0700}) {
    test_support::TemporaryFolder root;
    const fs::path deep = root.path() / "a" / "b" / "c";
    {
      // Opened after the temporary root exists and closed before the checks, so the mask touches
      // only the two calls under test.
      ScopedUmask scoped(mask);
      createPrivateFolders(deep.string() + "/");
      createPrivateFile((deep / "db.sqlite").string());
    }
    for (const fs::path& folder : {root.path() / "a", root.path() / "a" / "b", deep})
      EXPECT_EQ(modeOf(folder), 0700u) << folder << " umask " << mask;
    EXPECT_EQ(modeOf(deep / "db.sqlite"), 0600u) << "umask " << mask;
    EXPECT_EQ(fs::file_size(deep / "db.sqlite"), 0u);
  }
}

TEST(PrivateStorage, WhatExistsKeepsItsModeAndContent) {
  test_support::TemporaryFolder root;
  const fs::path shared = root.path() / "shared";
  fs::create_directory(shared);
  // Adds up to 0750, which differs from the 0700 of a new folder, so a changed mode would show
  // below.
  fs::permissions(shared, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  test_support::writeTextFile(shared / "db.sqlite", "kept");
  fs::permissions(shared / "db.sqlite", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  createPrivateFolders((shared / "inner").string());
  createPrivateFile((shared / "db.sqlite").string());
  EXPECT_EQ(modeOf(shared), 0750u);
  EXPECT_EQ(modeOf(shared / "inner"), 0700u);
  EXPECT_EQ(modeOf(shared / "db.sqlite"), 0640u);
  EXPECT_EQ(test_support::readTextFile(shared / "db.sqlite"), "kept");

  // A file where a folder should be is an error naming it, not a folder made elsewhere.
  EXPECT_THROW(createPrivateFolders((shared / "db.sqlite" / "x").string()), fs::filesystem_error);
}

TEST(PrivateStorage, TighteningSetsExactModesAndNeverFollowsALink) {
  test_support::TemporaryFolder root;
  const fs::path version = root.path() / "deltas" / "v1";
  const fs::path outside = root.path() / "outside";
  fs::create_directories(version / "CalculationNode");
  fs::create_directories(outside);
  const fs::path file = version / "CalculationNode" / "n.json";
  const fs::path target = outside / "target.json";
  for (const fs::path& f : {file, target}) std::fclose(std::fopen(f.c_str(), "w"));
  fs::create_symlink(target, version / "link.json");
  fs::create_directory_symlink(outside, version / "link");
  // The mode set before tightening and the one expected after it. The last two paths are reached
  // from the version folder only through its links, so they must keep 0755 and 0644; a followed
  // link would alter them.
  const struct {
    fs::path path;
    unsigned loose;
    unsigned tight;
  } cases[] = {{version, 0777, 0700}, {version / "CalculationNode", 0755, 0700}, {file, 0666, 0600},
               {outside, 0755, 0755}, {target, 0644, 0644}};
  // chmod ignores the umask, so the loose modes are exact on any machine.
  for (const auto& c : cases) ::chmod(c.path.c_str(), c.loose);
  tightenPrivateTree(version.string());
  for (const auto& c : cases) EXPECT_EQ(modeOf(c.path), c.tight) << c.path;
  // A private mode is kept; a path that is not there is no error.
  tightenPrivatePath(file.string());
  EXPECT_EQ(modeOf(file), 0600u);
  tightenPrivatePath((root.path() / "absent").string());
  tightenPrivateTree((root.path() / "absent").string());
}

TEST(PrivateStorage, TextsWithNulAreRefusedNamingTheField) {
  EXPECT_NO_THROW(requireStorableText("plain 'text'; --", "The name"));
  EXPECT_NO_THROW(requireStorableText("", "The name"));
  try {
    // The length 3 is needed: built from the literal alone, the string would end at the NUL and
    // hold just "a".
    requireStorableText(std::string("a\0b", 3), "The space name");
    FAIL() << "no error";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "The space name holds a NUL character, which the repository cannot store");
  }
}

}  // namespace
}  // namespace tarvik
