#pragma once
// The user-facing texts of the timeline document, byte for byte. {name} marks where a value goes.

#include <string_view>

namespace te_timeline::messages {

inline constexpr std::string_view project_ref = "projekt";

inline constexpr std::string_view no_such_object = "w projekcie nie ma obiektu {ref}";
inline constexpr std::string_view already_exists = "obiekt {ref} już jest w projekcie";
inline constexpr std::string_view too_large = "{what}: {value} powyżej sufitu {ceiling}";
inline constexpr std::string_view bad_text = "tekst zawiera {why} (U+{at})";
inline constexpr std::string_view overlap = "klip {incoming} nachodziłby na {existing}; ścieżka trzyma klipy rozłącznie";
inline constexpr std::string_view wrong_track_kind = "ścieżka niesie {track}, a klip jest {clip}";
inline constexpr std::string_view sequence_cycle = "sekwencja {ref} zawiera samą siebie";
inline constexpr std::string_view bad_matte = "maska ścieżki {track}: {why}";
inline constexpr std::string_view bad_locator = "locator źródła: {why}";
inline constexpr std::string_view nested_batch = "wsad w wsadzie";
inline constexpr std::string_view gesture = "gest: {what}";
inline constexpr std::string_view payload_absent = "rekord dziennika bez ładunku — sam nagłówek nie odtwarza polecenia";
inline constexpr std::string_view unordered_keyframes = "keyframe'y nie są w rosnącym porządku czasu";
inline constexpr std::string_view bad_speed = "mnożnik prędkości nie może być zerem — zatrzymanie to zamrożenie";
inline constexpr std::string_view no_material_for_speed =
    "klip {clip} nie ma materiału na tę prędkość: sięgałby do {wanted}, a źródło ma {available}";
inline constexpr std::string_view no_transition =
    "klip {ref} zaczyna się cięciem — nie ma przejścia, któremu można ustawić parametr";
inline constexpr std::string_view track_locked =
    "ścieżka {track} jest zablokowana: polecenie {command} odmówione — zdejmij blokadę, żeby ją edytować";
inline constexpr std::string_view unsupported = "ten silnik jeszcze tego nie umie: {what}";

// The "what" of a too-long keyframe list.
inline constexpr std::string_view what_keyframes = "keyframe'y";

}  // namespace te_timeline::messages
