#pragma once

// A look-up by key that found nothing. The text stays the one callers have always seen (an ordered
// map's "invalid map<K, T> key", or the site's own), so Python still sees IndexError with it; C++
// callers read which kind of key failed and the key itself.

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tarvik {

class MissingKeyError : public std::out_of_range {
 public:
  static constexpr const char* kText = "invalid map<K, T> key";

  // `kind` names what the key stands for ("calculation node", "area", "LP variable"); a literal.
  MissingKeyError(const char* kind, std::string key) : MissingKeyError(kind, std::move(key), kText) {}
  MissingKeyError(const char* kind, std::string key, const std::string& text)
      : std::out_of_range(text), kind_(kind), key_(std::make_shared<const std::string>(std::move(key))) {}

  std::string_view kind() const noexcept { return kind_; }
  const std::string& key() const noexcept { return *key_; }

 private:
  const char* kind_;
  std::shared_ptr<const std::string> key_;  // shared, so copying the exception cannot throw
};

}  // namespace tarvik
