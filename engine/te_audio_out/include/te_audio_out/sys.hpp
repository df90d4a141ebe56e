#pragma once
// The ALSA entry points, looked up at run time; the library is never linked.
#include <optional>
#include <string>

#include <alsa/asoundlib.h>

namespace te_audio_out::sys {

struct Alsa {
  decltype(&::snd_pcm_open) pcm_open;
  decltype(&::snd_pcm_set_params) pcm_set_params;
  decltype(&::snd_pcm_get_params) pcm_get_params;
  decltype(&::snd_pcm_writei) pcm_writei;
  decltype(&::snd_pcm_recover) pcm_recover;
  decltype(&::snd_pcm_prepare) pcm_prepare;
  decltype(&::snd_pcm_drop) pcm_drop;
  decltype(&::snd_pcm_close) pcm_close;
  decltype(&::snd_pcm_name) pcm_name;
  decltype(&::snd_strerror) strerror;

  // The driver's text for an error code, or "błąd {code}".
  std::string message(int code) const;
};

namespace alsa {
// Loads a library by name and looks up every entry point; absent when either fails.
std::optional<Alsa> load(const char* name);
// The process's table, loaded once on first use and kept for the life of the process.
const std::optional<Alsa>& library();
}  // namespace alsa

}  // namespace te_audio_out::sys
