/*
 * Turns the bytes of an SRT, WebVTT or ASS file into a list of cues sorted by start time, and
 * writes single cues back as text. parse() checks size and encoding, then hands a line reader to
 * read_timed() for the two block formats or to read_sections() for ASS. Both pass cue text through
 * markup(), which strips the tags and gathers a look for the whole cue, and both put their cues in
 * one Collected. The first bad time ends the reading with an error carrying its line number.
 * finish() applies the limits on cue count and cue length last, and only then sorts.
 */
#include "te_text/subtitles.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <ostream>

#include "overload.hpp"
#include "te_text/messages.hpp"
#include "te_types/utf8.hpp"

namespace te_text::subtitles {

namespace {

// Unicode White_Space.
bool white(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// The white-space character ending just before `end`, as its byte length; 0 when there is none.
std::size_t white_before(std::string_view s, std::size_t end) {
  // Without this test, an end of 0 would wrap round in the subtraction below.
  if (end == 0) return 0;
  // Steps back over UTF-8 continuation bytes to the lead byte, at most four bytes in all. For
  // U+3000, stored as E3 80 80, start moves back twice and the result is 3.
  std::size_t start = end - 1;
  while (start > 0 && end - start < 4 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
  std::size_t pos = start;
  auto c = te_types::utf8::decode(s, pos);
  // The decoded character must finish exactly at end, so stray continuation bytes after a shorter
  // character are not taken for white space.
  return c && pos == end && white(*c) ? end - start : 0;
}

std::string_view trim_start(std::string_view s) {
  std::size_t pos = 0;
  while (pos < s.size()) {
    // Decoding works on a copy of the position, so pos stays in front of the first character that
    // is not white space or does not decode.
    std::size_t next = pos;
    auto c = te_types::utf8::decode(s, next);
    if (!c || !white(*c)) break;
    pos = next;
  }
  return s.substr(pos);
}

std::string_view trim(std::string_view s) {
  s = trim_start(s);
  std::size_t end = s.size();
  while (std::size_t n = white_before(s, end)) end -= n;
  return s.substr(0, end);
}

bool blank(std::string_view s) { return trim(s).empty(); }

// Only A to Z change. Bytes of multi-byte UTF-8 characters pass through untouched, so lowering
// keeps both the length and the validity of a string.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = lower(c);
  return out;
}

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  // Lowering never changes the byte length, so strings of different sizes cannot be equal.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

bool ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool digit(char c) { return c >= '0' && c <= '9'; }
// The value of a hexadecimal digit, or -1 for any other character; callers test the sign before
// using it.
int hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A decimal 64-bit signed integer with an optional sign; none on overflow or any other character.
std::optional<std::int64_t> signed_integer(std::string_view s) {
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return std::nullopt;
  std::int64_t v = 0;
  for (char c : s) {
    if (!digit(c)) return std::nullopt;
    int d = c - '0';
    // Digits of a negative number are subtracted as they come instead of negating at the end. That
    // way the lowest 64-bit value, whose positive counterpart does not fit, can still be read.
    if (__builtin_mul_overflow(v, 10, &v) || __builtin_add_overflow(v, negative ? -d : d, &v)) return std::nullopt;
  }
  return v;
}

// An unsigned number of at most 255 with an optional "+".
std::optional<unsigned> small_number(std::string_view s) {
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  unsigned v = 0;
  for (char c : s) {
    if (!digit(c)) return std::nullopt;
    v = v * 10 + static_cast<unsigned>(c - '0');
    // Testing after each digit keeps v at 2559 or less before the test, so a long run of digits
    // cannot wrap round to a small number.
    if (v > 255) return std::nullopt;
  }
  return v;
}

// The text is a view into the buffer being parsed, so a Line must not outlive those bytes. Numbers
// start at 1 and count blank lines too, as error messages refer to them.
struct Line {
  std::string_view text;
  std::size_t number = 0;
};

// Lines split at "\n", with their "\r\n" or "\n" and any further trailing "\r" removed; a
// newline at the very end opens no extra line. Read one at a time: a file of 8 MiB of line
// breaks would otherwise hold millions of entries.
class Lines {
 public:
  explicit Lines(std::string_view text) : text_(text) {}
  bool next(Line& out) {
    if (pos_ >= text_.size()) return false;
    std::size_t nl = text_.find('\n', pos_);
    std::size_t end = nl == std::string_view::npos ? text_.size() : nl;
    std::string_view line = text_.substr(pos_, end - pos_);
    while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out = {line, ++number_};
    pos_ = nl == std::string_view::npos ? text_.size() : nl + 1;
    return true;
  }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
  std::size_t number_ = 0;
};

// Cues as read, keeping no more than one past the limit: beyond it the result can only be
// TooManyCues or an error found later in the file.
struct Collected {
  std::vector<Cue> cues;
  std::size_t count = 0;
  void add(Cue cue) {
    // The count goes on rising after cues stop being stored, and finish() judges by the count, not
    // by the size of the vector.
    if (++count <= max_cues + 1) cues.push_back(std::move(cue));
  }
};

// Tells whether the first line of a WebVTT block marks it as one without a cue. The word must
// stand alone or be followed by a space, so "NOTE remark" matches and "NOTEBOOK" does not.
bool note_block(std::string_view first) {
  first = trim(first);
  for (std::string_view word : {"NOTE", "STYLE", "REGION"}) {
    if (first == word || (first.size() > word.size() && first.starts_with(word) && first[word.size()] == ' ')) {
      return true;
    }
  }
  return false;
}

// Reads the two times around the arrow. The line must contain "-->": read_timed() checks this
// first, and without it the offset arithmetic on arrow would go wrong.
std::expected<std::pair<std::int64_t, std::int64_t>, SubtitleError> timing(const Line& line, char separator) {
  std::string_view t = line.text;
  std::size_t arrow = t.find("-->");
  auto start = clock(trim(t.substr(0, arrow)), separator);
  if (!start) return std::unexpected(NotATimeRange{line.number});
  std::string_view rest = trim_start(t.substr(arrow + 3));
  // The end time runs up to the first white space. Anything after it, such as WebVTT cue settings,
  // is ignored: in "00:01.000 --> 00:02.000 align:start" only the middle word reaches clock().
  std::size_t word_end = 0;
  while (word_end < rest.size()) {
    std::size_t next = word_end;
    auto c = te_types::utf8::decode(rest, next);
    if (!c || white(*c)) break;
    word_end = next;
  }
  if (word_end == 0) return std::unexpected(NotATimeRange{line.number});
  auto stop = clock(rest.substr(0, word_end), separator);
  if (!stop) return std::unexpected(NotATimeRange{line.number});
  // Equal times are accepted; only an end strictly before the start is an error.
  if (*stop < *start) return std::unexpected(EndsBeforeStart{line.number});
  return std::pair{*start, *stop};
}

// Blocks are runs of lines that are not blank; the first line holding "-->" times the block and
// the lines after it are its text.
std::expected<void, SubtitleError> read_timed(Lines& lines, char separator, bool webvtt, Collected& out) {
  bool in_block = false, skip = false, timed = false, first_body = true;
  std::pair<std::int64_t, std::int64_t> times{};
  std::string body;
  // Closes the current block. A block without a timing line gives nothing, and one whose text is
  // blank once its tags are gone is dropped without being counted as a cue.
  auto flush = [&] {
    if (timed && !skip) {
      auto [clean, look] = markup(body);
      if (!trim(clean).empty()) out.add(Cue{std::move(clean), look, at(times.first), at(times.second)});
    }
    in_block = skip = timed = false;
  };
  Line line;
  while (lines.next(line)) {
    if (blank(line.text)) {
      if (in_block) flush();
      continue;
    }
    if (!in_block) {
      in_block = true;
      // The decision is made once, on the first line of the block, and holds until the next blank
      // line. A "-->" inside a WebVTT note is therefore never read as a time.
      skip = webvtt && note_block(line.text);
      timed = false;
      first_body = true;
      body.clear();
    }
    if (skip) continue;
    if (!timed) {
      // Lines ahead of the timing line, such as an SRT cue number or a WebVTT identifier, are
      // passed over.
      if (line.text.find("-->") == std::string_view::npos) continue;
      auto t = timing(line, separator);
      if (!t) return std::unexpected(t.error());
      times = *t;
      timed = true;
      // Once the block is timed, a later line containing "-->" is ordinary cue text.
      continue;
    }
    if (!first_body) body.push_back('\n');
    first_body = false;
    body.append(line.text);
  }
  // The last block may end with the file instead of a blank line.
  if (in_block) flush();
  return {};
}

// Position of a named column, the first one if the name occurs twice. The comparison is exact, so
// callers pass lower-case names to match what columns() produces.
std::optional<std::size_t> column_of(std::span<const std::string> columns, std::string_view name) {
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (columns[i] == name) return i;
  }
  return std::nullopt;
}

// ASS escapes: "\N" a line break, "\n" a space, "\h" a no-break space; other backslashes stay.
std::string unescaped(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    // A backslash at the very end has no partner and is copied as it is.
    if (s[i] == '\\' && i + 1 < s.size()) {
      char n = s[i + 1];
      if (n == 'N') {
        out.push_back('\n');
        ++i;
        continue;
      }
      if (n == 'n') {
        out.push_back(' ');
        ++i;
        continue;
      }
      if (n == 'h') {
        out.append("\u00A0");
        ++i;
        continue;
      }
    }
    out.push_back(s[i]);
  }
  return out;
}

// Reads an ASS file line by line, carrying the current section, the column order from the latest
// Format lines and the styles found so far. Both Style and Dialogue lines depend on what came
// before them: a style defined after a dialogue line does not affect that line.
std::expected<void, SubtitleError> read_sections(Lines& lines, Collected& out) {
  std::string section;
  bool events = false;
  std::vector<std::string> style_columns, event_columns;
  std::vector<std::pair<std::string, CueLook>> styles;
  Line raw;
  while (lines.next(raw)) {
    std::string_view line = trim(raw.text);
    if (line.empty() || line.front() == ';') continue;
    if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
      section = ascii_lower(line.substr(1, line.size() - 2));
      // Stays true once an events section has been seen, even if other sections follow, because
      // the check at the end asks only whether there was one.
      events = events || section == "events";
      continue;
    }
    // Only the first colon separates the label from its value, so the colons inside times stay in
    // the value.
    std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    std::string label = ascii_lower(trim(line.substr(0, colon)));
    std::string_view value = trim(line.substr(colon + 1));
    // Matched as a part of the name, so that both "[V4 Styles]" and "[V4+ Styles]" count.
    const bool in_styles = section.find("styles") != std::string::npos;
    if (label == "format") {
      if (in_styles) {
        style_columns = columns(value);
      } else if (section == "events") {
        event_columns = columns(value);
      }
    } else if (label == "style" && in_styles) {
      if (auto style = read_style(value, style_columns)) styles.push_back(std::move(*style));
    } else if (label == "dialogue" && section == "events") {
      // Without a preceding Format line the fields have no names, so the dialogue line is skipped.
      if (event_columns.empty()) continue;
      std::vector<std::string_view> fields;
      std::string_view rest = value;
      // Splits off one field fewer than there are columns and leaves the remainder whole, so
      // commas in the last column survive. With columns start, end, text, the value
      // "0:00:01.00,0:00:02.00,Hi, you" gives "Hi, you" as its third field.
      while (fields.size() + 1 < event_columns.size()) {
        std::size_t comma = rest.find(',');
        if (comma == std::string_view::npos) break;
        fields.push_back(rest.substr(0, comma));
        rest.remove_prefix(comma + 1);
      }
      fields.push_back(rest);
      auto field = [&](std::string_view name) -> std::optional<std::string_view> {
        auto c = column_of(event_columns, name);
        // A line with too few commas has fewer fields than columns; the missing ones count as
        // absent.
        if (!c || *c >= fields.size()) return std::nullopt;
        return fields[*c];
      };
      auto text = field("text");
      if (!text) continue;
      auto time = [&](std::string_view name) -> std::optional<std::int64_t> {
        auto f = field(name);
        return f ? clock(trim(*f), '.') : std::nullopt;
      };
      // Times are read before the text is known to be visible, so a bad time is an error even on a
      // line whose text would be dropped.
      auto start = time("start");
      if (!start) return std::unexpected(NotATimeRange{raw.number});
      auto stop = time("end");
      if (!stop) return std::unexpected(NotATimeRange{raw.number});
      if (*stop < *start) return std::unexpected(EndsBeforeStart{raw.number});
      auto style_field = field("style");
      std::string_view style_name = style_field ? trim(*style_field) : std::string_view("Default");
      CueLook style_look;
      auto found = std::find_if(styles.begin(), styles.end(),
                                [&](const auto& s) { return equal_ignoring_ascii_case(s.first, style_name); });
      // An unknown style name falls back to the style called exactly "Default". If there is none
      // either, the look stays empty and only the markup in the text decides.
      if (found == styles.end()) {
        found = std::find_if(styles.begin(), styles.end(), [](const auto& s) { return s.first == "Default"; });
      }
      if (found != styles.end()) style_look = found->second;
      // Escapes are resolved before the tags are stripped, so markup() sees real line breaks and
      // no-break spaces.
      auto [clean, look] = markup(unescaped(trim(*text)));
      if (trim(clean).empty()) continue;
      out.add(Cue{std::move(clean), merge(style_look, look), at(*start), at(*stop)});
    }
  }
  // Tested before finish() gets to look at the count, so a file without an events section gets
  // this error and not the one for having no cues.
  if (!events) return std::unexpected(NoEventsSection{});
  return {};
}

// Applies the limits to the whole file and puts the cues in order.
std::expected<Subtitles, SubtitleError> finish(Collected collected) {
  std::vector<Cue> cues = std::move(collected.cues);
  if (collected.count == 0) return std::unexpected(NoCues{});
  if (collected.count > max_cues) return std::unexpected(TooManyCues{max_cues});
  // Runs before the sort, so the reported position counts cues in the order of the file, starting
  // at 1. The length is in bytes of the text without its tags.
  for (std::size_t i = 0; i < cues.size(); ++i) {
    if (cues[i].text.size() > max_cue_bytes) {
      return std::unexpected(CueTooLong{i + 1, cues[i].text.size(), max_cue_bytes});
    }
  }
  // Every time is in milliseconds, so ticks compare directly.
  std::stable_sort(cues.begin(), cues.end(), [](const Cue& a, const Cue& b) { return a.start.ticks < b.start.ticks; });
  return Subtitles(std::move(cues));
}

std::string anchor_prefix(const CueLook& look) {
  // The anchor is stored as 0 to 8 and written as 1 to 9: a stored 6 becomes "{\an7}". The doubled
  // braces are how fmt writes literal ones.
  return look.anchor ? fmt::format("{{\\an{}}}", static_cast<unsigned>(*look.anchor) + 1) : std::string();
}

}  // namespace

// Accepts the extension with or without leading dots and in any ASCII case, so ".SRT" and "srt"
// give the same format.
std::optional<Format> format_of_extension(std::string_view extension) {
  while (!extension.empty() && extension.front() == '.') extension.remove_prefix(1);
  std::string word = ascii_lower(extension);
  if (word == "srt") return Format::Srt;
  if (word == "vtt" || word == "webvtt") return Format::WebVtt;
  if (word == "ass" || word == "ssa") return Format::Ass;
  return std::nullopt;
}

std::string SubtitleError::message() const {
  namespace m = messages;
  // The templates are formatted through fmt::runtime and so are not checked at compile time: a
  // change to their placeholders has to be matched to the arguments here by hand.
  return std::visit(
      te_text::detail::Overload{
          [](const TooLarge& e) { return fmt::format(fmt::runtime(m::subs_too_large), e.bytes, e.limit); },
          [](const TooManyCues& e) { return fmt::format(fmt::runtime(m::subs_too_many_cues), e.limit); },
          [](const CueTooLong& e) {
            return fmt::format(fmt::runtime(m::subs_cue_too_long), e.position, e.bytes, e.limit);
          },
          [](const NotUtf8&) { return std::string(m::subs_not_utf8); },
          [](const NotATimeRange& e) { return fmt::format(fmt::runtime(m::subs_not_a_time_range), e.line); },
          [](const EndsBeforeStart& e) { return fmt::format(fmt::runtime(m::subs_ends_before_start), e.line); },
          [](const NoCues&) { return std::string(m::subs_no_cues); },
          [](const NoWebVttHeader&) { return std::string(m::subs_no_webvtt_header); },
          [](const NoEventsSection&) { return std::string(m::subs_no_events_section); },
      },
      kind);
}

std::ostream& operator<<(std::ostream& out, const SubtitleError& e) { return out << e.message(); }

// Reads a time of one to three colon-separated fields with an optional fraction, as milliseconds.
// "01:02:03,450" fills parts with 3, 2, 1 and gives 450 + 3000 + 120000 + 3600000 = 3723450.
// Fields have no upper bound of 59, so "90:00" is ninety minutes.
std::optional<std::int64_t> clock(std::string_view text, char separator) {
  std::size_t split = text.find(separator);
  // When the expected separator is missing, the first comma or full stop serves instead, so an SRT
  // file with "00:00:01.500" still reads.
  if (split == std::string_view::npos) split = text.find_first_of(",.");
  std::string_view whole = split == std::string_view::npos ? text : text.substr(0, split);
  std::string_view fraction = split == std::string_view::npos ? std::string_view() : text.substr(split + 1);
  std::int64_t millis = 0;
  for (std::size_t i = 0; i < fraction.size(); ++i) {
    if (!digit(fraction[i])) return std::nullopt;
    // Digits past the third must still be digits but add nothing: ".2345" gives 234. A short
    // fraction is scaled by place, so ".5" gives 500.
    if (i < 3) millis += (fraction[i] - '0') * (i == 0 ? 100 : i == 1 ? 10 : 1);
  }
  // Seconds, minutes, hours from the right; a fourth field refuses the time.
  std::int64_t parts[3] = {0, 0, 0};
  std::size_t count = 0;
  std::size_t end = whole.size();
  for (;;) {
    if (count == 3) return std::nullopt;
    // The test for 0 covers text that begins with a colon: the next field is then empty, and
    // signed_integer() refuses it.
    std::size_t colon = end == 0 ? std::string_view::npos : whole.rfind(':', end - 1);
    std::size_t begin = colon == std::string_view::npos ? 0 : colon + 1;
    auto v = signed_integer(trim(whole.substr(begin, end - begin)));
    if (!v) return std::nullopt;
    parts[count++] = *v;
    if (colon == std::string_view::npos) break;
    end = colon;
  }
  std::int64_t total = millis, term = 0;
  const std::int64_t scale[3] = {1000, 60000, 3600000};
  for (int k = 0; k < 3; ++k) {
    // Both steps are checked, since a field may be as large as 64 bits allow; a time that does not
    // fit is refused.
    if (__builtin_mul_overflow(parts[k], scale[k], &term) || __builtin_add_overflow(total, term, &total)) {
      return std::nullopt;
    }
  }
  return total;
}

// Every cue time is built here with the same rate of 1000 ticks a second. finish() relies on that
// when it sorts by ticks alone.
RationalTime at(std::int64_t milliseconds) {
  return RationalTime{milliseconds, te_time::rational::Rational::constant(1000, 1)};
}

// Splits text into what is shown and one look for the whole cue. Bold, italic and colour count
// only while no text has come before them, whereas an anchor is taken from anywhere in the cue.
// Tags are removed wherever they stand, whether or not they are understood.
std::pair<std::string, CueLook> markup(std::string_view text) {
  std::string clean;
  clean.reserve(text.size());
  CueLook look;
  bool leading = true;
  std::size_t pos = 0;
  std::size_t next_lt = text.find('<'), next_brace = text.find('{');
  while (pos < text.size()) {
    // The next opener of each kind is remembered and searched for again only once it lies behind
    // pos. Searching for both on each turn could rescan the same text for every tag.
    if (next_lt != std::string_view::npos && next_lt < pos) next_lt = text.find('<', pos);
    if (next_brace != std::string_view::npos && next_brace < pos) next_brace = text.find('{', pos);
    // npos is the largest value, so the minimum picks whichever opener exists and is npos only
    // when neither does.
    std::size_t opener = std::min(next_lt, next_brace);
    if (opener == std::string_view::npos) {
      clean.append(text.substr(pos));
      break;
    }
    if (opener > pos) {
      clean.append(text.substr(pos, opener - pos));
      // Any text ends the leading part, even a single space.
      leading = false;
    }
    const bool html = text[opener] == '<';
    std::size_t closer = text.find(html ? '>' : '}', opener + 1);
    // An opener that is never closed is plain text, along with all that follows it.
    if (closer == std::string_view::npos) {
      clean.append(text.substr(opener));
      break;
    }
    std::string_view content = text.substr(opener + 1, closer - opener - 1);
    pos = closer + 1;
    if (html) {
      if (!leading) continue;
      content = trim(content);
      // The name ends at a full stop or a space, so a WebVTT class such as "b.loud" still reads as
      // "b". Closing tags keep their slash and match none of the names.
      std::string_view name = content.substr(0, content.find_first_of(". "));
      if (name == "b") look.bold = true;
      if (name == "i") look.italic = true;
      if (name == "font") {
        std::size_t c = content.find("color");
        if (c != std::string_view::npos) {
          std::string_view v = content.substr(c + 5);
          // Skips the equals sign and quotes: from color="#FF8000" the value left is FF8000,
          // giving red 1.0, green 128/255 and blue 0. Colour names and other lengths leave the
          // colour unset.
          std::size_t skip = v.find_first_not_of(" \"'=");
          v = skip == std::string_view::npos ? std::string_view() : v.substr(skip);
          v = trim(v.substr(0, v.find_first_of(" \"'>")));
          while (!v.empty() && v.front() == '#') v.remove_prefix(1);
          if (v.size() == 6 && std::all_of(v.begin(), v.end(), [](char ch) { return hex(ch) >= 0; })) {
            auto pair = [&](std::size_t i) { return static_cast<float>(hex(v[i]) * 16 + hex(v[i + 1])) / 255.0f; };
            look.colour = Rgba{pair(0), pair(2), pair(4), 1.0f};
          }
        }
      }
      continue;
    }
    // Override block: pieces after each backslash; the text before the first one is a comment.
    std::size_t slash = content.find('\\');
    while (slash != std::string_view::npos) {
      std::size_t next = content.find('\\', slash + 1);
      std::string_view piece =
          trim(content.substr(slash + 1, next == std::string_view::npos ? std::string_view::npos : next - slash - 1));
      // Advanced before any of the continue statements below, which would otherwise visit the same
      // piece for ever.
      slash = next;
      if (piece.empty()) continue;
      // Must come before the test for a plain "a", which would otherwise swallow it. "\an8" stores
      // 7; numbers outside 1 to 9 leave the anchor as it was.
      if (piece.starts_with("an")) {
        if (auto n = small_number(trim(piece.substr(2))); n && *n >= 1 && *n <= 9) {
          look.anchor = static_cast<std::uint8_t>(*n - 1);
        }
        continue;
      }
      if (piece.front() == 'a') {
        if (auto n = small_number(trim(piece.substr(1)))) {
          // Maps the older "\a" numbers to stored anchors, with -1 for those without a meaning:
          // "\a6" gives 7, the same place as "\an8". Other tags starting with "a", such as
          // "\alpha", fail the number test and are passed over.
          static constexpr int legacy[12] = {-1, 0, 1, 2, -1, 6, 7, 8, -1, 3, 4, 5};
          if (*n < 12 && legacy[*n] >= 0) look.anchor = static_cast<std::uint8_t>(legacy[*n]);
        }
        continue;
      }
      if (!leading) continue;
      // A letter after the "b" or "i" means another tag, such as "\bord" or "\blur". Anything but
      // a plain 0 switches the flag on, so "\b700" is bold.
      if ((piece.front() == 'b' || piece.front() == 'i') && !(piece.size() > 1 && ascii_letter(piece[1]))) {
        bool on = trim(piece.substr(1)) != "0";
        (piece.front() == 'b' ? look.bold : look.italic) = on;
      } else if (piece.starts_with("1c")) {
        if (auto c = ass_colour(piece.substr(2))) look.colour = c;
      } else if (piece.front() == 'c') {
        if (auto c = ass_colour(piece.substr(1))) look.colour = c;
      }
    }
  }
  return {std::move(clean), look};
}

// Reads an ASS colour, whose digits run alpha, blue, green, red from the highest byte to the
// lowest. Alpha is inverted, 0 being opaque, and the channels are multiplied by it. "&H800000FF"
// gives a = 1 - 128/255, about 0.498, with red also 0.498 and the rest 0.
std::optional<Rgba> ass_colour(std::string_view text) {
  text = trim(text);
  while (!text.empty() && text.front() == '&') text.remove_prefix(1);
  while (!text.empty() && (text.front() == 'H' || text.front() == 'h')) text.remove_prefix(1);
  while (!text.empty() && text.back() == '&') text.remove_suffix(1);
  // Eight digits are the most that fit in the 32 bits of v. With six or fewer the alpha byte stays
  // 0, which is opaque.
  if (text.empty() || text.size() > 8) return std::nullopt;
  // A lone "+" would lose its only character on the next line and then read as zero.
  if (text == "+" || text == "-") return std::nullopt;
  if (text.front() == '+') text.remove_prefix(1);
  std::uint32_t v = 0;
  for (char c : text) {
    int d = hex(c);
    if (d < 0) return std::nullopt;
    v = (v << 4) | static_cast<std::uint32_t>(d);
  }
  float a = 1.0f - static_cast<float>((v >> 24) & 0xFF) / 255.0f;
  auto channel = [&](int shift) { return static_cast<float>((v >> shift) & 0xFF) / 255.0f * a; };
  return Rgba{channel(0), channel(8), channel(16), a};
}

namespace {
// Every field between commas, without a limit.
std::vector<std::string_view> comma_fields(std::string_view value) {
  std::vector<std::string_view> out;
  // Gives one field more than there are commas, so empty fields keep their place and an empty
  // value yields one empty field.
  for (;;) {
    std::size_t comma = value.find(',');
    out.push_back(value.substr(0, comma));
    if (comma == std::string_view::npos) break;
    value.remove_prefix(comma + 1);
  }
  return out;
}
}  // namespace

// Names are trimmed and lowered here once, which is what lets column_of() compare them exactly.
std::vector<std::string> columns(std::string_view value) {
  std::vector<std::string> out;
  for (std::string_view field : comma_fields(value)) out.push_back(ascii_lower(trim(field)));
  return out;
}

std::optional<std::pair<std::string, CueLook>> read_style(std::string_view value,
                                                          std::span<const std::string> style_columns) {
  const std::vector<std::string_view> fields = comma_fields(value);
  auto field = [&](std::string_view name) -> std::optional<std::string_view> {
    auto c = column_of(style_columns, name);
    if (!c || *c >= fields.size()) return std::nullopt;
    return trim(fields[*c]);
  };
  auto name = field("name");
  // A style without a name could not be referred to, so the whole line is ignored.
  if (!name) return std::nullopt;
  CueLook look;
  auto flag = [&](std::string_view column) {
    auto f = field(column);
    if (!f) return false;
    auto v = signed_integer(*f);
    // Any non-zero number within 32 bits means on, including the -1 that ASS files commonly use;
    // text that is no number means off.
    return v && *v >= INT32_MIN && *v <= INT32_MAX && *v != 0;
  };
  look.bold = flag("bold");
  look.italic = flag("italic");
  if (auto f = field("primarycolour")) look.colour = ass_colour(*f);
  if (auto f = field("alignment")) {
    if (auto n = small_number(*f); n && *n >= 1 && *n <= 9) look.anchor = static_cast<std::uint8_t>(*n - 1);
  }
  // The name keeps its case, because the fallback in read_sections() looks for "Default" exactly.
  return std::pair{std::string(*name), look};
}

// Joins a style with the markup of one line. Colour and anchor come from the markup when it sets
// them and from the style otherwise; a flag is on when either has it on.
CueLook merge(const CueLook& style, const CueLook& markup_look) {
  CueLook out;
  out.bold = markup_look.bold || style.bold;
  out.italic = markup_look.italic || style.italic;
  out.colour = markup_look.colour ? markup_look.colour : style.colour;
  out.anchor = markup_look.anchor ? markup_look.anchor : style.anchor;
  return out;
}

std::expected<Subtitles, SubtitleError> parse(std::string_view bytes, Format format) {
  // The size is checked before anything is scanned, and includes a byte order mark if there is
  // one.
  if (bytes.size() > max_file_bytes) return std::unexpected(TooLarge{bytes.size(), max_file_bytes});
  // Dropped before the WebVTT header is compared, since the header must stand at the very start of
  // the text.
  if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
  if (!te_types::utf8::valid(bytes)) return std::unexpected(NotUtf8{});
  Lines lines(bytes);
  Collected cues;
  std::expected<void, SubtitleError> read;
  switch (format) {
    case Format::Srt: read = read_timed(lines, ',', false, cues); break;
    case Format::WebVtt: {
      Line first;
      std::string_view header = lines.next(first) ? first.text : std::string_view();
      // "WEBVTT" may be followed by a space or tab and more text, but not directly by other
      // characters, so "WEBVTT2" is refused.
      if (!(header == "WEBVTT" ||
            (header.size() > 6 && header.starts_with("WEBVTT") && (header[6] == ' ' || header[6] == '\t')))) {
        return std::unexpected(NoWebVttHeader{});
      }
      // The header line itself opens a block without a timing line, which reads as nothing.
      Lines all(bytes);
      read = read_timed(all, '.', true, cues);
      break;
    }
    case Format::Ass: read = read_sections(lines, cues); break;
  }
  if (!read) return std::unexpected(read.error());
  return finish(std::move(cues));
}

std::expected<Subtitles, SubtitleError> parse(std::span<const std::uint8_t> bytes, Format format) {
  return parse(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), format);
}

// Writes italic outside bold and closes them in the opposite order, so the tags nest properly.
// Colour is not written.
std::string decorated(const Cue& cue) {
  std::string out = anchor_prefix(cue.look);
  if (cue.look.italic) out += "<i>";
  if (cue.look.bold) out += "<b>";
  out += cue.text;
  if (cue.look.bold) out += "</b>";
  if (cue.look.italic) out += "</i>";
  return out;
}

// The ASS form carries the anchor and the text, without tags for bold and italic. Line breaks
// become "\N", because a dialogue entry must stay on one line.
std::string Cue::body(Format format) const {
  if (format != Format::Ass) return decorated(*this);
  std::string out = anchor_prefix(look);
  for (char c : text) {
    if (c == '\n') {
      out += "\\N";
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// Indices of all cues showing at the given time, in start order; cues may overlap, so there can be
// several. The end is exclusive: a cue from 1000 to 2000 ms is active at 1000 but not at 2000, and
// one with equal times never is. Times that cannot be ordered count as not active.
std::vector<std::size_t> Subtitles::active(const RationalTime& time) const {
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < cues_.size(); ++i) {
    const Cue& c = cues_[i];
    if ((c.start <=> time) != std::partial_ordering::greater && (c.start <=> time) != std::partial_ordering::unordered &&
        (time <=> c.end) == std::partial_ordering::less) {
      out.push_back(i);
    }
  }
  return out;
}

}  // namespace te_text::subtitles
