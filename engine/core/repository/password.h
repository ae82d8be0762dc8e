#pragma once

#include <string>

namespace tarvik {

// The stored form of a password that never verifies: an account without a password is locked.
inline constexpr const char* kLockedPassword = "!locked";

// The environment variable that gives root its password when a users database is created.
inline constexpr const char* kAdminPasswordVariable = "TARVIK_ADMIN_PASSWORD";

// The stored form of a password: an Argon2id hash in its self-describing text ("$argon2id$...",
// salt and cost included). An empty password gives the locked form.
std::string hashPassword(const std::string& password);

// Whether the password matches the stored form. A stored "$argon2..." text is only ever verified
// as a hash; a stored text beginning with "!" never verifies; any other stored text is a plain
// password of an older database, compared in constant time.
bool verifyPassword(const std::string& stored, const std::string& password);

// The initial administrator password of this deployment: TARVIK_ADMIN_PASSWORD, or the empty
// text when it is unset.
std::string initialAdminPassword();

}  // namespace tarvik
