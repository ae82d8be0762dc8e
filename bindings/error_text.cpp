/*
 * Turns C++ exceptions whose text is not valid UTF-8 into Python errors with an escaped text, and
 * leaves the others to the usual translation. The translator decodes what() strictly as a test:
 * success leads to a rethrow, on to the next translator, and failure to a second decoding with
 * escapes, raised as the kind pythonKind picks.
 */
#include "error_text.h"

#include <cstring>
#include <exception>
#include <new>
#include <stdexcept>

namespace tarvik::bindings {

namespace py = pybind11;

namespace {

// The Python exception the binding library gives each standard kind.
PyObject* pythonKind(const std::exception& e) {
  if (dynamic_cast<const std::bad_alloc*>(&e)) return PyExc_MemoryError;
  if (dynamic_cast<const std::out_of_range*>(&e)) return PyExc_IndexError;
  if (dynamic_cast<const std::overflow_error*>(&e)) return PyExc_OverflowError;
  if (dynamic_cast<const std::domain_error*>(&e) || dynamic_cast<const std::invalid_argument*>(&e) ||
      dynamic_cast<const std::length_error*>(&e) || dynamic_cast<const std::range_error*>(&e))
    return PyExc_ValueError;
  return PyExc_RuntimeError;
}

}  // namespace

void registerErrorTextTranslator() {
  py::register_exception_translator([](std::exception_ptr error) {
    try {
      if (error) std::rethrow_exception(error);
    } catch (const py::error_already_set&) {
      throw;  // a Python error already, with a Python text
    } catch (const py::builtin_exception&) {
      throw;
    } catch (const std::exception& e) {
      const char* text = e.what();
      const auto size = static_cast<Py_ssize_t>(std::strlen(text));
      PyObject* strict = PyUnicode_DecodeUTF8(text, size, nullptr);
      if (strict != nullptr) {
        Py_DECREF(strict);
        throw;  // a valid text: the usual translation
      }
      // The failed decoding has left a UnicodeDecodeError set; it must go before the next Python
      // call, or it could surface instead of the engine's error.
      PyErr_Clear();
      const py::object escaped = py::reinterpret_steal<py::object>(PyUnicode_DecodeUTF8(text, size, "backslashreplace"));
      if (!escaped) throw;
      PyErr_SetObject(pythonKind(e), escaped.ptr());
    }
  });
}

}  // namespace tarvik::bindings
