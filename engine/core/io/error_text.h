#pragma once

// The readers add where a fault lies (the file, the entry of a container, the item of a document)
// to the errors that pass through them, without changing their kind.

#include <functional>
#include <string>

namespace tarvik {

// Throws std::runtime_error with the text: the plain failure of the readers and writers.
[[noreturn]] void fail(const std::string& text);

// Rethrows the exception in flight with its text changed by `edit`, as the same standard kind as
// far as Python tells kinds apart (IndexError, ValueError, OverflowError, RuntimeError; a
// MissingKeyError stays one, with its kind and key). Exceptions
// that are no std::logic_error or std::runtime_error (out of memory) pass unchanged. Call it only
// inside a catch block.
[[noreturn]] void rethrowEdited(const std::function<std::string(const std::string&)>& edit);

// Rethrows the exception in flight (as rethrowEdited) with the file named once, as the caller gave
// it: "text (in the file 'path')", or at the end of the places a reader added, "text (at member
// \"p\", the item \"L1\", in the file 'path')". A text that names the path already is left as it is.
[[noreturn]] void rethrowInFile(const std::string& path);

}  // namespace tarvik
