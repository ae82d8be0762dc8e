/*
 * Turns passwords into the text that is stored and checks given ones against it, with libsodium
 * doing the hashing. Hashing and hash checking each initialise the library first, and the
 * beginning of the stored text decides which kind of check applies.
 */
#include "repository/password.h"

#include <stdexcept>

#include <sodium.h>

#include "common/paths.h"
#include "common/text.h"

namespace tarvik {
namespace {

void initSodium() {
  static const int result = sodium_init();  // once per process; 1 means already initialised
  if (result < 0) throw std::runtime_error("libsodium could not be initialised");
}

}  // namespace

std::string hashPassword(const std::string& password) {
  if (password.empty()) return kLockedPassword;
  initSodium();
  char stored[crypto_pwhash_STRBYTES];
  if (crypto_pwhash_str(stored, password.data(), password.size(),
                        crypto_pwhash_OPSLIMIT_INTERACTIVE,
                        crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
    throw std::runtime_error("Password hashing failed: out of memory");
  return stored;
}

bool verifyPassword(const std::string& stored, const std::string& password) {
  if (startsWith(stored, "$argon2")) {
    initSodium();
    return crypto_pwhash_str_verify(stored.c_str(), password.data(), password.size()) == 0;
  }
  if (stored.empty() || startsWith(stored, "!")) return false;
  // sodium_memcmp reads the same number of bytes from both buffers, so unequal lengths are turned
  // away first: 8 stored characters against 7 given ones end here.
  if (stored.size() != password.size()) return false;
  return sodium_memcmp(stored.data(), password.data(), stored.size()) == 0;
}

std::string initialAdminPassword() { return getEnv(kAdminPasswordVariable); }

}  // namespace tarvik
