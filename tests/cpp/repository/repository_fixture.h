#pragma once

// A temporary repository folder, with HOME and USERPROFILE pointing into it so that nothing a test
// does reaches the real user's folders.

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "common/scoped_environment.h"
#include "repository/sql_access.h"

namespace tarvik::test_support {

class RepositoryTest : public ::testing::Test {
 protected:
  RepositoryTest()
      : home_("HOME", folder_.str()),
        profile_("USERPROFILE", folder_.str()),
        admin_password_("TARVIK_ADMIN_PASSWORD", std::nullopt) {}

  // The repository's base folder (not created).
  std::string base() const { return (folder_.path() / "repo").string(); }
  std::string path(const std::string& relative) const {
    return (folder_.path() / relative).string();
  }

  // The rows of a query on a database file, messages of the access layer swallowed.
  static SqlRows rowsOf(const std::string& database, const std::string& sql) {
    ::testing::internal::CaptureStderr();
    SqliteConnection db = openSqliteDatabase(database, MissingDatabase::Fail);
    SqlRows rows = selectRows(db, sql);
    ::testing::internal::GetCapturedStderr();
    return rows;
  }

  // Runs statements on a database file, creating it when missing.
  static void exec(const std::string& database, const std::string& sql) {
    SqliteConnection db = openSqliteDatabase(database);
    executeSql(db, sql);
  }

  TemporaryFolder folder_;
  ScopedEnvironmentVariable home_;
  ScopedEnvironmentVariable profile_;
  ScopedEnvironmentVariable admin_password_;
};

}  // namespace tarvik::test_support
