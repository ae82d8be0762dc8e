#pragma once

// Every use of RapidJSON in the engine goes through this header, so that the library's internal
// assertions throw instead of aborting the process.
#include <stdexcept>

#ifndef RAPIDJSON_ASSERT
#define RAPIDJSON_ASSERT(x)                                                             \
  do {                                                                                  \
    if (!(x)) throw std::runtime_error("rapidjson internal assertion failure: " #x);    \
  } while (false)
#endif
#ifndef RAPIDJSON_HAS_STDSTRING
#define RAPIDJSON_HAS_STDSTRING 1
#endif

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
