// Speed of the LZMA stream encoder alone on a file (for instance the data.tar of a saved model:
// unzip -p model.tarvik data.tar > data.tar). Prints the best wall-clock time of a few runs, the
// throughput, the stream's size and its CRC-32, which shows whether a change of the coder left the
// stream byte for byte as it was. With a third argument the stream is written to that file. Not a
// test: build the target bench_lzma_encoder and run it by hand, pinned to idle cores.
//
//     cmake --build build/cmake --target bench_lzma_encoder
//     taskset -c 4-7 build/cmake/bench_lzma_encoder data.tar [runs] [stream.out]
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include "io/lzma_encoder.h"

namespace {

std::vector<unsigned char> readFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "cannot read %s\n", path);
    std::exit(1);
  }
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s file [runs] [stream.out]\n", argv[0]);
    return 2;
  }
  const std::vector<unsigned char> data = readFile(argv[1]);
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
  // As a save writes: pieces of the tar as they come, checkpoints every 4 MB.
  constexpr std::size_t kPiece = std::size_t{1} << 20;
  constexpr uint64_t kCheckpointInterval = uint64_t{4} << 20;
  double best = 1e300;
  std::vector<unsigned char> stream;
  for (int run = 0; run < runs; ++run) {
    stream.clear();
    const auto start = std::chrono::steady_clock::now();
    tarvik::LzmaStreamEncoder encoder(kCheckpointInterval);
    for (std::size_t at = 0; at < data.size(); at += kPiece) {
      encoder.write(data.data() + at, std::min(kPiece, data.size() - at));
      const auto& coded = encoder.output();
      stream.insert(stream.end(), coded.begin(), coded.end());
    }
    encoder.finish();
    const auto& coded = encoder.output();
    stream.insert(stream.end(), coded.begin(), coded.end());
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    best = std::min(best, seconds);
    std::printf("run %d: %.3f s\n", run + 1, seconds);
  }
  uLong crc = crc32(0L, Z_NULL, 0);
  for (std::size_t at = 0; at < stream.size(); at += std::size_t{1} << 30)
    crc = crc32(crc, stream.data() + at, static_cast<uInt>(std::min<std::size_t>(stream.size() - at, std::size_t{1} << 30)));
  std::printf("%zu bytes in %.3f s (best of %d): %.1f MB/s; stream %zu bytes, CRC-32 %08lx\n", data.size(), best, runs,
              static_cast<double>(data.size()) / best / 1e6, stream.size(), crc);
  if (argc > 3) {
    std::ofstream out(argv[3], std::ios::binary);
    out.write(reinterpret_cast<const char*>(stream.data()), static_cast<std::streamsize>(stream.size()));
  }
  return 0;
}
