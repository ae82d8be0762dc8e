#pragma once

// Every use of RapidJSON in the engine goes through this header, so that the library's internal
// assertions throw instead of aborting the process.
#include <stdexcept>

#if defined(RAPIDJSON_RAPIDJSON_H_) && !defined(TARVIK_RAPIDJSON_CONFIGURED)
#error "Include RapidJSON through common/json.h only, so that its assertions throw."
#endif
#define TARVIK_RAPIDJSON_CONFIGURED 1

#ifndef RAPIDJSON_ASSERT
#define RAPIDJSON_ASSERT(x)                                                             \
  do {                                                                                  \
    if (!(x)) throw std::runtime_error("rapidjson internal assertion failure: " #x);    \
  } while (false)
#endif
#ifndef RAPIDJSON_HAS_STDSTRING
#define RAPIDJSON_HAS_STDSTRING 1
#endif
// A few of RapidJSON's noexcept members assert (a value assigned to itself); with a throwing
// assertion they would end the process through std::terminate. Without noexcept they throw.
#ifndef RAPIDJSON_HAS_CXX11_NOEXCEPT
#define RAPIDJSON_HAS_CXX11_NOEXCEPT 0
#endif

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
