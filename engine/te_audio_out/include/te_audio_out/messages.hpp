/*
 * Holds the output's texts as constants, some of them fmt patterns whose {} are filled in order.
 * An edit must therefore keep the number and order of the placeholders in step with the code that
 * formats them.
 */
#pragma once
// Every user-visible text of te_audio_out, byte for byte.

namespace te_audio_out::messages {

inline constexpr const char* zero_capacity = "pierścień o zerowej pojemności";
inline constexpr const char* capacity_too_large = "pierścień na {} próbek przekracza sufit {}";
inline constexpr const char* channel_mismatch = "urządzenie gra na {} kanałach, a blok ma {}";
inline constexpr const char* partial_write = "w pierścieniu zmieściło się {} z {} próbek";
inline constexpr const char* no_clock = "żaden zegar nie umie tego zagrać w tym kierunku i z tą prędkością";
inline constexpr const char* unavailable = "brak wyjścia dźwięku: {}";
inline constexpr const char* driver = "sterownik odmówił w `{}`: {} ({})";
inline constexpr const char* already_playing = "strumień już gra";
inline constexpr const char* thread_spawn = "nie udało się uruchomić wątku urządzenia";

inline constexpr const char* no_library = "nie ma libasound.so.2";
inline constexpr const char* driver_code = "błąd {}";
// Formatted through fmt::runtime, so a placeholder without an argument shows up as an exception at
// run time, not as a build error.
inline constexpr const char* describe = "ALSA `{}`: {} Hz, {}, okres {} próbek, bufor {}";

// Log events.
inline constexpr const char* event_no_library = "brak libasound.so.2 — wyjście dźwięku nieobecne";
// Values such as the device name or error code travel as separate log fields, so these texts take
// no placeholders.
inline constexpr const char* event_opened = "otwarte wyjście dźwięku";
inline constexpr const char* event_lost = "urządzenie przestało odpowiadać";

}  // namespace te_audio_out::messages
