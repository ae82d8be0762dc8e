#pragma once

// The check that a new LZMA entry reads back: its compressed bytes are decoded again while they
// are written.

#include <lzma.h>
#include <zlib.h>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "io/zip_records.h"

namespace tarvik {

// Decodes a raw LZMA stream as it is written, on a thread of its own, with liblzma's decoder (which
// any reader of the entry also uses), and keeps only the size and CRC-32 of what comes out: a save
// replaces its target only once the stream it wrote is proven to read back.
class LzmaStreamVerifier {
 public:
  // `properties`: the block the entry's header carries.
  explicit LzmaStreamVerifier(const unsigned char* properties) {
    lzma_filter filters[2] = {{LZMA_FILTER_LZMA1, nullptr}, {LZMA_VLI_UNKNOWN, nullptr}};
    if (lzma_properties_decode(&filters[0], nullptr, properties, kLzmaPropertiesSize) != LZMA_OK) {
      failed_ = true;
      return;
    }
    const lzma_ret code = lzma_raw_decoder(&stream_, filters);
    std::free(filters[0].options);
    if (code != LZMA_OK) {
      failed_ = true;
      return;
    }
    started_ = true;
    thread_ = std::thread([this] { decodeLoop(); });
  }
  LzmaStreamVerifier(const LzmaStreamVerifier&) = delete;
  LzmaStreamVerifier& operator=(const LzmaStreamVerifier&) = delete;
  ~LzmaStreamVerifier() {
    stop();
    if (started_) lzma_end(&stream_);
  }

  // The next compressed bytes, copied; waits while much is queued, so that a slower decoder holds
  // the encoder back instead of gathering the stream in memory.
  void feed(const unsigned char* bytes, std::size_t count) {
    if (count == 0) return;
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return queued_ < kMaxQueued || failed_; });
    if (failed_) return;
    queue_.emplace_back(bytes, bytes + count);
    queued_ += count;
    lock.unlock();
    changed_.notify_all();
  }

  // Whether the decoder has already met a fault.
  bool failed() {
    std::lock_guard lock(mutex_);
    return failed_;
  }

  // After the last bytes: true when the stream decoded to `size` bytes with that CRC-32 and ended
  // with its end marker exactly at its last byte.
  bool matches(uint64_t size, uint32_t crc) {
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
    return !failed_ && ended_ && produced_ == size && crc_ == crc;
  }

 private:
  static constexpr std::size_t kMaxQueued = std::size_t{64} << 20;

  void stop() {
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
      failed_ = true;
      queue_.clear();
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
  }

  void decodeLoop() {
    std::vector<unsigned char> out(std::size_t{1} << 18);
    bool ok = true;
    for (;;) {
      std::vector<unsigned char> piece;
      {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return !queue_.empty() || closed_; });
        if (failed_) return;
        if (queue_.empty()) break;  // closed: every byte has come
        piece = std::move(queue_.front());
        queue_.pop_front();
        queued_ -= piece.size();
      }
      changed_.notify_all();
      // Bytes after the end marker are a fault.
      ok = !ended_ && decode(piece.data(), piece.size(), LZMA_RUN, out);
      if (!ok) break;
    }
    // The end marker may need no further byte once every byte has been given.
    if (ok && !ended_) ok = decode(nullptr, 0, LZMA_FINISH, out) && ended_;
    if (!ok) {
      std::lock_guard lock(mutex_);
      failed_ = true;
      queue_.clear();
    }
    changed_.notify_all();
  }

  // Decodes all of `in`; false on a fault of the stream.
  bool decode(const unsigned char* in, std::size_t count, lzma_action action, std::vector<unsigned char>& out) {
    stream_.next_in = in;
    stream_.avail_in = count;
    for (;;) {
      stream_.next_out = out.data();
      stream_.avail_out = out.size();
      const lzma_ret code = lzma_code(&stream_, action);
      const std::size_t n = out.size() - stream_.avail_out;
      if (n > 0) {
        crc_ = static_cast<uint32_t>(crc32(crc_, out.data(), static_cast<uInt>(n)));
        produced_ += n;
      }
      if (code == LZMA_STREAM_END) {
        ended_ = true;
        return stream_.avail_in == 0;
      }
      if (code != LZMA_OK) return false;
      if (stream_.avail_in == 0 && stream_.avail_out != 0) return true;
    }
  }

  lzma_stream stream_ = LZMA_STREAM_INIT;
  bool started_ = false;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::vector<unsigned char>> queue_;
  std::size_t queued_ = 0;
  bool closed_ = false;
  bool failed_ = false;
  // The decoder thread's own until it is joined.
  bool ended_ = false;
  uint64_t produced_ = 0;
  uint32_t crc_ = static_cast<uint32_t>(crc32(0L, Z_NULL, 0));
};

}  // namespace tarvik
