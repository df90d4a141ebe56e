/*
 * Opens the built engine library and resolves its exports into typed function pointers, so tests
 * call it through the C interface. One shared instance is loaded on first use, and the helpers
 * copy the engine's byte results into strings.
 */
#pragma once
// The engine as the application sees it: libte_engine.so opened with dlopen and
// every export looked up by name.

#include <dlfcn.h>

#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "te_engine.h"
#include "test_paths.hpp"

namespace te_ffi::testing {

struct Engine {
// The export list is expanded twice, here into members and in open() into lookups; the pointer
// types come from the header's declarations.
#define TE_FN(name) decltype(&::name) name = nullptr;
#include "exports.inc"
#undef TE_FN
  void* handle = nullptr;

  static Engine& get() {
    static Engine engine = open();
    return engine;
  }

  static Engine open() {
    Engine e;
    std::string path = std::string(talvo::test_paths::binaryDir()) + "/bin/lib/libte_engine.so";
    e.handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (e.handle == nullptr) {
      ADD_FAILURE() << dlerror();
      return e;
    }
#define TE_FN(name) e.name = reinterpret_cast<decltype(&::name)>(dlsym(e.handle, #name));
#include "exports.inc"
#undef TE_FN
    return e;
  }

  TeError error() const {
    TeError out{};
    te_last_error(&out);
    return out;
  }
  std::string message() const {
    TeError e = error();
    return std::string(reinterpret_cast<const char*>(e.message.data), e.message.len);
  }
};

// Copies first, then hands the buffer back to the engine that allocated it.
inline std::string take(Engine& e, TeBytes& bytes) {
  std::string out(reinterpret_cast<const char*>(bytes.data), bytes.len);
  e.te_bytes_free(&bytes);
  return out;
}

inline const std::uint8_t* u8(std::string_view s) { return reinterpret_cast<const std::uint8_t*>(s.data()); }

// A fresh id of the kind from the engine.
inline std::string mint(Engine& e, std::string_view kind) {
  TeBytes out{};
  EXPECT_EQ(e.te_id_new(u8(kind), kind.size(), &out), TE_STATUS_OK);
  return take(e, out);
}

}  // namespace te_ffi::testing
