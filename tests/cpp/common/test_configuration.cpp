/*
 * Runs the configuration's load and save paths against real files, inside a temporary folder that
 * stands in for both the user's home and the current folder. Each test puts files in one of the
 * two places or leaves them empty, calls readTarvikConfigFile, open, save or saveAs, and then
 * compares the values, the remembered file_name and what is left on disk. The fixture redirects
 * the environment before a test body runs, which is why bare names such as "mine.json" resolve
 * inside work().
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include <sys/stat.h>

#include "common/configuration.h"
#include "scoped_environment.h"

namespace tarvik {

namespace fs = std::filesystem;

namespace {

// A private home (USERPROFILE and HOME) and current folder, so that no test reads or writes the
// real user's configuration.
class ConfigurationTest : public ::testing::Test {
 protected:
  // Both folders must exist before the guards are created, since work() becomes the current folder
  // in the last step.
  ConfigurationTest() {
    fs::create_directory(home());
    fs::create_directory(work());
    profile_ = std::make_unique<test_support::ScopedEnvironmentVariable>("USERPROFILE", home().string());
    home_ = std::make_unique<test_support::ScopedEnvironmentVariable>("HOME", home().string());
    current_ = std::make_unique<test_support::ScopedCurrentFolder>(work());
  }
  // The guards are released in the reverse order of their creation, and all of them before root_,
  // so the process is not standing in the temporary folder when that goes.
  ~ConfigurationTest() override {
    current_.reset();
    home_.reset();
    profile_.reset();
  }

  fs::path home() const { return root_.path() / "home"; }
  fs::path work() const { return root_.path() / "work"; }
  fs::path userFile() const { return home() / ".tarvik" / "configuration.json"; }

  // The test compares this with the file as plain text, so member order and the absence of white
  // space matter. The home path is inserted without JSON escaping, which holds as long as it
  // contains no quote or backslash.
  std::string defaultsText() const {
    return R"({"database":{"path":")" + home().string() +
           R"(/tarvik_db","user":"","password":""},"api_rest":{"host":"localhost","port":1234},)"
           R"("redis":{"host":"","port":19897,"password":"","user":"","db_pub_sub":0,)"
           R"("db_self_registry":0,"db_general":0}})";
  }

  // Every value differs from its default, so a member lost while saving or loading shows up. The
  // quote inside the password forces escaping, and the three distinct db numbers reveal any that
  // are swapped.
  static TarvikConfiguration custom() {
    TarvikConfiguration c;
    c.db_config.path = "/data/db";
    c.db_config.user = "ana";
    c.db_config.password = "p\"w";
    c.api_rest_config.host = "api.local";
    c.api_rest_config.port = 8080;
    c.redis_config = {"redis.local", 6379, "secret", "bob", 1, 2, 3};
    return c;
  }

  // Leaves file_name out, because equal settings may come from different files; the tests check it
  // separately. A member added to the configuration has to be added here too, or no test compares
  // it.
  static void expectSameValues(const TarvikConfiguration& a, const TarvikConfiguration& b) {
    EXPECT_EQ(a.db_config.path, b.db_config.path);
    EXPECT_EQ(a.db_config.user, b.db_config.user);
    EXPECT_EQ(a.db_config.password, b.db_config.password);
    EXPECT_EQ(a.api_rest_config.host, b.api_rest_config.host);
    EXPECT_EQ(a.api_rest_config.port, b.api_rest_config.port);
    const auto &r = a.redis_config, &s = b.redis_config;
    EXPECT_EQ(r.host, s.host);
    EXPECT_EQ(r.port, s.port);
    EXPECT_EQ(r.password, s.password);
    EXPECT_EQ(r.user, s.user);
    EXPECT_EQ(r.db_pub_sub, s.db_pub_sub);
    EXPECT_EQ(r.db_self_registry, s.db_self_registry);
    EXPECT_EQ(r.db_general, s.db_general);
  }

  // The mask drops the file type bits: a regular file's mode 0100600 becomes 0600. If stat fails,
  // the zeroed struct gives 0 along with the failed expectation.
  static unsigned permissions(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(stat(path.c_str(), &info), 0);
    return info.st_mode & 0777;
  }

  // Counts only direct entries, which is enough to reveal a temporary file left beside the saved
  // one.
  static std::size_t entryCount(const fs::path& folder) {
    return static_cast<std::size_t>(
        std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
  }

 private:
  // Declared first so that it is destroyed last, after the guards that point into it.
  test_support::TemporaryFolder root_;
  std::unique_ptr<test_support::ScopedEnvironmentVariable> profile_, home_;
  std::unique_ptr<test_support::ScopedCurrentFolder> current_;
};

}  // namespace

TEST_F(ConfigurationTest, WithoutAFileTheDefaultsAreWrittenPrivatelyAndThenLoaded) {
  ::testing::internal::CaptureStdout();
  // Neither folder holds a file yet, so this call has to create the one in the home.
  const TarvikConfiguration first = readTarvikConfigFile("configuration.json");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(first.file_name, userFile().string());
  expectSameValues(first, TarvikConfiguration());
  EXPECT_EQ(first.db_config.path, (home() / "tarvik_db").string());
  EXPECT_EQ(first.redis_config.port, 19897);
  EXPECT_EQ(test_support::readTextFile(userFile()), defaultsText());
  EXPECT_EQ(permissions(userFile()), 0600u);
  EXPECT_EQ(entryCount(home() / ".tarvik"), 1u);  // no temporary file left behind

  fs::resize_file(userFile(), fs::file_size(userFile()));  // unchanged: the second call loads it
  const TarvikConfiguration second = readTarvikConfigFile("configuration.json");
  EXPECT_EQ(second.file_name, userFile().string());
  EXPECT_EQ(test_support::readTextFile(userFile()), defaultsText());
}

TEST_F(ConfigurationTest, APartialFileInTheCurrentFolderKeepsTheOtherDefaults) {
  test_support::writeTextFile(work() / "configuration.json", R"({"api_rest":{"port":8080}})");
  const TarvikConfiguration c = readTarvikConfigFile("configuration.json");
  EXPECT_EQ(c.file_name, "./configuration.json");
  EXPECT_EQ(c.api_rest_config.port, 8080);
  TarvikConfiguration expected;
  expected.api_rest_config.port = 8080;
  expectSameValues(c, expected);
  // Loading from the current folder must not create the default file in the home as a side effect.
  EXPECT_FALSE(fs::exists(userFile()));
}

TEST_F(ConfigurationTest, AnUnreadableUserFileIsReportedAndLeftAsItIs) {
  fs::create_directory(home() / ".tarvik");
  test_support::writeTextFile(userFile(), "{ not json");

  // With a usable file in the current folder, the broken one in the home costs a printed message
  // but not the settings.
  test_support::writeTextFile(work() / "configuration.json", R"({"database":{"user":"ana"}})");
  ::testing::internal::CaptureStdout();
  const TarvikConfiguration from_work = readTarvikConfigFile("configuration.json");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "Invalid tarvik configuration " + userFile().string() + "\n");
  EXPECT_EQ(from_work.file_name, "./configuration.json");
  EXPECT_EQ(from_work.db_config.user, "ana");

  // Now the broken file is the only one left, so the defaults are the last resort.
  fs::remove(work() / "configuration.json");
  ::testing::internal::CaptureStdout();
  const TarvikConfiguration defaults = readTarvikConfigFile("configuration.json");
  ::testing::internal::GetCapturedStdout();
  // An empty name tells the caller that the values came from no file.
  EXPECT_EQ(defaults.file_name, "");
  expectSameValues(defaults, TarvikConfiguration());
  // The defaults must not overwrite a file that the user may still want to repair.
  EXPECT_EQ(test_support::readTextFile(userFile()), "{ not json");
}

TEST_F(ConfigurationTest, SaveAsThenOpenRestoresEveryMember) {
  const TarvikConfiguration written = [] {
    TarvikConfiguration c = custom();
    c.saveAs("mine.json");
    return c;
  }();
  // saveAs also makes the new file the one that a later save() writes to.
  EXPECT_EQ(written.file_name, "mine.json");
  EXPECT_EQ(permissions(work() / "mine.json"), 0600u);

  TarvikConfiguration read;
  ASSERT_TRUE(read.open("mine.json"));
  expectSameValues(read, custom());
  EXPECT_EQ(read.file_name, "mine.json");

  // save() replaces the file it was loaded from, still privately.
  read.redis_config.db_general = 9;
  // Widens the mode to 0644 first, so the 0600 expected below can only come from save() itself and
  // not from the mode the file already had.
  fs::permissions(work() / "mine.json", fs::perms::owner_read | fs::perms::owner_write |
                                            fs::perms::group_read | fs::perms::others_read);
  read.save();
  TarvikConfiguration again;
  ASSERT_TRUE(again.open("mine.json"));
  EXPECT_EQ(again.redis_config.db_general, 9);
  EXPECT_EQ(permissions(work() / "mine.json"), 0600u);
  EXPECT_EQ(entryCount(work()), 1u);
}

TEST_F(ConfigurationTest, SaveNeedsAnExistingFile) {
  TarvikConfiguration c;
  try {
    c.save();
    FAIL();
  } catch (const std::runtime_error& e) {
    // A default configuration has an empty file_name, hence the empty quotes in the message.
    EXPECT_STREQ(e.what(), "'' does not exists!");
  }
  c.file_name = "gone.json";
  EXPECT_THROW(c.save(), std::runtime_error);
  EXPECT_FALSE(fs::exists("gone.json"));
  EXPECT_THROW(c.saveAs("no/such/folder.json"), std::runtime_error);
  // A failed saveAs keeps the former name, so the object does not point to a file that was never
  // written.
  EXPECT_EQ(c.file_name, "gone.json");
}

TEST_F(ConfigurationTest, UnknownSectionsAreReadAndDroppedWhenWrittenBack) {
  test_support::writeTextFile("c.json", R"({"extra":{"x":[1,2]},"redis":{"host":"h","future":1}})");
  TarvikConfiguration c;
  ASSERT_TRUE(c.open("c.json"));
  EXPECT_EQ(c.redis_config.host, "h");
  c.save();
  const std::string text = test_support::readTextFile("c.json");
  EXPECT_EQ(text.find("extra"), std::string::npos);
  EXPECT_EQ(text.find("future"), std::string::npos);
  // The port was absent from the file, so its default is written out next to the host that was
  // read.
  EXPECT_NE(text.find(R"("redis":{"host":"h","port":19897)"), std::string::npos);
}

TEST_F(ConfigurationTest, FilesOfTheWrongShapeDoNotLoad) {
  const std::vector<std::string> bad = {
      "",
      "[1]",
      R"({"database":"x"})",
      R"({"database":{"path":3}})",
      R"({"api_rest":{"port":"8080"}})",
      R"({"api_rest":{"port":80.5}})",
      R"({"api_rest":{"port":3000000000}})",
      R"({"redis":{"db_general":null}})",
      R"({"api_rest":{"host":"ok"}, "redis":[]})",
  };
  // Each round starts from non-default values, so both a partial load and a reset to the defaults
  // would be noticed. The last text is the sharpest case: its valid host "ok" comes before the bad
  // redis section and must still not be kept. The port 3000000000 is an integer, but lies above
  // 2147483647, the largest signed 32-bit value.
  for (const auto& text : bad) {
    test_support::writeTextFile("bad.json", text);
    TarvikConfiguration c = custom();
    c.file_name = "before";
    EXPECT_FALSE(c.open("bad.json")) << text;
    expectSameValues(c, custom());  // nothing changed, not even partly
    EXPECT_EQ(c.file_name, "before");
  }
  TarvikConfiguration c;
  // A missing file is answered with false, not with an exception.
  EXPECT_FALSE(c.open("missing.json"));
}

}  // namespace tarvik
