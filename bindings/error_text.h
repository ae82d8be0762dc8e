#pragma once

// Engine error texts that quote a user's data (an id, an operation name read from a file) may
// hold bytes that are not UTF-8, and Python would then raise UnicodeDecodeError in place of the
// error. Such texts reach Python with the bytes written as \xNN escapes, as the same exception
// kind the binding library would give.

#include <pybind11/pybind11.h>

namespace tarvik::bindings {

// Registered first, so that every more specific translator is asked before it.
void registerErrorTextTranslator();

}  // namespace tarvik::bindings
