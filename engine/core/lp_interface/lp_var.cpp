/*
 * Converts variable identities between 32 hex digits and two 64-bit halves, hashes them, and
 * builds and copies variables. The constructors taking a name alone or a UUID text first obtain an
 * LpVarId, then delegate to the one that sets the fields, so malformed text throws before any
 * field is set.
 */
#include "lp_interface/lp_var.h"

#include <stdexcept>

#include "common/uuid.h"

namespace tarvik {
namespace {

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

LpVarId LpVarId::fromText(const std::string& uuid) {
  // The hyphenated 36-character UUID form is refused here too.
  if (uuid.size() != 32) throw std::invalid_argument("Invalid variable identifier: " + uuid);
  LpVarId id;
  for (std::size_t i = 0; i < 32; ++i) {
    const int d = hexDigit(uuid[i]);
    if (d < 0) throw std::invalid_argument("Invalid variable identifier: " + uuid);
    auto& half = i < 16 ? id.hi : id.lo;
    // Sixteen shifts carry a half's first digit to its top four bits: "4" and fifteen zeros give
    // 0x4000000000000000.
    half = (half << 4) | static_cast<std::uint64_t>(d);
  }
  return id;
}

std::string LpVarId::toText() const {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text(32, '0');
  for (int i = 0; i < 16; ++i) {
    // Digit i counts from the low end, so i = 0 fills text[15] and text[31]; uppercase input comes
    // back lowercase.
    text[15 - i] = kHex[(hi >> (4 * i)) & 0xF];
    text[31 - i] = kHex[(lo >> (4 * i)) & 0xF];
  }
  return text;
}

std::size_t LpVarIdHash::operator()(const LpVarId& id) const noexcept {
  // The digits are random already; one multiply spreads the variant bits of the low half.
  return static_cast<std::size_t>((id.lo ^ (id.hi * 0x9E3779B97F4A7C15ULL)) * 0xBF58476D1CE4E5B9ULL);
}

LpVar::LpVar(std::uint64_t index, const std::string& name, double lb, double ub, LpVarType type)
    : LpVar(index, [] {
        const UuidBits bits = generateUuidBits();
        return LpVarId{bits.hi, bits.lo};
      }(), name, lb, ub, type) {}

LpVar::LpVar(std::uint64_t index, const std::string& uuid, const std::string& name, double lb,
             double ub, LpVarType type)
    : LpVar(index, LpVarId::fromText(uuid), name, lb, ub, type) {}

LpVar::LpVar(std::uint64_t index, const LpVarId& id, const std::string& name, double lb, double ub,
             LpVarType type)
    : type_(type), index_(index), id_(id), lb_(lb), ub_(ub), name_(name) {}

LpVarPtr copyLpVar(const LpVarPtr& var) {
  if (!var) return nullptr;
  return std::make_shared<LpVar>(*var);
}

}  // namespace tarvik
