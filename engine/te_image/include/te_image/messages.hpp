#pragma once
// Every user-visible text of the image library, exact UTF-8.
#include <string_view>

namespace te_image::messages {

inline constexpr std::string_view zero_dimension = "obraz o zerowej szerokości albo wysokości";
inline constexpr std::string_view dimension_prefix = "wymiar ";
inline constexpr std::string_view dimension_ceiling = " powyżej sufitu ";
inline constexpr std::string_view odd_prefix = "format ";
inline constexpr std::string_view odd_middle = " próbkuje chromę podwójnie, a rozmiar ";
inline constexpr std::string_view odd_suffix = " jest nieparzysty";
inline constexpr std::string_view times_sign = "×";
inline constexpr std::string_view frame_too_large_prefix = "klatka o rozmiarze ";
inline constexpr std::string_view frame_too_large_suffix = " B nie mieści się w pamięci procesu";
inline constexpr std::string_view plane_prefix = "płaszczyzna ";
inline constexpr std::string_view plane_middle = ", a format ma ich ";
inline constexpr std::string_view row_prefix = "wiersz ";
inline constexpr std::string_view row_middle = ", a płaszczyzna ma ich ";
inline constexpr std::string_view sample_prefix = "format ";
inline constexpr std::string_view sample_middle = " nie przechowuje próbek typu ";
inline constexpr std::string_view not_on_cpu =
    "klatka nie ma pikseli w pamięci procesu, a zejście po nie jest decyzją węzła, nie skutkiem "
    "ubocznym odczytu";
inline constexpr std::string_view unsupported_prefix = "format ";
inline constexpr std::string_view unsupported_middle = " nie nadaje się do tej operacji: potrzeba ";
inline constexpr std::string_view parameter_prefix = "parametr ";
inline constexpr std::string_view parameter_suffix = " nie ma sensownej wartości";
inline constexpr std::string_view mismatch_prefix = "obrazy ";
inline constexpr std::string_view mismatch_middle = " i ";
inline constexpr std::string_view mismatch_suffix = " nie są tego samego rozmiaru";

// Texts carried in WrongSampleType.
inline constexpr std::string_view sample_f32 = "f32";
inline constexpr std::string_view sample_u16 = "u16";

// What the row helpers need of their frames.
inline constexpr std::string_view wanted_single_plane_input =
    "obraz jednopłaszczyznowy bez podpróbkowania — rozpakowanie należy do węzła konwersji";
inline constexpr std::string_view wanted_single_plane = "obraz jednopłaszczyznowy bez podpróbkowania";

// What the hub rows and the frame conversion need.
inline constexpr std::string_view wanted_four_components = "wiersz na cztery składowe na piksel";
inline constexpr std::string_view wanted_no_subsampling = "format bez podpróbkowania chromy";
inline constexpr std::string_view wanted_luma_choice =
    "kanał albo wagi luminancji wybrane przez efekt, nie przez konwersję";

// What unpacking and packing need.
inline constexpr std::string_view wanted_unpack_target = "RGBA8 albo RGBA32F — inne szerokości idą przez `to_format`";
inline constexpr std::string_view wanted_unpack_source = "format z dekodera: YUV planarny, NV12, P010 albo szarość";
inline constexpr std::string_view wanted_unpack_matrix =
    "macierz YCbCr — materiał RGB w płaszczyznach nie przechodzi tędy";
inline constexpr std::string_view wanted_pack_source =
    "RGB albo szarość — rozpakowanie z YCbCr to `to_rgba8` i ma być widoczne";
inline constexpr std::string_view wanted_pack_target = "format dostawy: YUV planarny, NV12, P010 albo szarość";
inline constexpr std::string_view wanted_pack_matrix =
    "macierz YCbCr — `Identity` to RGB w płaszczyznach, nie dostawa";

// Geometry.
inline constexpr std::string_view wanted_symmetric_chroma = "symetryczne podpróbkowanie chromy — ćwierć obrotu zamienia osie";
inline constexpr std::string_view wanted_alpha_bars =
    "obraz jednopłaszczyznowy z kanałem alfa — pas obok kadru musi być przezroczysty, a nie umownie czarny";

// Fields.
inline constexpr std::string_view wanted_field_samples = "próbki 8-, 16-bitowe albo f32 — rozplot liczy na próbkach";
inline constexpr std::string_view what_weave = "splot pól — obie połowy muszą mieć ten sam format i rozmiar";

// Project profile.
inline constexpr std::string_view unit_frame_rate = "liczba klatek na sekundę";
inline constexpr std::string_view unit_sample_rate = "częstotliwość próbkowania";
inline constexpr std::string_view units_frozen_suffix =
    " zamarza po pierwszym źródle: w tej jednostce zapisano pozycje, cięcia i keyframe'y całego "
    "projektu";

}  // namespace te_image::messages
