#pragma once
// Always-on checks for programming errors: print the text and abort, in every build type.

namespace te_image::detail {

[[noreturn]] void check_failed(const char* text) noexcept;

inline void check(bool ok, const char* text) noexcept {
  if (!ok) [[unlikely]]
    check_failed(text);
}

}  // namespace te_image::detail
