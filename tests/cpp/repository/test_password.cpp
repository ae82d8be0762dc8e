#include <string>

#include <gtest/gtest.h>

#include "repository/password.h"

namespace tarvik {
namespace {

TEST(Password, HashesAreSaltedArgon2idTextsThatVerifyOnlyTheirPassword) {
  const std::string first = hashPassword("correct horse");
  const std::string second = hashPassword("correct horse");
  EXPECT_EQ(first.rfind("$argon2id$", 0), 0u);
  EXPECT_NE(first, second);  // a new salt every time
  EXPECT_TRUE(verifyPassword(first, "correct horse"));
  EXPECT_TRUE(verifyPassword(second, "correct horse"));
  EXPECT_FALSE(verifyPassword(first, "correct horsE"));
  EXPECT_FALSE(verifyPassword(first, first));  // a hash is never compared as text
}

TEST(Password, AnEmptyPasswordLocksAndLockedOrEmptyFormsNeverVerify) {
  EXPECT_EQ(hashPassword(""), kLockedPassword);
  EXPECT_FALSE(verifyPassword(kLockedPassword, kLockedPassword));
  EXPECT_FALSE(verifyPassword("", ""));
  EXPECT_TRUE(verifyPassword("plain", "plain"));  // a plain password of an older database
  EXPECT_FALSE(verifyPassword("plain", std::string("plain\0", 6)));
}

}  // namespace
}  // namespace tarvik
