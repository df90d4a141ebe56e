/*
 * Holds the codec's user-facing wording as compile-time views over string literals, which live for
 * the whole program, so a view can be stored or returned without copying. Most entries are
 * complete phrases, while the two whose names end in _prefix and whose text ends in a space are
 * meant to have more text joined on. The too_deep text spells out 256, the value of
 * json::max_depth, so the two must change together. Names such as string and array are common
 * words, so qualified use avoids clashes.
 */
#pragma once

// Every Polish text of the codec, byte for byte; tests compare against these.

#include <string_view>

namespace te_io::messages {

// Names of the JSON types a reader expected.
inline constexpr std::string_view object = "obiekt";
inline constexpr std::string_view string = "napis";
// size() counts bytes, not letters: this text has 16 characters but takes 17 bytes in UTF-8,
// because "ł" needs two.
inline constexpr std::string_view integer = "liczba całkowita";
// The wording says non-negative, not positive, so zero counts as acceptable.
inline constexpr std::string_view unsigned_int = "liczba całkowita nieujemna";
inline constexpr std::string_view number = "liczba";
inline constexpr std::string_view array = "lista";
inline constexpr std::string_view boolean = "prawda albo fałsz";
inline constexpr std::string_view command_array = "tablica poleceń";
// Describes the {"Kind": {fields}} shape, where the lone key names the kind. An empty object or
// one with two keys would leave the kind undecided.
inline constexpr std::string_view single_key_object = "obiekt z jednym kluczem";
inline constexpr std::string_view identifier = "identyfikator";

// Parsing and envelope.
inline constexpr std::string_view too_deep = "JSON zagnieżdżony głębiej niż 256 poziomów";
// The colon and trailing space are part of the text, so it can go straight in front of a parser
// message, as the syntax_prefix argument of json::parse allows.
inline constexpr std::string_view residue_syntax_prefix = "zachowane nieznane pola: ";
inline constexpr std::string_view device_prefix = "identyfikator urządzenia bez prefiksu `dev_`";
// Covers the second half of a device identifier: "abc" lacks the `dev_` prefix, while "dev_abc"
// has it but is followed by something too short for a 26-character ULID.
inline constexpr std::string_view device_ulid = "po prefiksie nie ma poprawnego ULID-a";

// Value forms.
inline constexpr std::string_view not_finite = "liczba nieskończona albo nie-liczba";
inline constexpr std::string_view two_numbers = "oczekiwano dwóch liczb";
inline constexpr std::string_view three_numbers = "oczekiwano trzech liczb";
// Positive excludes zero, unlike the duration text below, which rules out only negative values.
inline constexpr std::string_view rate_positive = "częstotliwość musi być dodatnia";
inline constexpr std::string_view negative_duration = "czas trwania nie może być ujemny";
// Ends in a space because the field's name follows. It belongs to writing rather than reading:
// encode::token reports a value that has no token and names the field.
inline constexpr std::string_view token_missing_prefix = "to wydanie nie umie zapisać wartości pola ";
// Two digits encode one byte, so "abc" leaves half a byte over.
inline constexpr std::string_view odd_hex = "nieparzysta liczba znaków szesnastkowych";
// The set is lower case only, so by this wording "AB" is refused where "ab" is accepted.
inline constexpr std::string_view bad_hex = "znak spoza [0-9a-f]";
inline constexpr std::string_view bad_turn = "obrót inny niż 0, 90, 180 albo 270 stopni";
inline constexpr std::string_view unknown_primaries = "nieznane primaries";
inline constexpr std::string_view unknown_transfer = "nieznana krzywa przenoszenia";
inline constexpr std::string_view unknown_matrix = "nieznana macierz";
inline constexpr std::string_view unknown_range = "nieznany zakres sygnału";
inline constexpr std::string_view unknown_blend_space = "nieznane światło mieszania";
inline constexpr std::string_view unknown_channel = "nieznana pozycja kanału";
inline constexpr std::string_view unknown_media = "klip nie mówi, co odtwarza";
inline constexpr std::string_view missing_without_kind = "brak rodzaju nieobecnej zdolności";
inline constexpr std::string_view unknown_missing = "nieznany rodzaj nieobecnej zdolności";
inline constexpr std::string_view unknown_interp = "nieznana interpolacja";

// Media pool, generators, analyses, profile.
inline constexpr std::string_view unknown_locality = "nieznany znacznik lokalności";
inline constexpr std::string_view unknown_platform = "nieznana platforma locatora";
inline constexpr std::string_view unknown_field_order = "nieznana kolejność pól";
inline constexpr std::string_view unknown_policy = "nieznana polityka przestrzeni roboczej";
inline constexpr std::string_view unknown_change = "nieznany rodzaj zmiany przestrzeni";
inline constexpr std::string_view unknown_generator = "generator, którego ten build nie zna";
inline constexpr std::string_view unknown_analysis = "nieznany rodzaj analizy";

// Masks.
inline constexpr std::string_view unknown_mask_source = "nieznane źródło maski efektu";
inline constexpr std::string_view unknown_mask_op = "nieznany sposób łączenia kształtów maski";
inline constexpr std::string_view unknown_mask_shape = "nieznany kształt maski";

// Timeline objects.
inline constexpr std::string_view unknown_time_map = "nieznana mapa czasu";
inline constexpr std::string_view zero_speed = "mnożnik prędkości równy zeru";
inline constexpr std::string_view unknown_matte = "nieznany sposób czytania maski";
inline constexpr std::string_view unknown_partner = "nieznane, spod czego przejście wychodzi";
inline constexpr std::string_view unknown_way = "nieznany kierunek przejścia";
inline constexpr std::string_view unknown_track_kind = "nieznany rodzaj ścieżki";
inline constexpr std::string_view unknown_blend = "nieznany tryb mieszania";
inline constexpr std::string_view unknown_colour = "nieznany kolor znacznika";

// Parameters.
inline constexpr std::string_view value_without_kind = "wartość parametru bez rodzaju";
inline constexpr std::string_view unknown_value_kind = "nieznany rodzaj wartości parametru";
inline constexpr std::string_view colour_four = "kolor to cztery liczby";
// JSON numbers are read as double, which reaches far beyond a 32-bit float: 1e39 is a finite
// double but exceeds the float maximum of about 3.4e38.
inline constexpr std::string_view colour_not_float = "składowa koloru nie mieści się w liczbie 32-bitowej";

// Commands.
inline constexpr std::string_view command_without_kind = "polecenie bez rodzaju";
// Differs from the text above, which is for a command that names no kind at all; here a kind is
// named but not recognised.
inline constexpr std::string_view unknown_command = "nieznany rodzaj polecenia";
inline constexpr std::string_view effect_without_owner = "efekt bez właściciela";
inline constexpr std::string_view param_without_owner = "parametr bez właściciela";

// Describe asks.
inline constexpr std::string_view not_sequence_position = "pozycja sekwencji nie jest liczbą naturalną";
inline constexpr std::string_view unknown_object_kind = "nie ma takiego rodzaju obiektu";
// An ask treats an unknown member as an error, whereas document objects with an identity keep
// theirs in the residue.
inline constexpr std::string_view unknown_ask_member = "pytanie nie zna tego pola";
// From here on there is one text per identifier type, not per ask: ask::Track and ask::TrackPart
// both hold a TrackId, so one track text fits both.
inline constexpr std::string_view not_sequence_id = "to nie jest identyfikator sekwencji";
inline constexpr std::string_view not_track_id = "to nie jest identyfikator ścieżki";
inline constexpr std::string_view not_clip_id = "to nie jest identyfikator klipu";
inline constexpr std::string_view not_marker_id = "to nie jest identyfikator znacznika";
inline constexpr std::string_view not_effect_id = "to nie jest identyfikator efektu";
inline constexpr std::string_view not_source_id = "to nie jest identyfikator źródła";
inline constexpr std::string_view not_generator_id = "to nie jest identyfikator generatora";

}  // namespace te_io::messages
