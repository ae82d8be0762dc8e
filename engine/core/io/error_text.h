#pragma once

// The readers add where a fault lies (the file, the entry of a container, the item of a document)
// to the errors that pass through them, without changing their kind.

#include <functional>
#include <string>

namespace tarvik {

// Rethrows the exception in flight with its text changed by `edit`, as the same standard kind as
// far as Python tells kinds apart (IndexError, ValueError, OverflowError, RuntimeError). Exceptions
// that are no std::logic_error or std::runtime_error (out of memory) pass unchanged. Call it only
// inside a catch block.
[[noreturn]] void rethrowEdited(const std::function<std::string(const std::string&)>& edit);

}  // namespace tarvik
