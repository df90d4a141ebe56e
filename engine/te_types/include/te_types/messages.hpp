/*
 * Holds the fixed Polish wording for parse errors, the empty channel layout and encoder
 * implementation names, so that the code reporting them shares one copy.
 */
#pragma once
// The user-facing texts of the shared value types, byte for byte. Texts with a {} take one value.

#include <string_view>

namespace te_types::messages {

inline constexpr std::string_view id_missing_prefix = "oczekiwano kształtu `{}_<ulid>`";
// Has two slots: by the sentence's wording the prefix that was found goes first and the expected
// one second, so the filling order matters.
inline constexpr std::string_view id_wrong_prefix = "identyfikator obiektu `{}`, a oczekiwano `{}`";
inline constexpr std::string_view id_bad_ulid = "po prefiksie nie ma poprawnego ULID-a";

inline constexpr std::string_view hash_bad_shape = "oczekiwano kształtu `<algorytm>:<hex>`";
inline constexpr std::string_view hash_unknown_algorithm = "nieznany algorytm skrótu `{}`";
inline constexpr std::string_view hash_bad_digest = "po dwukropku nie ma skrótu o właściwej długości";

inline constexpr std::string_view empty_channel_layout = "układ kanałów bez ani jednego kanału";

inline constexpr std::string_view implementation_software = "programowo";
inline constexpr std::string_view implementation_hardware = "sprzętowo";
inline constexpr std::string_view implementation_system = "systemowo";

}  // namespace te_types::messages
