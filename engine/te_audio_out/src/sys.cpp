/*
 * Loads the ALSA library at run time into a table of function pointers, so that a system without
 * it yields an empty optional instead of a failed program start. load resolves the symbols,
 * library keeps the result for the whole process, and Alsa::message turns a driver code into valid
 * UTF-8 text.
 */
#include "te_audio_out/sys.hpp"

#include <dlfcn.h>

#include <fmt/format.h>

#include "te_audio_out/log.hpp"
#include "te_audio_out/messages.hpp"

namespace te_audio_out::sys {

namespace {

// Replaces every byte sequence that is not valid UTF-8 with U+FFFD.
std::string valid_utf8(const char* s) {
  std::string out;
  const auto* p = reinterpret_cast<const unsigned char*>(s);
  while (*p) {
    unsigned char c = *p;
    int len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    bool ok = len > 0;
    // Stops at the first byte that is not a continuation; the closing zero is one, so a sequence
    // cut short does not read past the end.
    for (int i = 1; ok && i < len; ++i) ok = (p[i] & 0xC0) == 0x80;
    if (ok && len > 1) {
      unsigned cp = c & (0xFF >> (len + 1));
      for (int i = 1; i < len; ++i) cp = (cp << 6) | (p[i] & 0x3F);
      // Refuses overlong forms, surrogates and values above U+10FFFF. The bytes C0 80 decode to 0,
      // below 0x80, so each of them becomes its own U+FFFD.
      ok = (len == 2 && cp >= 0x80) || (len == 3 && cp >= 0x800 && (cp < 0xD800 || cp > 0xDFFF)) ||
           (len == 4 && cp >= 0x10000 && cp <= 0x10FFFF);
    }
    if (ok) {
      out.append(reinterpret_cast<const char*>(p), static_cast<std::size_t>(len));
      p += len;
    } else {
      out += "\xEF\xBF\xBD";
      ++p;
    }
  }
  return out;
}

template <class F>
bool find(void* lib, const char* name, F& slot) {
  void* sym = dlsym(lib, name);
  slot = reinterpret_cast<F>(sym);
  return sym != nullptr;
}

}  // namespace

std::string Alsa::message(int code) const {
  const char* text = strerror ? strerror(code) : nullptr;
  if (text == nullptr) return fmt::format(fmt::runtime(messages::driver_code), code);
  return valid_utf8(text);
}

namespace alsa {

std::optional<Alsa> load(const char* name) {
  void* lib = dlopen(name, RTLD_NOW);
  if (lib == nullptr) {
    log::emit(log::Level::Debug, messages::event_no_library);
    return std::nullopt;
  }
  Alsa a{};
  // The chain ends at the first missing symbol and leaves later slots null, so a partial table
  // must not be returned.
  bool ok = find(lib, "snd_pcm_open", a.pcm_open) && find(lib, "snd_pcm_set_params", a.pcm_set_params) &&
            find(lib, "snd_pcm_get_params", a.pcm_get_params) && find(lib, "snd_pcm_writei", a.pcm_writei) &&
            find(lib, "snd_pcm_recover", a.pcm_recover) && find(lib, "snd_pcm_prepare", a.pcm_prepare) &&
            find(lib, "snd_pcm_drop", a.pcm_drop) && find(lib, "snd_pcm_close", a.pcm_close) &&
            find(lib, "snd_pcm_name", a.pcm_name) && find(lib, "snd_strerror", a.strerror);
  // The handle stays open either way: the library is never unloaded.
  if (!ok) return std::nullopt;
  return a;
}

const std::optional<Alsa>& library() {
  // Initialised once, even with several threads calling; a failed load is kept too and not tried
  // again.
  static const std::optional<Alsa> LIBRARY = load("libasound.so.2");
  return LIBRARY;
}

}  // namespace alsa

}  // namespace te_audio_out::sys
