#pragma once

// A seam for tests of the store path, never used by the library itself: a hook that sees (and may
// change) each piece of compressed data of a new LZMA entry before it is written and decoded again,
// so that a test can show that a stream that does not read back fails the store.

#include <functional>
#include <vector>

namespace tarvik {

// `last` marks the piece that ends the stream. An empty hook (the default) leaves the bytes alone.
using CompressedDataHook = std::function<void(std::vector<unsigned char>& piece, bool last)>;
void setCompressedDataHookForTesting(CompressedDataHook hook);

}  // namespace tarvik
