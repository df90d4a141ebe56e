#pragma once
// Subtitle files (SubRip, WebVTT, ASS/SSA) read into timed cues, with their inline markup, ASS
// styles and colours.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <iosfwd>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "te_image/generator.hpp"
#include "te_time/time.hpp"

namespace te_text::subtitles {

using te_image::generator::Rgba;
using te_time::time::RationalTime;

inline constexpr std::size_t max_file_bytes = 8388608;
inline constexpr std::size_t max_cues = 100000;
inline constexpr std::size_t max_cue_bytes = 8192;

enum class Format : std::uint8_t { Srt = 0, WebVtt = 1, Ass = 2 };

// Leading dots removed, ASCII case folded: "srt", "vtt"/"webvtt", "ass"/"ssa".
std::optional<Format> format_of_extension(std::string_view extension);

// One look for a whole cue. The anchor numbers a keypad minus one: 0 bottom left .. 8 top right.
struct CueLook {
  std::optional<Rgba> colour;
  bool bold = false;
  bool italic = false;
  std::optional<std::uint8_t> anchor;
  bool operator==(const CueLook&) const = default;
};

struct Cue {
  std::string text;  // tags removed, lines joined with "\n"
  CueLook look;
  RationalTime start;  // milliseconds (rate 1000/1)
  RationalTime end;    // never before start

  // Stream text for an output stream of that format.
  std::string body(Format format) const;
};

struct TooLarge {
  std::size_t bytes = 0;
  std::size_t limit = 0;
  bool operator==(const TooLarge&) const = default;
};
struct TooManyCues {
  std::size_t limit = 0;
  bool operator==(const TooManyCues&) const = default;
};
struct CueTooLong {
  std::size_t position = 0;  // 1-based, reading order
  std::size_t bytes = 0;
  std::size_t limit = 0;
  bool operator==(const CueTooLong&) const = default;
};
struct NotUtf8 {
  bool operator==(const NotUtf8&) const = default;
};
struct NotATimeRange {
  std::size_t line = 0;
  bool operator==(const NotATimeRange&) const = default;
};
struct EndsBeforeStart {
  std::size_t line = 0;
  bool operator==(const EndsBeforeStart&) const = default;
};
struct NoCues {
  bool operator==(const NoCues&) const = default;
};
struct NoWebVttHeader {
  bool operator==(const NoWebVttHeader&) const = default;
};
struct NoEventsSection {
  bool operator==(const NoEventsSection&) const = default;
};

using SubtitleErrorKind = std::variant<TooLarge, TooManyCues, CueTooLong, NotUtf8, NotATimeRange, EndsBeforeStart,
                                       NoCues, NoWebVttHeader, NoEventsSection>;

struct SubtitleError {
  SubtitleErrorKind kind;

  template <class T>
    requires std::is_constructible_v<SubtitleErrorKind, T>
  SubtitleError(T v) : kind(std::move(v)) {}

  std::string message() const;
  bool operator==(const SubtitleError&) const = default;
  template <class T>
  bool is() const { return std::holds_alternative<T>(kind); }
  template <class T>
  const T& as() const { return std::get<T>(kind); }
};
std::ostream& operator<<(std::ostream& out, const SubtitleError& e);

class Subtitles {
 public:
  explicit Subtitles(std::vector<Cue> cues) : cues_(std::move(cues)) {}
  const std::vector<Cue>& cues() const noexcept { return cues_; }
  // Positions of the cues showing at `time` (start <= time < end), ascending.
  std::vector<std::size_t> active(const RationalTime& time) const;

 private:
  std::vector<Cue> cues_;  // sorted by start, equal starts in reading order
};

std::expected<Subtitles, SubtitleError> parse(std::span<const std::uint8_t> bytes, Format format);
std::expected<Subtitles, SubtitleError> parse(std::string_view bytes, Format format);

// Tagged stream text: "{\anN}", "<i>", "<b>", the text, "</b>", "</i>".
std::string decorated(const Cue& cue);

// Steps of the reader, public for their tests and the tools.
// One timestamp in milliseconds; none when refused (overflow included).
std::optional<std::int64_t> clock(std::string_view text, char separator);
RationalTime at(std::int64_t milliseconds);
// The clean text of a cue and its one look; never fails.
std::pair<std::string, CueLook> markup(std::string_view text);
// &HAABBGGRR& with alpha as transparency; colour channels multiplied by opacity.
std::optional<Rgba> ass_colour(std::string_view text);
// An ASS style line's name and look, read through the current style columns.
std::optional<std::pair<std::string, CueLook>> read_style(std::string_view value,
                                                          std::span<const std::string> columns);
// The column names of an ASS format line: split at ",", trimmed, ASCII-lowercased.
std::vector<std::string> columns(std::string_view value);
// A dialogue's look: flags or'ed, the markup's colour and anchor over the style's.
CueLook merge(const CueLook& style, const CueLook& markup);

}  // namespace te_text::subtitles
