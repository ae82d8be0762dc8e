#include "common/uuid.h"

#include <array>
#include <mutex>
#include <random>

namespace tarvik {
namespace {

// One engine for the process. It is seeded from eight words of the system's random source, so two
// processes started at the same moment do not draw the same identifiers.
struct UuidEngine {
  std::mutex mutex;
  std::mt19937 engine;
  std::uniform_int_distribution<int> digit{0, 15};
  std::uniform_int_distribution<int> variant{8, 11};

  UuidEngine() {
    std::random_device source;
    std::array<std::uint32_t, 8> words{};
    for (auto& w : words) w = source();
    std::seed_seq seq(words.begin(), words.end());
    engine.seed(seq);
  }
};

// Process-wide on purpose: identifiers must differ across every owner in the process, so all
// streams are seeded from this one source.
UuidEngine& uuidEngine() {
  static UuidEngine instance;
  return instance;
}

// Created while the library loads, as the identifiers' engine must exist before any worker runs.
[[maybe_unused]] const UuidEngine& kLoadTimeEngine = uuidEngine();

constexpr char kHex[] = "0123456789abcdef";

// Version digit 4 (the 13th), variant 8, 9, a or b (the 17th), over 128 random bits.
UuidBits versionFour(std::uint64_t hi, std::uint64_t lo) {
  return {(hi & ~(0xFULL << 12)) | (0x4ULL << 12), (lo & ~(0x3ULL << 62)) | (0x2ULL << 62)};
}

std::mt19937_64 seededFromTheProcess() {
  auto& u = uuidEngine();
  std::lock_guard<std::mutex> lock(u.mutex);
  std::array<std::uint32_t, 8> words{};
  for (auto& w : words) w = u.engine();
  std::seed_seq seq(words.begin(), words.end());
  return std::mt19937_64(seq);
}

}  // namespace

std::string generateUuid() {
  std::string text(32, '0');
  auto& u = uuidEngine();
  std::lock_guard<std::mutex> lock(u.mutex);
  std::size_t pos = 0;
  for (int i = 0; i < 12; ++i) text[pos++] = kHex[u.digit(u.engine)];
  text[pos++] = '4';
  for (int i = 0; i < 3; ++i) text[pos++] = kHex[u.digit(u.engine)];
  text[pos++] = kHex[u.variant(u.engine)];
  for (int i = 0; i < 15; ++i) text[pos++] = kHex[u.digit(u.engine)];
  return text;
}

UuidBits generateUuidBits() {
  auto& u = uuidEngine();
  std::lock_guard<std::mutex> lock(u.mutex);
  std::array<std::uint64_t, 4> words{};
  for (auto& w : words) w = u.engine();
  return versionFour(words[0] << 32 | words[1], words[2] << 32 | words[3]);
}

UuidStream::UuidStream() : engine_(seededFromTheProcess()) {}

UuidStream::UuidStream(const UuidStream&) : engine_(seededFromTheProcess()) {}

UuidStream& UuidStream::operator=(const UuidStream&) {
  engine_ = seededFromTheProcess();
  return *this;
}

UuidBits UuidStream::next() {
  const std::uint64_t hi = engine_();
  return versionFour(hi, engine_());
}

std::string generateUuid(bool with_dashes) {
  std::string text = generateUuid();
  if (!with_dashes) return text;
  return text.substr(0, 8) + "-" + text.substr(8, 4) + "-" + text.substr(12, 4) + "-" +
         text.substr(16, 4) + "-" + text.substr(20, 12);
}

bool isUuidText(const std::string& text) {
  if (text.size() != 32) return false;
  for (char c : text) {
    const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
    if (!hex) return false;
  }
  return true;
}

}  // namespace tarvik
