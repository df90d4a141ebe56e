/*
 * Keeps the Polish texts of the library as compile-time string views over literals, so an error
 * can carry a text without owning it. Some are whole phrases; names ending in prefix, middle or
 * suffix are pieces that join with a value and bring their own spaces. The literals live as long
 * as the program, so a stored view of one cannot dangle. Lengths count UTF-8 bytes, not letters,
 * so cutting by size can split a Polish letter in two.
 */
#pragma once
// Every user-visible text of the image library, exact UTF-8.
#include <string_view>

namespace te_image::messages {

inline constexpr std::string_view zero_dimension = "obraz o zerowej szerokości albo wysokości";
// Joins with two numbers, as in "wymiar 20000 powyżej sufitu 16384"; the middle piece has a space
// at both ends because a number stands on each side.
inline constexpr std::string_view dimension_prefix = "wymiar ";
inline constexpr std::string_view dimension_ceiling = " powyżej sufitu ";
// Takes a format name and a size: "format NV12 próbkuje chromę podwójnie, a rozmiar 641×480 jest
// nieparzysty". Halved chroma needs an even length to pair up the pixels.
inline constexpr std::string_view odd_prefix = "format ";
inline constexpr std::string_view odd_middle = " próbkuje chromę podwójnie, a rozmiar ";
inline constexpr std::string_view odd_suffix = " jest nieparzysty";
// U+00D7, two bytes in UTF-8, not the letter x; it has no spaces of its own.
inline constexpr std::string_view times_sign = "×";
// The value between the pieces is a byte count, hence the B that opens the suffix: an RGBA8 frame
// of 1920×1080 gives 8294400.
inline constexpr std::string_view frame_too_large_prefix = "klatka o rozmiarze ";
inline constexpr std::string_view frame_too_large_suffix = " B nie mieści się w pamięci procesu";
// The requested index comes first and the number of planes second: "płaszczyzna 3, a format ma ich
// 2".
inline constexpr std::string_view plane_prefix = "płaszczyzna ";
inline constexpr std::string_view plane_middle = ", a format ma ich ";
inline constexpr std::string_view row_prefix = "wiersz ";
inline constexpr std::string_view row_middle = ", a płaszczyzna ma ich ";
// The second gap takes a sample type such as sample_f32: "format NV12 nie przechowuje próbek typu
// f32".
inline constexpr std::string_view sample_prefix = "format ";
inline constexpr std::string_view sample_middle = " nie przechowuje próbek typu ";
// The compiler joins neighbouring literals with nothing between them, so the space closing the
// first piece is what keeps "skutkiem" and "ubocznym" apart.
inline constexpr std::string_view not_on_cpu =
    "klatka nie ma pikseli w pamięci procesu, a zejście po nie jest decyzją węzła, nie skutkiem "
    "ubocznym odczytu";
// The wanted_ texts further down have no closing full stop, so they can end this sentence after
// "potrzeba ".
inline constexpr std::string_view unsupported_prefix = "format ";
inline constexpr std::string_view unsupported_middle = " nie nadaje się do tej operacji: potrzeba ";
inline constexpr std::string_view parameter_prefix = "parametr ";
inline constexpr std::string_view parameter_suffix = " nie ma sensownej wartości";
// Takes two sizes: "obrazy 1920×1080 i 1280×720 nie są tego samego rozmiaru".
inline constexpr std::string_view mismatch_prefix = "obrazy ";
inline constexpr std::string_view mismatch_middle = " i ";
inline constexpr std::string_view mismatch_suffix = " nie są tego samego rozmiaru";

// Texts carried in WrongSampleType.
inline constexpr std::string_view sample_f32 = "f32";
inline constexpr std::string_view sample_u16 = "u16";

// What the row helpers need of their frames.
inline constexpr std::string_view wanted_single_plane_input =
    "obraz jednopłaszczyznowy bez podpróbkowania — rozpakowanie należy do węzła konwersji";
// States the same condition as the text above without the advice about the conversion node, so a
// change of the condition belongs in both.
inline constexpr std::string_view wanted_single_plane = "obraz jednopłaszczyznowy bez podpróbkowania";

// What the hub rows and the frame conversion need.
inline constexpr std::string_view wanted_four_components = "wiersz na cztery składowe na piksel";
inline constexpr std::string_view wanted_no_subsampling = "format bez podpróbkowania chromy";
// Going from colour to grey needs a channel or a set of weights; the text leaves that choice to
// the effect, since a conversion would have to pick one unasked.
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
// The backticks are part of the shown text and mark an identifier, so renaming that identifier
// means editing the text too.
inline constexpr std::string_view wanted_pack_matrix =
    "macierz YCbCr — `Identity` to RGB w płaszczyznach, nie dostawa";

// Geometry.
inline constexpr std::string_view wanted_symmetric_chroma = "symetryczne podpróbkowanie chromy — ćwierć obrotu zamienia osie";
// Only an alpha channel can say that a bar is empty; without one, black is a picture colour like
// any other.
inline constexpr std::string_view wanted_alpha_bars =
    "obraz jednopłaszczyznowy z kanałem alfa — pas obok kadru musi być przezroczysty, a nie umownie czarny";

// Fields.
inline constexpr std::string_view wanted_field_samples = "próbki 8-, 16-bitowe albo f32 — rozplot liczy na próbkach";
// Weaving interleaves the rows of two fields, so halves of different format or size would share no
// row layout.
inline constexpr std::string_view what_weave = "splot pól — obie połowy muszą mieć ten sam format i rozmiar";

// Project profile.
inline constexpr std::string_view unit_frame_rate = "liczba klatek na sekundę";
inline constexpr std::string_view unit_sample_rate = "częstotliwość próbkowania";
// Follows a unit name such as unit_sample_rate; the verb is singular, so a further unit name has
// to be singular as well.
inline constexpr std::string_view units_frozen_suffix =
    " zamarza po pierwszym źródle: w tej jednostce zapisano pozycje, cięcia i keyframe'y całego "
    "projektu";

// Colour transforms, tone curves, LUT and configuration readers, still images and atlases.
inline constexpr std::string_view wanted_rgb_frame = "obraz RGB — chroma i maski nie mają czego przeliczać";

// Tone curves.
inline constexpr std::string_view curve_too_few = "punkty krzywej — potrzeba co najmniej dwóch";
// NaN compares false with every number, so an ordering test can miss it and a separate check is
// needed.
inline constexpr std::string_view curve_not_number = "punkty krzywej — współrzędna nie jest liczbą";
// Two points with the same x would make a segment of zero width, whose slope divides by zero.
inline constexpr std::string_view curve_not_rising = "punkty krzywej — x musi rosnąć";

// Shared by the text readers.
inline constexpr std::string_view not_text = "to nie jest plik tekstowy";
// The same word as row_prefix, but here it means a line of a text file: "wiersz 12: to nie jest
// liczba".
inline constexpr std::string_view line_prefix = "wiersz ";
inline constexpr std::string_view line_sep = ": ";

// LUT files.
inline constexpr std::string_view lut_missing_size = "brak `LUT_3D_SIZE` — to prawdopodobnie nie jest plik `.cube`";
// This names a known kind of table that is refused, while the text above doubts that the file is a
// `.cube` at all.
inline constexpr std::string_view lut_one_dimensional =
    "to jest tablica jednowymiarowa (`LUT_1D_SIZE`); trzy krzywe robi efekt krzywych";
// Three pieces around three numbers: "rozmiar 300, a format dopuszcza od 2 do 256".
inline constexpr std::string_view lut_bad_size_prefix = "rozmiar ";
inline constexpr std::string_view lut_bad_size_middle = ", a format dopuszcza od ";
inline constexpr std::string_view lut_bad_size_to = " do ";
// The announced count comes first: a cube of side 33 with one entry lost reads "zapowiedziano
// 35937 wpisów, a jest 35936".
inline constexpr std::string_view lut_count_prefix = "zapowiedziano ";
inline constexpr std::string_view lut_count_middle = " wpisów, a jest ";
inline constexpr std::string_view lut_empty_domain = "dziedzina o zerowej szerokości na którymś kanale";
inline constexpr std::string_view lut_not_spi = "nagłówek nie jest nagłówkiem pliku `.spi`";
inline constexpr std::string_view lut_bad_components = " składowych na wpis — plik `.spi1d` ma jedną albo trzy";
// The lower bound 2 is written into the middle piece and only the upper one is a value, so a
// change of the shortest length must be made here by hand.
inline constexpr std::string_view lut_bad_length_prefix = "długość ";
inline constexpr std::string_view lut_bad_length_middle = ", a czytam od 2 do ";
// This text and those down to spi_components say what is wrong but not where, so they suit the
// place after "wiersz N: ".
inline constexpr std::string_view lut_three_numbers = "oczekiwano trzech liczb";
inline constexpr std::string_view lut_not_number = "to nie jest liczba";
inline constexpr std::string_view lut_no_value = "liczba bez wartości";
inline constexpr std::string_view lut_more_than_three = "więcej niż trzy liczby";
inline constexpr std::string_view lut_size_no_number = "`LUT_3D_SIZE` bez liczby";
inline constexpr std::string_view spi_only_3_3 = "czytam wyłącznie `3 3` — trójka na wejściu, trójka na wyjściu";
inline constexpr std::string_view spi_three_axes = "trzy rozmiary osi";
// Lut3d stores a single size for its three axes, so a grid with unequal sides cannot be
// represented.
inline constexpr std::string_view spi_unequal_axes = "osie o różnych rozmiarach — to nie jest sześcian";
inline constexpr std::string_view spi_index_outside = "wskaźnik siatki poza tablicą";
inline constexpr std::string_view spi_component_count = "inna liczba składowych, niż zapowiedział nagłówek";
inline constexpr std::string_view spi_version = "wersja bez liczby";
inline constexpr std::string_view spi_from_start = "`From` bez początku";
inline constexpr std::string_view spi_from_end = "`From` bez końca";
inline constexpr std::string_view spi_length = "`Length` bez liczby";
inline constexpr std::string_view spi_components = "`Components` bez liczby";

// YAML subset.
inline constexpr std::string_view yaml_unsupported_suffix = " — tego ten czytnik nie obsługuje";
inline constexpr std::string_view yaml_too_deep = ": zagnieżdżenie ponad ";
inline constexpr std::string_view yaml_not_key = "ani klucz, ani element listy";
inline constexpr std::string_view yaml_less_indent = "wcięcie mniejsze niż wszystko powyżej";
inline constexpr std::string_view yaml_open_bracket = "nawias kwadratowy bez zamknięcia";
inline constexpr std::string_view yaml_open_brace = "nawias klamrowy bez zamknięcia";
inline constexpr std::string_view yaml_no_colon = "wpis mapy bez dwukropka";
// YAML forbids tabs as indentation, so this is wrong in any YAML file, unlike the three features
// named next, which are valid YAML.
inline constexpr std::string_view yaml_tab = "wcięcie tabulatorem";
inline constexpr std::string_view yaml_documents = "strumień wielu dokumentów";
inline constexpr std::string_view yaml_block_scalar = "skalar blokowy";
inline constexpr std::string_view yaml_anchors = "kotwice i odwołania";

// Colour-management configuration.
inline constexpr std::string_view ocio_no_spaces = "konfiguracja bez listy `colorspaces`";
// Stands between the count and the limit: "600 przestrzeni, a czytam do 512".
inline constexpr std::string_view ocio_too_many = " przestrzeni, a czytam do ";
inline constexpr std::string_view ocio_unknown_prefix = "konfiguracja nie zna przestrzeni `";
// Closes the backtick left open by pieces such as ocio_unknown_prefix.
inline constexpr std::string_view ocio_tick = "`";
inline constexpr std::string_view ocio_unsupported_prefix = "przekształcenie `";
inline constexpr std::string_view ocio_unsupported_middle =
    "` — ten build czyta konfigurację jako dane, więc zna wyłącznie: ";
// The six names pair with the six values of ocio::Transform::Kind, so a new kind has to be added
// in both places.
inline constexpr std::string_view ocio_known_kinds =
    "GroupTransform, FileTransform, MatrixTransform, ExponentTransform, LogTransform, ColorSpaceTransform";
inline constexpr std::string_view ocio_field_middle = "`: ";
// Takes the step limit and then the transfer limit: "droga przez konfigurację dłuższa niż 256
// kroków albo 16 przesiadek".
inline constexpr std::string_view ocio_route_prefix = "droga przez konfigurację dłuższa niż ";
inline constexpr std::string_view ocio_route_middle = " kroków albo ";
inline constexpr std::string_view ocio_route_suffix = " przesiadek";
inline constexpr std::string_view ocio_missing_prefix = "konfiguracja odsyła do pliku `";
inline constexpr std::string_view ocio_missing_suffix = "`, a projekt go nie ma — zaimportuj go jako zasób";
// Opens a backtick that ocio_backwards and ocio_not_increasing close, so neither of those can
// stand without it.
inline constexpr std::string_view ocio_lut_prefix = "plik `";
inline constexpr std::string_view ocio_backwards =
    "` to tablica trójwymiarowa użyta wstecz — odwrotności sześcianu nie ma jak policzyć";
// A level stretch gives many inputs the same output, so going back has no single answer.
inline constexpr std::string_view ocio_not_increasing = "` użyta wstecz, a nie jest rosnąca — odwrotność nie byłaby funkcją";
inline constexpr std::string_view ocio_singular = "macierz osobliwa — nie ma odwrotności";
inline constexpr std::string_view ocio_space_owner = "ColorSpace";
inline constexpr std::string_view ocio_space_no_name = "przestrzeń bez nazwy";
inline constexpr std::string_view ocio_file_owner = "FileTransform";
inline constexpr std::string_view ocio_file_no_src = "bez pola `src`";
inline constexpr std::string_view ocio_matrix_owner = "MatrixTransform";
// The file form is wider than ocio::Transform, which keeps nine matrix values and three offsets.
inline constexpr std::string_view ocio_matrix_fields = "`matrix` to szesnaście liczb, `offset` to cztery";
inline constexpr std::string_view ocio_exponent_owner = "ExponentTransform";
inline constexpr std::string_view ocio_exponent_fields = "`value` to cztery liczby";
inline constexpr std::string_view ocio_cst_owner = "ColorSpaceTransform";
inline constexpr std::string_view ocio_cst_fields = "bez `src` albo bez `dst`";
inline constexpr std::string_view ocio_bake_name = "<wypiek>";

// Still images.
inline constexpr std::string_view still_unrecognised = "to nie jest obraz w formacie, który silnik czyta";
inline constexpr std::string_view still_malformed_prefix = "uszkodzony ";
inline constexpr std::string_view still_unsupported_suffix = " — silnik tego nie czyta";
inline constexpr std::string_view still_png_palette = "paleta, której nie udało się rozwinąć";
inline constexpr std::string_view still_webp_animation = "animacja — to jest materiał ruchomy, nie obraz nieruchomy";
inline constexpr std::string_view still_tiff_colour = "próbki inne niż szarość i RGB (CMYK, YCbCr, Lab, paleta)";
inline constexpr std::string_view still_tiff_samples = "próbki inne niż 8- i 16-bitowe całkowite";
inline constexpr std::string_view still_jpeg_no_info = "nagłówki odczytane, a informacji o obrazie brak";
inline constexpr std::string_view still_sample_count = "liczba próbek w zdekodowanym obrazie";
inline constexpr std::string_view png_wanted = "RGBA8, RGBA16, GREY8 albo GREY16";

// Thumbnail atlas parameter names.
inline constexpr std::string_view atlas_side = "side";
inline constexpr std::string_view atlas_frames = "frames";
inline constexpr std::string_view atlas_blob = "atlas";

}  // namespace te_image::messages
