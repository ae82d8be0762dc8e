#pragma once

// A file-system path argument: a str or any os.PathLike (pathlib.Path included), and bytes, which
// are decoded as os.fsdecode does. Every binding that takes a file or folder name takes it as a
// PathArg, so a caller may hand over whatever os.fspath accepts.

#include <pybind11/pybind11.h>

#include <string>
#include <utility>

namespace tarvik::bindings {

struct PathArg {
  std::string value;
  PathArg() = default;
  PathArg(std::string text) : value(std::move(text)) {}  // NOLINT: defaults written as text
  operator const std::string&() const { return value; }  // NOLINT: the engine takes the text
};

}  // namespace tarvik::bindings

namespace pybind11::detail {

template <>
struct type_caster<tarvik::bindings::PathArg> {
  PYBIND11_TYPE_CASTER(tarvik::bindings::PathArg, const_name("str | os.PathLike"));

  bool load(handle src, bool) {
    if (!src) return false;
    if (!PyUnicode_Check(src.ptr()) && !PyBytes_Check(src.ptr()) &&
        !PyObject_HasAttrString(src.ptr(), "__fspath__")) {
      return false;
    }
    object path = reinterpret_steal<object>(PyOS_FSPath(src.ptr()));
    if (!path) throw error_already_set();
    if (PyBytes_Check(path.ptr())) {
      path = reinterpret_steal<object>(PyUnicode_DecodeFSDefaultAndSize(PyBytes_AS_STRING(path.ptr()),
                                                                        PyBytes_GET_SIZE(path.ptr())));
      if (!path) throw error_already_set();
    }
    Py_ssize_t size = 0;
    const char* text = PyUnicode_AsUTF8AndSize(path.ptr(), &size);
    if (text == nullptr) throw error_already_set();
    // The engine's file calls stop at a NUL: such a name would open another file.
    if (std::char_traits<char>::find(text, static_cast<std::size_t>(size), '\0') != nullptr) {
      throw value_error("embedded null byte in path");
    }
    value.value.assign(text, static_cast<std::size_t>(size));
    return true;
  }

  static handle cast(const tarvik::bindings::PathArg& path, return_value_policy, handle) {
    return PyUnicode_DecodeFSDefaultAndSize(path.value.data(), static_cast<Py_ssize_t>(path.value.size()));
  }
};

}  // namespace pybind11::detail
