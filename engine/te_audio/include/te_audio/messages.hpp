/*
 * Keeps the texts as string literals, which live as long as the program, so an error may hold the
 * bare pointer. Most are patterns whose {} are filled in order, so the arguments must follow the
 * wording; the peaks_ and silence_ texts have no {} and serve as the reason inside
 * unreadable_peaks and unreadable_silence.
 */
#pragma once
// Every user-visible text of te_audio, byte for byte.

namespace te_audio::messages {

inline constexpr const char* no_such_plane = "plan {} przy {} kanałach";
inline constexpr const char* too_long = "blok na {} próbek, sufit to {}";
// The count found comes first and the expected one second, the reverse of the fields in
// WrongChannelCount: 6 channels where 2 were wanted needs 6, then 2.
inline constexpr const char* wrong_channel_count = "blok ma {} kanałów, a oczekiwano {}";
// Found before expected here too, unlike the field order of WrongLength.
inline constexpr const char* wrong_length = "blok ma {} próbek, a oczekiwano {}";
inline constexpr const char* no_such_position = "kanał skierowany na {} — układ {} takiego nie ma";
inline constexpr const char* unknown_channel_count =
    "{} kanałów bez układu — mapowanie należy do źródła, nie do domysłu";
inline constexpr const char* unreadable_peaks = "zapis fali nie do odczytania: {}";
inline constexpr const char* unreadable_silence = "zapis ciszy nie do odczytania: {}";
inline constexpr const char* impossible_ratio = "przepróbkowanie {} Hz → {} Hz nie do policzenia";
inline constexpr const char* out_of_memory = "brak pamięci na {} bajtów próbek";

// Reasons of unreadable peak blobs.
inline constexpr const char* peaks_not_pyramid = "to nie jest zapis piramidy";
inline constexpr const char* peaks_unknown_version = "zapis piramidy w nieznanej wersji";
inline constexpr const char* peaks_other_bucket = "zapis piramidy o innym kubełku";
// Levels interleave the channels, so 7 buckets for 2 channels would leave one without its partner.
inline constexpr const char* peaks_bad_channels = "liczba kubełków nie dzieli się na kanały";
inline constexpr const char* peaks_truncated = "zapis piramidy urwany";

// Reasons of unreadable silence blobs.
inline constexpr const char* silence_not_silence = "to nie jest zapis ciszy";
inline constexpr const char* silence_unknown_version = "zapis ciszy w nieznanej wersji";
inline constexpr const char* silence_truncated = "zapis ciszy urwany";
inline constexpr const char* silence_not_increasing = "zakresy ciszy nie są rosnące";

}  // namespace te_audio::messages
