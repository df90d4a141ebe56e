/*
 * Keeps the Polish texts as constants whose {} placeholders are filled in order, so a changed
 * wording must keep their number and sequence.
 */
#pragma once
// Every user-visible text of te_text, byte for byte.

namespace te_text::messages {

// Fonts and layout.
inline constexpr const char* no_face = "brak kroju {} na tej maszynie";
inline constexpr const char* bad_name = "nazwa kroju odrzucona: {}";
// The range is written out here and must agree with the check in FontIdentity::make.
inline constexpr const char* bad_weight = "grubość kroju {} spoza zakresu 1–1000";
// Length first, then the limit: 9000 bytes against 8192.
inline constexpr const char* too_long = "tekst ma {} bajtów, a mieści się {}";
inline constexpr const char* unreadable = "pliku kroju {} nie da się odczytać";

// Reasons of a refused family name.
inline constexpr const char* empty_name = "pusta nazwa kroju";
// Repeats the value of max_family_bytes; change both together.
inline constexpr const char* name_too_long = "nazwa kroju dłuższa niż 128 bajtów";
inline constexpr const char* forbidden_character = "znak sterujący albo separator ścieżki w nazwie kroju";

// Subtitle files.
inline constexpr const char* subs_too_large = "plik napisów ma {} bajtów, a mieści się {}";
inline constexpr const char* subs_too_many_cues = "plik napisów ma więcej niż {} wierszy";
// Takes the cue's position, its bytes and the limit, the order of the fields in CueTooLong.
inline constexpr const char* subs_cue_too_long = "wiersz napisów nr {} ma {} bajtów, a mieści się {}";
inline constexpr const char* subs_not_utf8 = "plik napisów nie jest tekstem w UTF-8";
// Here the number is a line, while in the text above the same Polish word counts cues.
inline constexpr const char* subs_not_a_time_range = "wiersz {}: to nie jest zakres czasu";
inline constexpr const char* subs_ends_before_start = "wiersz {}: napis kończy się, zanim się zaczyna";
inline constexpr const char* subs_no_cues = "w pliku napisów nie ma ani jednego wiersza";
inline constexpr const char* subs_no_webvtt_header = "plik nie zaczyna się od `WEBVTT`";
inline constexpr const char* subs_no_events_section = "plik nie ma sekcji `[Events]`";

}  // namespace te_text::messages
