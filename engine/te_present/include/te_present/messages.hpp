#pragma once
// Every user-visible text of te_present, byte for byte.

namespace te_present::messages {

inline constexpr const char* token = "wypożyczenie #{}";
inline constexpr const char* zero_depth = "głębokość obiegu musi wynosić co najmniej 1";
inline constexpr const char* full = "wypożyczonych jest już {} klatek";
inline constexpr const char* unknown_token = "nieznane wypożyczenie #{}";

}  // namespace te_present::messages
