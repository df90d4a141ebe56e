/*
 * Holds the Polish wording as compile-time constants with static storage, so a view of one can be
 * kept in an error without owning the text. Messages with inserted values are cut into numbered
 * pieces, and the spaces, quotes and punctuation around a value belong to the pieces. Other
 * constants are phrases that complete such a message, so their grammatical case has to fit the
 * sentence they land in. Changing a space or a word ending here changes the finished sentence.
 */
#pragma once
// Every Polish text of the media library, byte for byte, in one place.
#include <string_view>

namespace te_media::messages {

// Error messages, as pieces joined with the inserted values.
inline constexpr std::string_view library_version_1 = "zlinkowana lib";
// The sentence names the linked version first and the one built against second, the reverse of the
// field order in LibraryVersion. With expected 60 and found 61 it has to read "ma wersję główną
// 61, a program zbudowano przeciwko 60".
inline constexpr std::string_view library_version_2 = " ma wersję główną ";
inline constexpr std::string_view library_version_3 = ", a program zbudowano przeciwko ";
inline constexpr std::string_view library_version_4 =
    " — układ struktur jest inny, więc odczyt pola trafiałby w środek innego";
inline constexpr std::string_view io = "odczyt materiału nie powiódł się: ";
inline constexpr std::string_view callback_aborted =
    "uchwyt do materiału spanikował w callbacku — to błąd po naszej stronie, nie uszkodzony plik";
// Opens a bracket that no constant here closes, so the code that joins the pieces has to add the
// closing one after the number.
inline constexpr std::string_view ffmpeg_code = " (FFmpeg ";
// The preposition at the end takes the accusative, so whatever follows must be in that case: "brak
// pamięci na klatkę", not "klatka".
inline constexpr std::string_view out_of_memory = "brak pamięci na ";
inline constexpr std::string_view no_readable_stream =
    "kontener otworzył się i nie ma w nim ani jednej ścieżki, którą silnik umiałby czytać";
// Starts with a space because the operation comes first, as the subject in the nominative:
// "policzenie tożsamości źródła wymaga przewijania".
inline constexpr std::string_view needs_seeking = " wymaga przewijania, a uchwyt jest sekwencyjny";
inline constexpr std::string_view time = "znacznik czasu z kontenera nie jest czasem silnika: ";
// The opening backquote ends this piece and the closing one starts the next, so the inserted name
// must come without quotes of its own.
inline constexpr std::string_view no_decoder_1 = "ten FFmpeg nie ma dekodera `";
inline constexpr std::string_view no_decoder_2 =
    "` — powodem bywa licencja tak samo często jak brak implementacji";
inline constexpr std::string_view pixel_layout_1 = "dekoder oddał układ pikseli `";
inline constexpr std::string_view pixel_layout_2 = "`, dla którego silnik nie ma formatu klatki";
inline constexpr std::string_view sample_format_1 = "dekoder oddał próbki w postaci `";
inline constexpr std::string_view sample_format_2 = "`, której silnik nie czyta";
inline constexpr std::string_view image = "nie da się zbudować klatki z wyjścia dekodera: ";
// Has no second piece: the encoder's description ends the message, and the trailing space
// separates the two.
inline constexpr std::string_view no_encoder = "ta maszyna nie ma enkodera ";
inline constexpr std::string_view no_quality_1 = "enkoder `";
inline constexpr std::string_view no_quality_2 = "` nie umie sterowania jakością, o które poproszono";
inline constexpr std::string_view unrecognised_1 = "enkoder `";
inline constexpr std::string_view unrecognised_2 = "` nie rozpoznał ";
// The wording "z ustawionych opcji" stays correct after any number, so the count needs no Polish
// plural forms. The rest gives the reason this is an error: the file would come out with default
// settings and still look right.
inline constexpr std::string_view unrecognised_3 =
    " z ustawionych opcji — plik wyszedłby z domyślnymi i wyglądałby poprawnie";
inline constexpr std::string_view layout_mismatch_1 = "klatka w układzie ";
// Only the encoder's layout stands in backquotes; the frame's layout is inserted bare between the
// first piece and this one.
inline constexpr std::string_view layout_mismatch_2 = ", a enkoder jest otwarty na `";
inline constexpr std::string_view layout_mismatch_3 =
    "` — pakowanie do dostawy jest węzłem (`te_image::pack`), nie ukrytą konwersją";
inline constexpr std::string_view size_mismatch_1 = "klatka ";
// This is the multiplication sign, not the letter x, and takes two bytes in UTF-8. A frame of 1920
// by 1080 reads "klatka 1920×1080 nie jest rozmiarem dostawy".
inline constexpr std::string_view size_mismatch_2 = "×";
inline constexpr std::string_view size_mismatch_3 =
    " nie jest rozmiarem dostawy — zmiana rozmiaru to conform, czyli węzeł grafu";
inline constexpr std::string_view unwritable_1 = "dostawa żąda `";
inline constexpr std::string_view unwritable_2 = "`, czego ta granica nie umie zapisać do pliku";
inline constexpr std::string_view no_muxer = "ten FFmpeg nie umie zapisać kontenera ";
inline constexpr std::string_view timestamp_backwards_1 = "znacznik ";
// The offending timestamp comes before this piece and the previous one after it: 90 following 100
// reads "znacznik 90 po 100".
inline constexpr std::string_view timestamp_backwards_2 = " po ";
inline constexpr std::string_view timestamp_backwards_3 =
    " — strumień cofnął się, a mukser zapisałby to bez słowa";
inline constexpr std::string_view no_parts = "źródło bez ani jednej części (R10)";
inline constexpr std::string_view part_mismatch_1 = "część ";
// The colon expects a short noun phrase as the reason, such as part_codec, and the third piece
// then closes the sentence: "nie pasuje do pierwszej: kodek — to nie jest jedno nagranie".
inline constexpr std::string_view part_mismatch_2 = " nie pasuje do pierwszej: ";
inline constexpr std::string_view part_mismatch_3 = " — to nie jest jedno nagranie";
inline constexpr std::string_view no_such_frame_1 = "nie ma klatki ";
// The requested frame goes before this piece and the index's count after it, which ends the
// message.
inline constexpr std::string_view no_such_frame_2 = " — indeks naliczył ich ";
inline constexpr std::string_view index_overshoot_1 = "indeks obiecał klatkę na ";
inline constexpr std::string_view index_overshoot_2 =
    ", a dekoder skończył się przed nią — plik jest niezgodny sam ze sobą";

// FFmpeg error text when av_strerror knows no description.
inline constexpr std::string_view unknown_ffmpeg_error = "nieznany błąd FFmpega (";

// What ran out of memory.
inline constexpr std::string_view oom_io_context = "kontekst wejścia/wyjścia FFmpega";
// Entries of this group are accusative, to follow out_of_memory. Only feminine nouns show it here,
// as in "klatkę", "ścieżkę" and "płaszczyznę"; the masculine ones look the same as the nominative.
inline constexpr std::string_view oom_format_context = "kontekst formatu FFmpega";
inline constexpr std::string_view oom_packet = "pakiet";
inline constexpr std::string_view oom_frame = "klatkę";
inline constexpr std::string_view oom_decoder_context = "kontekst dekodera";
// Reads "the encoder that existed a moment ago": it words the case where an encoder found earlier
// is gone when it is needed.
inline constexpr std::string_view oom_vanished_encoder = "enkoder, który przed chwilą istniał";
inline constexpr std::string_view oom_encoder_context = "kontekst enkodera";
inline constexpr std::string_view oom_stream = "ścieżkę w kontenerze";
inline constexpr std::string_view oom_text_stream = "ścieżkę napisów w kontenerze";
inline constexpr std::string_view oom_chapter = "rozdział";
inline constexpr std::string_view oom_frame_plane = "płaszczyznę klatki dla enkodera";
inline constexpr std::string_view oom_sample_plane = "płaszczyznę próbek dla enkodera";

// Operations that need a seekable stream.
inline constexpr std::string_view seeking_index = "zbudowanie indeksu mediów";
// Has the same text as step_seek_keyframe but another role: this one names an operation that needs
// a seekable stream, the other a step at which FFmpeg failed. Rewording one leaves the other as it
// was.
inline constexpr std::string_view seeking_keyframe = "przewinięcie do klatki kluczowej";
inline constexpr std::string_view seeking_identity = "policzenie tożsamości źródła";

// FFmpeg steps.
inline constexpr std::string_view step_open_container = "otwarcie kontenera";
// Steps are noun phrases in the nominative that name the action, so a new one should be "odczyt
// pakietu" in form and not a verb or a full sentence.
inline constexpr std::string_view step_find_streams = "rozpoznanie ścieżek kontenera";
inline constexpr std::string_view step_rewind = "przewinięcie kontenera na początek";
inline constexpr std::string_view step_read_packet = "odczyt pakietu";
inline constexpr std::string_view step_codec_parameters = "przeniesienie parametrów kodeka";
inline constexpr std::string_view step_open_decoder = "otwarcie dekodera";
inline constexpr std::string_view step_send_packet = "podanie pakietu dekoderowi";
inline constexpr std::string_view step_receive_frame = "odebranie klatki z dekodera";
inline constexpr std::string_view step_seek_keyframe = "przewinięcie do klatki kluczowej";
inline constexpr std::string_view step_encoder_option = "ustawienie opcji enkodera";
inline constexpr std::string_view step_open_encoder = "otwarcie enkodera";
inline constexpr std::string_view step_muxer_option = "ustawienie opcji muksera";
inline constexpr std::string_view step_prepare_output = "przygotowanie kontenera do zapisu";
inline constexpr std::string_view step_stream_parameters = "przeniesienie parametrów kodeka do ścieżki";
inline constexpr std::string_view step_metadata = "zapis metadanych kontenera";
inline constexpr std::string_view step_chapter_title = "zapis tytułu rozdziału";
inline constexpr std::string_view step_write_header = "zapis nagłówka kontenera";
inline constexpr std::string_view step_frame_buffer = "przydzielenie bufora klatki dla enkodera";
inline constexpr std::string_view step_frame_writable = "przygotowanie klatki do zapisu";
// Encoding runs opposite to decoding: frames or samples go in and packets come out, whereas
// step_send_packet and step_receive_frame name the decoder's side.
inline constexpr std::string_view step_send_frame = "podanie klatki enkoderowi";
inline constexpr std::string_view step_copy_layout = "skopiowanie układu kanałów";
inline constexpr std::string_view step_sample_buffer = "przydzielenie bufora próbek dla enkodera";
inline constexpr std::string_view step_send_samples = "podanie próbek enkoderowi";
inline constexpr std::string_view step_receive_packet = "odebranie pakietu z enkodera";
inline constexpr std::string_view step_write_packet = "zapis pakietu do kontenera";
inline constexpr std::string_view step_text_packet_space = "miejsce na pakiet napisów";
inline constexpr std::string_view step_write_text_packet = "zapis pakietu napisów do kontenera";
inline constexpr std::string_view step_close_encoder = "zamknięcie strumienia enkodera";
inline constexpr std::string_view step_write_trailer = "zapis zakończenia kontenera";

// Reasons of a part or index that does not belong.
inline constexpr std::string_view index_other_stream = "indeks jest dla innej ścieżki dźwiękowej";
// These reasons are nominative phrases without a capital or a full stop, because they are placed
// inside a longer sentence.
inline constexpr std::string_view index_other_time_base = "inna podziałka czasu niż w zindeksowanym pliku";
inline constexpr std::string_view index_empty = "pusty indeks";
inline constexpr std::string_view part_video_presence = "obecność ścieżki obrazu";
inline constexpr std::string_view part_size = "rozmiar obrazu";
inline constexpr std::string_view part_pixel_layout = "układ pikseli";
inline constexpr std::string_view part_codec = "kodek";
inline constexpr std::string_view part_frame_rate = "liczba klatek na sekundę";
inline constexpr std::string_view part_field_order = "kolejność pól";
inline constexpr std::string_view part_sample_aspect = "proporcja piksela";
inline constexpr std::string_view part_audio_presence = "obecność ścieżki dźwięku";
inline constexpr std::string_view part_sample_rate = "częstotliwość próbkowania";
inline constexpr std::string_view part_channels = "liczba kanałów";

// Decoder output that cannot be read.
inline constexpr std::string_view unknown_codec = "nieznany";
inline constexpr std::string_view missing_sample_plane = "brak płaszczyzny ";
// Unlike missing_sample_plane, which opens its text, this piece begins with a space and needs a
// description in front of it.
inline constexpr std::string_view missing_picture_plane = " bez płaszczyzny ";
inline constexpr std::string_view still_cut_short = "obraz kończy się przed swoim końcem";
// Continues a text already begun: the dash needs words before it, and "go" in the second piece
// refers back to a masculine noun there.
inline constexpr std::string_view encoder_refuses_1 = " — enkoder `";
inline constexpr std::string_view encoder_refuses_2 = "` go nie przyjmuje";

// What an output cannot carry.
inline constexpr std::string_view colour_tag = "znacznik koloru: ";
inline constexpr std::string_view block_channels_1 = "blok o ";
// The block's channel count precedes this piece and the track's follows it: "blok o 6 kanałach,
// gdy ścieżka ma ich 2".
inline constexpr std::string_view block_channels_2 = " kanałach, gdy ścieżka ma ich ";
// A zero byte ends a C string, so text containing one would be cut short when handed over as such.
// The metadata and chapter title entries below word the same problem.
inline constexpr std::string_view language_nul = "język napisów z bajtem zerowym";
inline constexpr std::string_view metadata_nul_1 = "metadana `";
inline constexpr std::string_view metadata_nul_2 = "` z bajtem zerowym";
inline constexpr std::string_view chapter_order_1 = "rozdział `";
// Words a chapter whose end lies before its start; the chapter's title goes between the two
// backquotes.
inline constexpr std::string_view chapter_order_2 = "` kończy się przed początkiem";
inline constexpr std::string_view chapter_title_nul = "tytuł rozdziału z bajtem zerowym";

// Stream error texts.
inline constexpr std::string_view os_error = "błąd systemu ";

} // namespace te_media::messages
