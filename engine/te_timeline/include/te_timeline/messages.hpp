/*
 * Supplies the Polish wording for timeline errors in two layers. Sentence templates come first,
 * with placeholders named after the fields of the matching error case; the phrases after them are
 * the values that raisers put into text fields such as what and why. Those fields are string_views
 * that own nothing, and the constants here view string literals, which live for the whole program,
 * so an error can be copied and kept without its text dangling. A placeholder and its field name
 * need to change together.
 */
#pragma once
// The user-facing texts of the timeline document, byte for byte. {name} marks where a value goes.

#include <string_view>

namespace te_timeline::messages {

inline constexpr std::string_view project_ref = "projekt";

inline constexpr std::string_view no_such_object = "w projekcie nie ma obiektu {ref}";
inline constexpr std::string_view already_exists = "obiekt {ref} już jest w projekcie";
// With what "tekst", value 4097 and ceiling 4096 this reads "tekst: 4097 powyżej sufitu 4096".
inline constexpr std::string_view too_large = "{what}: {value} powyżej sufitu {ceiling}";
inline constexpr std::string_view bad_text = "tekst zawiera {why} (U+{at})";
// Names the incoming clip first, although Overlap declares existing first, so values must be
// matched by name and not by position.
inline constexpr std::string_view overlap = "klip {incoming} nachodziłby na {existing}; ścieżka trzyma klipy rozłącznie";
inline constexpr std::string_view wrong_track_kind = "ścieżka niesie {track}, a klip jest {clip}";
inline constexpr std::string_view sequence_cycle = "sekwencja {ref} zawiera samą siebie";
inline constexpr std::string_view bad_matte = "maska ścieżki {track}: {why}";
inline constexpr std::string_view bad_locator = "locator źródła: {why}";
inline constexpr std::string_view nested_batch = "wsad w wsadzie";
inline constexpr std::string_view gesture = "gest: {what}";
// A JournalRecord may have an empty payload; what remains tells which objects and kind of command
// were involved, but not the command to replay.
inline constexpr std::string_view payload_absent = "rekord dziennika bez ładunku — sam nagłówek nie odtwarza polecenia";
inline constexpr std::string_view unordered_keyframes = "keyframe'y nie są w rosnącym porządku czasu";
inline constexpr std::string_view bad_speed = "mnożnik prędkości nie może być zerem — zatrzymanie to zamrożenie";
inline constexpr std::string_view no_material_for_speed =
    "klip {clip} nie ma materiału na tę prędkość: sięgałby do {wanted}, a źródło ma {available}";
inline constexpr std::string_view no_transition =
    "klip {ref} zaczyna się cięciem — nie ma przejścia, któremu można ustawić parametr";
inline constexpr std::string_view track_locked =
    "ścieżka {track} jest zablokowana: polecenie {command} odmówione — zdejmij blokadę, żeby ją edytować";
// The last template. Profile, Time, Range, Rational and Image wrap an error value from another
// module and have no sentence here.
inline constexpr std::string_view unsupported = "ten silnik jeszcze tego nie umie: {what}";

// The "what" of a too-long keyframe list.
inline constexpr std::string_view what_keyframes = "keyframe'y";

// ---- the document model and its edit commands ----
// TooLarge "what" phrases.
inline constexpr std::string_view what_sequences = "sekwencje w projekcie";
inline constexpr std::string_view what_tracks = "ścieżki w sekwencji";
inline constexpr std::string_view what_markers = "znaczniki w sekwencji";
inline constexpr std::string_view what_analyses = "wyniki analizy";
inline constexpr std::string_view what_text = "tekst";
inline constexpr std::string_view what_preserved = "zachowane nieznane pola";
inline constexpr std::string_view what_clips = "klipy na ścieżce";
inline constexpr std::string_view what_sources = "źródła w projekcie";
inline constexpr std::string_view what_assets = "zasoby w projekcie";
inline constexpr std::string_view what_generators = "generatory w projekcie";
inline constexpr std::string_view what_parts = "części źródła";
inline constexpr std::string_view what_payload = "ładunek locatora";
inline constexpr std::string_view what_path = "ścieżka względem korzenia";
inline constexpr std::string_view what_channel_map = "kanały źródła";
inline constexpr std::string_view what_asset_kind = "rozszerzenie zasobu";
inline constexpr std::string_view what_generator_params = "parametry generatora";
inline constexpr std::string_view what_params = "parametry";
inline constexpr std::string_view what_effects = "efekty na stosie";
inline constexpr std::string_view what_param_id = "nazwa parametru";
inline constexpr std::string_view what_effect_kind = "identyfikator efektu";
inline constexpr std::string_view what_batch = "polecenia we wsadzie";

// BadText reasons.
inline constexpr std::string_view why_control = "znak sterujący";
inline constexpr std::string_view why_bad_utf8 = "bajt spoza poprawnego UTF-8";
// Repeats the character set that EffectKindId accepts, so a change to that set must be made in
// both places.
inline constexpr std::string_view why_effect_kind_char = "znak spoza [a-z0-9._:-] w identyfikatorze efektu";
inline constexpr std::string_view why_effect_kind_empty = "pusty identyfikator efektu";
// This set is narrower than the one for effect kinds: it has no colon and no hyphen.
inline constexpr std::string_view why_param_char = "znak spoza [a-z0-9._] w nazwie parametru";
// In the accusative because it completes "tekst zawiera" in bad_text; the nominative would break
// the sentence.
inline constexpr std::string_view why_param_empty = "pustą nazwę parametru";
inline constexpr std::string_view why_asset_no_ext = "zasób bez rozszerzenia — po czym schemat ma poznać, że go przyjmuje";
inline constexpr std::string_view why_asset_char = "znak spoza [A-Za-z0-9] w rozszerzeniu zasobu";
// A BadText reason because ObjectRef has no case for assets, so AlreadyExists could not name the
// duplicate.
inline constexpr std::string_view why_asset_dup = "ten zasób jest już w projekcie — tożsamością zasobu są bajty";

// BadLocator reasons.
inline constexpr std::string_view loc_no_parts = "źródło bez ani jednej części";
inline constexpr std::string_view loc_empty_path = "pusta ścieżka";
inline constexpr std::string_view loc_absolute = "ścieżka bezwzględna";
// Separate from loc_absolute because on Windows a path such as C:clip.mov names a drive and is
// still relative to that drive's current directory.
inline constexpr std::string_view loc_drive = "ścieżka z literą dysku";
// For example, "a//b" has an empty component between its two slashes.
inline constexpr std::string_view loc_empty_component = "pusty składnik ścieżki";
inline constexpr std::string_view loc_dotdot = "składnik `..` wychodzi poza korzeń";
// C file functions stop reading a path at the first zero byte, so the rest of the name would be
// lost.
inline constexpr std::string_view loc_zero_byte = "bajt zerowy";

// BadMatte reasons.
inline constexpr std::string_view matte_not_video = "maska zakrywa obraz, a ta ścieżka niesie co innego";
// The shortest possible loop, with its own wording; matte_loop describes tracks that point at each
// other in a circle, such as A masked by B and B by A.
inline constexpr std::string_view matte_self = "ścieżka nie może być własną maską";
inline constexpr std::string_view matte_missing = "w tej sekwencji nie ma ścieżki wskazanej jako maska";
// Concerns the track used as the mask, while matte_not_video concerns the track being masked.
inline constexpr std::string_view matte_source_not_video = "maską może być tylko ścieżka obrazu";
inline constexpr std::string_view matte_loop = "maski wskazują się w kółko";

// WrongTrackKind kinds.
inline constexpr std::string_view kind_video_track = "obraz";
// Fills {clip}, while the track phrase fills {track}: "ścieżka niesie obraz, a klip jest bez
// obrazu".
inline constexpr std::string_view kind_no_video = "bez obrazu";
inline constexpr std::string_view kind_audio_track = "dźwięk";
inline constexpr std::string_view kind_no_audio = "bez dźwięku";

// Unsupported reasons.
inline constexpr std::string_view split_ramp = "cięcie klipu z rampą prędkości";
inline constexpr std::string_view merge_time_map = "sklejenie klipów o różnych mapach czasu";
inline constexpr std::string_view merge_not_adjacent = "sklejenie klipów, które nie stykają się na osi";
// Differs from merge_not_adjacent, which is about the timeline. Two clips may touch at 5 s on the
// timeline while the first stops at 5 s of its source and the second resumes at 8 s.
inline constexpr std::string_view merge_not_continuous = "sklejenie klipów, które nie stykają się w źródle";
inline constexpr std::string_view merge_transition = "sklejenie klipów, między którymi stoi przejście";
inline constexpr std::string_view merge_labels = "sklejenie klipów o różnych etykietach";
// Opacity is a curve over time, so equal values at the cut are not enough; both parts have to form
// a single curve.
inline constexpr std::string_view merge_opacity = "sklejenie klipów, których krycie nie jest jedną krzywą";
inline constexpr std::string_view merge_gain = "sklejenie klipów, których wzmocnienie nie jest jedną krzywą";
inline constexpr std::string_view merge_effects = "sklejenie klipów o różnych stosach efektów";

// Gesture texts.
inline constexpr std::string_view gesture_apply = "polecenie poza gestem, gdy gest jest otwarty";
// Fills {what} of the gesture template, giving "gest: cofnięcie w trakcie gestu".
inline constexpr std::string_view gesture_undo = "cofnięcie w trakcie gestu";
inline constexpr std::string_view gesture_redo = "ponowienie w trakcie gestu";

}  // namespace te_timeline::messages
