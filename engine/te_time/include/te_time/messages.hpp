#pragma once
// The user-facing texts of the time library, byte for byte.

#include <string_view>

namespace te_time::messages {

inline constexpr std::string_view non_positive_rate = "częstotliwość musi być dodatnia";
inline constexpr std::string_view overflow = "wynik nie mieści się w i64";
inline constexpr std::string_view inexact = "wynik nie jest całkowitą liczbą taktów w tej częstotliwości";
inline constexpr std::string_view zero_denominator = "mianownik równy zeru";
inline constexpr std::string_view division_by_zero = "dzielenie przez zero";
inline constexpr std::string_view negative_duration = "czas trwania nie może być ujemny";

}  // namespace te_time::messages
