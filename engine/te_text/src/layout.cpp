/*
 * Turns a text specification into glyphs positioned on a target of a given pixel size. The text is
 * cleaned and split into paragraphs at line breaks; each is cut into runs of one direction, script
 * and face, shaped by HarfBuzz and given running width sums. Wrapping works from those sums, and
 * placement then walks each line's runs in visual order. Byte offsets into the one cleaned string
 * link all stages, so it must not change once analysis starts. The layout holds the catalogue's
 * lock throughout, and the checks before it and the descriptions after it take that lock
 * themselves.
 */
#include "te_text/layout.hpp"

#include <unicode/ubidi.h>
#include <unicode/ubrk.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "state.hpp"
#include "te_time/numeric.hpp"
#include "te_types/utf8.hpp"

namespace te_text::layout {

using fonts::detail::LoadedFace;
using fonts::detail::State;
using te_time::numeric::clamp_crossing;
using te_time::numeric::saturating_cast;

// Words must match exactly, in lower case; an unknown one gives nullopt, so the caller decides
// what to do about it.
std::optional<Align> align_from_word(std::string_view word) noexcept {
  if (word == "left") return Align::Left;
  if (word == "centre") return Align::Centre;
  if (word == "right") return Align::Right;
  if (word == "start") return Align::Start;
  if (word == "end") return Align::End;
  if (word == "justify") return Align::Justify;
  return std::nullopt;
}

std::optional<Direction> direction_from_word(std::string_view word) noexcept {
  if (word == "auto") return Direction::Auto;
  if (word == "ltr") return Direction::Ltr;
  if (word == "rtl") return Direction::Rtl;
  return std::nullopt;
}

// Scales the lengths that are fractions of the target. Line height and letter spacing are
// multiples of the font size and follow it without being scaled, while position and anchor keep
// the block where it was.
TextSpec TextSpec::scaled(double factor) const {
  TextSpec out = *this;
  out.size = size * factor;
  out.width = width * factor;
  out.style.shadow_offset = {style.shadow_offset[0] * factor, style.shadow_offset[1] * factor};
  out.style.outline_width = style.outline_width * factor;
  out.style.shadow_blur = style.shadow_blur * factor;
  out.style.background_padding = style.background_padding * factor;
  out.style.background_radius = style.background_radius * factor;
  return out;
}

namespace {

// Invisible characters with a strong direction. Each takes three bytes in UTF-8, and place relies
// on that length to recognise the mark at the start of the text.
constexpr std::string_view lrm = "\u200E";
constexpr std::string_view rlm = "\u200F";
constexpr std::string_view replacement = "\uFFFD";

// Invalid sequences become U+FFFD, one per byte, so nothing later reads past a broken sequence.
// A tab becomes a space: fonts have no glyph for it and would draw a missing-glyph box.
std::string sanitised(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t start = pos;
    if (text[start] == '\t') {
      out.push_back(' ');
      ++pos;
    } else if (te_types::utf8::decode(text, pos)) {
      out.append(text.substr(start, pos - start));
    } else {
      out.append(replacement);
      // Goes on one byte after the bad one, wherever decode left pos. The bytes E2 82 41 thus
      // become two replacement characters and an A, and the letter isn't swallowed by the broken
      // sequence.
      pos = start + 1;
    }
  }
  return out;
}

// Length of the line break starting at i (CR LF, LF CR, LF, CR), 0 when there is none.
std::size_t break_at(std::string_view t, std::size_t i) {
  // Two different break characters in a row count as one break, two equal ones as two. CR LF gives
  // 2, while LF LF gives 1 each time and so keeps the blank line. The index must be inside the
  // text.
  if (t[i] != '\r' && t[i] != '\n') return 0;
  if (i + 1 < t.size() && (t[i + 1] == '\r' || t[i + 1] == '\n') && t[i + 1] != t[i]) return 2;
  return 1;
}

// Paragraph direction comes from the first strong character, so the mark has to lead every
// paragraph, not just the text: "a\nb" becomes mark, a, break, mark, b. Empty text still receives
// one mark and so is laid out as one line.
std::string with_marks(std::string_view text, std::string_view mark) {
  std::string out(mark);
  for (std::size_t i = 0; i < text.size();) {
    if (std::size_t n = break_at(text, i); n > 0) {
      out.append(text.substr(i, n));
      out.append(mark);
      i += n;
    } else {
      out.push_back(text[i++]);
    }
  }
  return out;
}

double finite_or(double v, double fallback) { return std::isfinite(v) ? v : fallback; }

// Measures are in 64ths of a pixel, so an advance of 96 is 1.5 pixels. Several glyphs can share a
// cluster, and one glyph can stand for several characters.
struct Glyph {
  std::uint32_t gid = 0;
  std::uint32_t cluster = 0;      // absolute byte offset of its source text
  std::uint32_t cluster_end = 0;  // where that source text ends
  std::int64_t advance = 0;       // 26.6 pixels
  std::int64_t x_offset = 0;
  std::int64_t y_offset = 0;  // upward
};

// An odd level means right to left. The glyphs already stand in drawing order, so placement has to
// reorder only whole runs.
struct Run {
  std::size_t begin = 0, end = 0;  // bytes
  std::uint8_t level = 0;
  hb_script_t script = HB_SCRIPT_COMMON;
  fonts::detail::FaceKey face = 0;
  std::vector<Glyph> glyphs;  // visual order within the run
};

struct Line {
  std::size_t para = 0;
  std::size_t begin = 0, end = 0;  // drawn bytes: trailing white space at a soft break excluded
  // True when the line was wrapped to fit, false when it ends at a forced break or at the
  // paragraph's end. Justification depends on it.
  bool soft = false;
  std::int64_t width = 0;  // 26.6
};

struct Paragraph {
  std::size_t begin = 0, end = 0;
  bool rtl = false;
  std::vector<Run> runs;
  std::vector<std::int64_t> prefix;  // advance of the bytes before each offset, 26.6
  // The text between two break opportunities, including the white space after a word. It is hard
  // when the text demands a break after it.
  struct Segment {
    std::size_t begin, end;
    bool hard;
  };
  std::vector<Segment> segments;
  std::vector<std::size_t> cp_starts;  // absolute byte offsets of code points, then the end

  // Takes absolute offsets from begin to end. With advances of 640 and 700 for "ab", prefix is {0,
  // 640, 1340} and the second letter measures 1340 - 640 = 700.
  std::int64_t width(std::size_t a, std::size_t b) const { return prefix[b - begin] - prefix[a - begin]; }
};

// Picks out characters that act on the one before them, such as accents, joiners, variation
// selectors and skin tones. They should share its face, because a change of face starts a new run
// and HarfBuzz can't combine glyphs across runs.
bool joins_previous(char32_t c) {
  auto type = u_charType(static_cast<UChar32>(c));
  return type == U_NON_SPACING_MARK || type == U_ENCLOSING_MARK || type == U_COMBINING_SPACING_MARK ||
         type == U_FORMAT_CHAR || type == U_CONTROL_CHAR ||
         u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_VARIATION_SELECTOR) ||
         u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_DEFAULT_IGNORABLE_CODE_POINT) ||
         u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_EMOJI_MODIFIER);
}

bool white(char32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)); }

// Borrows the state, the text and the specification, so all three must outlive it, and the
// catalogue's lock must be held while it is used.
struct Layouter {
  State& state;
  const std::string& text;
  const TextSpec& spec;
  fonts::detail::FaceKey primary;
  float font_size;
  int scale;  // HarfBuzz scale: 26.6 pixels per em
  std::int64_t letter_spacing = 0;
  // Remembers misses as well as hits, so a character that no font has doesn't cause a search of
  // all families each time it occurs.
  std::unordered_map<char32_t, std::optional<fonts::detail::FaceKey>> fallbacks;

  // The primary face wins wherever it has the character. It also takes characters that no face
  // covers, which then show as its missing glyph.
  fonts::detail::FaceKey face_for(char32_t c) {
    if (state.covers(primary, c)) return primary;
    auto it = fallbacks.find(c);
    if (it == fallbacks.end()) {
      it = fallbacks.emplace(c, state.fallback(c, spec.font.weight, spec.font.italic())).first;
    }
    return it->second.value_or(primary);
  }

  hb_font_t* font(fonts::detail::FaceKey key) {
    LoadedFace* face = state.load(key);
    if (!face) face = state.load(primary);
    if (!face) return nullptr;
    // Loaded faces are shared by all layouts of the catalogue, and an earlier one may have left
    // another size behind. The scale is therefore set on each use.
    hb_font_set_scale(face->hb_font, scale, scale);
    return face->hb_font;
  }

  // If no font can be loaded, the run keeps no glyphs and counts as zero width.
  void shape_run(Paragraph& p, Run& run) {
    hb_font_t* hb = font(run.face);
    if (!hb) return;
    hb_buffer_t* buf = hb_buffer_create();
    // HarfBuzz receives the whole paragraph but shapes only the run. The surrounding text lets
    // letters at the run's edges take their joined forms, as Arabic needs. Clusters come back
    // counted from the paragraph's start, so p.begin is added below.
    hb_buffer_add_utf8(buf, text.data() + p.begin, static_cast<int>(p.end - p.begin),
                       static_cast<unsigned>(run.begin - p.begin), static_cast<int>(run.end - run.begin));
    hb_buffer_set_direction(buf, (run.level & 1) ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
    hb_buffer_set_script(buf, run.script);
    // A value of 0 over the whole buffer turns kerning off. With kerning on, no feature is passed
    // and the shaper's defaults apply.
    hb_feature_t no_kern{HB_TAG('k', 'e', 'r', 'n'), 0, HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END};
    hb_shape(hb, buf, spec.kerning ? nullptr : &no_kern, spec.kerning ? 0 : 1);
    unsigned n = 0;
    hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buf, &n);
    hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buf, &n);
    std::vector<std::uint32_t> clusters;
    clusters.reserve(n);
    for (unsigned i = 0; i < n; ++i) clusters.push_back(info[i].cluster + static_cast<std::uint32_t>(p.begin));
    // Right-to-left runs list their clusters in falling order, so the next glyph doesn't tell
    // where a cluster's text ends. The sorted copy does: with clusters 4, 2, 0 in a run ending at
    // 6, cluster 2 ends at 4 and cluster 4 at 6.
    std::vector<std::uint32_t> sorted = clusters;
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    run.glyphs.resize(n);
    for (unsigned i = 0; i < n; ++i) {
      Glyph& g = run.glyphs[i];
      g.gid = info[i].codepoint;
      g.cluster = clusters[i];
      auto next = std::upper_bound(sorted.begin(), sorted.end(), g.cluster);
      g.cluster_end = next == sorted.end() ? static_cast<std::uint32_t>(run.end) : *next;
      g.advance = pos[i].x_advance;
      g.x_offset = pos[i].x_offset;
      g.y_offset = pos[i].y_offset;
      // Letter spacing once per cluster, after its last glyph in visual order.
      if (letter_spacing != 0 && (i + 1 == n || clusters[i + 1] != clusters[i])) g.advance += letter_spacing;
    }
    hb_buffer_destroy(buf);
  }

  // Takes the bytes of one paragraph without its line break. The order of steps matters: levels,
  // scripts and faces decide the runs, shaping the runs gives the advances, and the advances give
  // the width sums that wrap needs.
  Paragraph analyse(std::size_t begin, std::size_t end) {
    Paragraph p;
    p.begin = begin;
    p.end = end;
    std::string_view t(text.data() + begin, end - begin);
    std::vector<char32_t> cps;
    std::vector<UChar> u16;
    std::vector<std::uint32_t> u16_cp;  // code point of each UTF-16 unit
    for (std::size_t pos = 0; pos < t.size();) {
      p.cp_starts.push_back(begin + pos);
      char32_t c = te_types::utf8::decode(t, pos).value_or(U'\uFFFD');
      cps.push_back(c);
      // ICU's bidi code works on UTF-16, where characters from U+10000 up take two units. U+1F600
      // leaves 0xF600 after the subtraction and becomes D83D DE00. Both units point back to the
      // same code point.
      if (c >= 0x10000) {
        u16.push_back(static_cast<UChar>(0xD800 + ((c - 0x10000) >> 10)));
        u16.push_back(static_cast<UChar>(0xDC00 + ((c - 0x10000) & 0x3FF)));
        u16_cp.push_back(static_cast<std::uint32_t>(cps.size() - 1));
        u16_cp.push_back(static_cast<std::uint32_t>(cps.size() - 1));
      } else {
        u16.push_back(static_cast<UChar>(c));
        u16_cp.push_back(static_cast<std::uint32_t>(cps.size() - 1));
      }
    }
    // The extra entry lets a run that reaches the last code point read its end from the same
    // table.
    p.cp_starts.push_back(end);
    std::size_t n = cps.size();

    // Bidi levels: the paragraph level comes from the first strong character.
    std::vector<std::uint8_t> levels(n, 0);
    UErrorCode status = U_ZERO_ERROR;
    UBiDi* bidi = ubidi_openSized(static_cast<int32_t>(u16.size()), 0, &status);
    if (U_SUCCESS(status) && !u16.empty()) {
      ubidi_setPara(bidi, u16.data(), static_cast<int32_t>(u16.size()), UBIDI_DEFAULT_LTR, nullptr, &status);
      if (U_SUCCESS(status)) {
        p.rtl = (ubidi_getParaLevel(bidi) & 1) != 0;
        const UBiDiLevel* lv = ubidi_getLevels(bidi, &status);
        if (U_SUCCESS(status) && lv) {
          for (std::size_t i = u16.size(); i-- > 0;) levels[u16_cp[i]] = lv[i];
        }
      }
    }
    if (bidi) ubidi_close(bidi);

    // Scripts: common and inherited characters take the script around them.
    hb_unicode_funcs_t* ufuncs = hb_unicode_funcs_get_default();
    std::vector<hb_script_t> scripts(n, HB_SCRIPT_COMMON);
    // Marks characters that come before the first real script. The backward pass gives them the
    // script that follows, so the bracket in "(a" becomes Latin, while text with no script at all,
    // such as "12", ends up as common.
    hb_script_t last = HB_SCRIPT_INVALID;
    for (std::size_t i = 0; i < n; ++i) {
      hb_script_t s = hb_unicode_script(ufuncs, cps[i]);
      if (s == HB_SCRIPT_COMMON || s == HB_SCRIPT_INHERITED || s == HB_SCRIPT_UNKNOWN) {
        scripts[i] = last;
      } else {
        scripts[i] = last = s;
      }
    }
    hb_script_t next = HB_SCRIPT_COMMON;
    for (std::size_t i = n; i-- > 0;) {
      if (scripts[i] == HB_SCRIPT_INVALID) {
        scripts[i] = next;
      } else {
        next = scripts[i];
      }
    }

    // Faces.
    std::vector<fonts::detail::FaceKey> faces(n, primary);
    for (std::size_t i = 0; i < n; ++i) {
      char32_t c = cps[i];
      // A joining character keeps its neighbour's face if that face has it. Ignorable and control
      // characters keep it even without coverage, since looking for another face would split the
      // run for something that isn't normally drawn.
      if (i > 0 && joins_previous(c) &&
          (state.covers(faces[i - 1], c) ||
           u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_DEFAULT_IGNORABLE_CODE_POINT) ||
           u_charType(static_cast<UChar32>(c)) == U_CONTROL_CHAR)) {
        faces[i] = faces[i - 1];
      } else {
        faces[i] = face_for(c);
      }
    }

    // Runs of one level, script and face.
    for (std::size_t i = 0; i < n;) {
      std::size_t j = i + 1;
      while (j < n && levels[j] == levels[i] && scripts[j] == scripts[i] && faces[j] == faces[i]) ++j;
      Run run;
      run.begin = p.cp_starts[i];
      run.end = p.cp_starts[j];
      run.level = levels[i];
      run.script = scripts[i];
      run.face = faces[i];
      shape_run(p, run);
      p.runs.push_back(std::move(run));
      i = j;
    }

    p.prefix.assign(end - begin + 1, 0);
    // Glyphs come in visual order but line breaking needs text order, so advances are gathered by
    // source byte first. A cluster's whole advance falls on its first byte and its other bytes add
    // nothing.
    std::vector<std::int64_t> by_byte(end - begin, 0);
    for (const Run& run : p.runs) {
      for (const Glyph& g : run.glyphs) by_byte[g.cluster - begin] += g.advance;
    }
    for (std::size_t i = 0; i < by_byte.size(); ++i) p.prefix[i + 1] = p.prefix[i] + by_byte[i];

    // Break opportunities, as byte offsets.
    if (!t.empty()) {
      status = U_ZERO_ERROR;
      // Opening the text as UTF-8 makes ICU report boundaries as byte offsets, so they need no
      // conversion from UTF-16.
      UText* ut = utext_openUTF8(nullptr, t.data(), static_cast<int64_t>(t.size()), &status);
      UBreakIterator* bi = ubrk_open(UBRK_LINE, "", nullptr, 0, &status);
      if (U_SUCCESS(status)) ubrk_setUText(bi, ut, &status);
      std::size_t prev = 0;
      if (U_SUCCESS(status)) {
        ubrk_first(bi);
        for (int32_t b = ubrk_next(bi); b != UBRK_DONE; b = ubrk_next(bi)) {
          auto at = static_cast<std::size_t>(b);
          if (at <= prev || at > t.size()) continue;
          int32_t rule = ubrk_getRuleStatus(bi);
          // Breaks between paragraphs are already gone at this point, so a hard one comes from
          // another character in the text, such as a line separator.
          p.segments.push_back({begin + prev, begin + at, rule >= UBRK_LINE_HARD && rule < UBRK_LINE_HARD_LIMIT});
          prev = at;
        }
      }
      // Keeps the segments free of gaps up to the paragraph's end. If ICU fails, the whole
      // paragraph becomes one segment and can't be wrapped.
      if (prev < t.size()) p.segments.push_back({begin + prev, end, false});
      if (bi) ubrk_close(bi);
      if (ut) utext_close(ut);
    }
    return p;
  }

  // Where a line's ink ends: trailing white space dropped.
  std::size_t trimmed_end(const Paragraph& p, std::size_t a, std::size_t b) const {
    auto it = std::lower_bound(p.cp_starts.begin(), p.cp_starts.end(), b);
    while (it != p.cp_starts.begin()) {
      auto prev = it - 1;
      if (*prev < a) break;
      std::string_view rest(text.data() + *prev, *it - *prev);
      std::size_t pos = 0;
      char32_t c = te_types::utf8::decode(rest, pos).value_or(U'\uFFFD');
      if (!white(c)) break;
      it = prev;
    }
    return it == p.cp_starts.end() ? b : std::max(a, *it);
  }

  // Fills lines greedily. With 20 pixel words and a 5 pixel space, "aa bb" stays on one line at a
  // limit of 45, and at 44 breaks into two lines of 20.
  void wrap(const Paragraph& p, std::size_t index, std::int64_t limit, std::vector<Line>& out) const {
    bool open = false;
    std::size_t start = p.begin, stop = p.begin;
    // Trailing white space is dropped at a soft break and at a break the text forces inside the
    // paragraph (a line separator is white space too), kept at the paragraph's end.
    auto emit = [&](bool soft, bool trim = false) {
      Line line;
      line.para = index;
      line.begin = start;
      line.end = soft || trim ? trimmed_end(p, start, stop) : stop;
      line.soft = soft;
      line.width = p.width(line.begin, line.end);
      out.push_back(line);
    };
    bool any = false;
    for (const auto& seg : p.segments) {
      // The first segment of a line is taken without a width check, so a word wider than the limit
      // overflows on its own line instead of being cut or looping forever.
      if (!open) {
        start = seg.begin;
        stop = seg.end;
        open = true;
      } else if (p.width(start, trimmed_end(p, start, seg.end)) <= limit) {
        stop = seg.end;
      } else {
        emit(true);
        any = true;
        start = seg.begin;
        stop = seg.end;
      }
      if (seg.hard) {
        emit(false, true);
        any = true;
        open = false;
      }
    }
    // Emits the line still being filled. A paragraph without segments gets an empty line here,
    // which is what gives a blank line its height.
    if (open || !any) {
      if (!open) start = stop = p.segments.empty() ? p.begin : p.end;
      emit(false);
    }
  }
};

struct Placed {
  std::vector<PositionedGlyph> glyphs;
  std::vector<fonts::detail::FaceKey> faces;  // first use order
  float block_width = 0, block_height = 0;
  std::array<float, 2> origin{0, 0};
  std::uint32_t lines = 0;
  bool rtl = false;
};

// Rounds down, where C++ division would round towards zero: -1 becomes (-1 - 3) / 4 = -1, not 0.
// This keeps the remainder in put between 0 and 3.
std::int64_t floor_div4(std::int64_t q) { return (q - (((q % 4) + 4) % 4)) / 4; }

// Rounds to the nearest quarter pixel and splits it into a whole pixel and a quarter from 0 to 3.
// 10.3 gives 41 quarters, so 10 and 1; -0.2 gives -1 quarter, so -1 and 3.
void put(double x, std::int32_t& whole, std::uint8_t& bin) {
  auto q = saturating_cast<std::int64_t>(std::floor(x * 4.0 + 0.5));
  std::int64_t w = floor_div4(q);
  bin = static_cast<std::uint8_t>(q - w * 4);
  whole = static_cast<std::int32_t>(std::clamp<std::int64_t>(w, INT32_MIN, INT32_MAX));
}

// Does the layout proper, from the raw specification to glyph positions. Its one failure is a font
// request that matches no face.
std::expected<Placed, error::TextError> place(const TextSpec& spec, std::uint32_t W, std::uint32_t H,
                                              const fonts::FontCatalogue& catalogue) {
  // Treats a target of size zero as one pixel, so the upper limits derived from w and h don't fall
  // below the lower ones.
  const double w = std::max<std::uint32_t>(W, 1), h = std::max<std::uint32_t>(H, 1);
  // Font size is a fraction of the target's height: 0.05 on 1080 lines gives 54 pixels. NaN and
  // infinities are replaced before the limits are applied, here and for the other measures.
  double F = clamp_crossing(finite_or(spec.size * h, 1.0), 1.0, 4.0 * h);
  double L = clamp_crossing(finite_or(spec.line_height, 0.0), 0.0, 8.0);
  auto wrap_width = static_cast<float>(clamp_crossing(finite_or(spec.width * w, 1.0), 1.0, 4.0 * w));
  double spacing = finite_or(spec.letter_spacing, 0.0);
  if (spacing != 0.0) spacing = clamp_crossing(spacing, -0.25, 4.0);

  std::string text = sanitised(spec.text);
  bool marked = spec.direction != Direction::Auto;
  if (marked) text = with_marks(text, spec.direction == Direction::Ltr ? lrm : rlm);

  Placed out;
  // Held to the end of the function, because loading faces and setting their scale change state
  // that other layouts share.
  std::lock_guard lock(catalogue.mutex());
  State& state = catalogue.state();
  auto primary = state.match(spec.font.family, spec.font.weight, spec.font.italic());
  if (!primary) return std::unexpected(error::NoFace{spec.font});
  auto F32 = static_cast<float>(F);
  // 64 units per pixel, so a 54 pixel font has a scale of 3456. The text is held by reference, so
  // cleaning and marking must be finished by now.
  Layouter lay{state, text, spec, *primary, F32, saturating_cast<int>(std::round(double{F32} * 64.0)), 0, {}};
  // Spacing is in multiples of the font size: 0.1 at 50 pixels is 5 pixels, or 320 units.
  lay.letter_spacing = saturating_cast<std::int64_t>(std::round(spacing * double{F32} * 64.0));
  float line_height = std::max(static_cast<float>(L) * F32, 1.0f);

  std::vector<Paragraph> paragraphs;
  if (!text.empty()) {
    std::size_t start = 0;
    // The end of the text closes a paragraph just as a break does, so text that ends in a line
    // break has an empty last paragraph. Empty text without a mark gives no paragraphs and no
    // lines.
    for (std::size_t i = 0; i <= text.size();) {
      std::size_t n = i < text.size() ? break_at(text, i) : 0;
      if (i == text.size() || n > 0) {
        paragraphs.push_back(lay.analyse(start, i));
        if (i == text.size()) break;
        i += n;
        start = i;
      } else {
        ++i;
      }
    }
  }

  auto wrap_all = [&](std::int64_t limit) {
    std::vector<Line> lines;
    for (std::size_t i = 0; i < paragraphs.size(); ++i) lay.wrap(paragraphs[i], i, limit, lines);
    return lines;
  };
  std::int64_t widest = 0;
  // This first pass only measures. The block shrinks to its widest line, and grows past the wrap
  // width if a single word is wider than that.
  for (const Line& l : wrap_all(saturating_cast<std::int64_t>(double{wrap_width} * 64.0))) {
    widest = std::max(widest, l.width);
  }
  float block_width = static_cast<float>(static_cast<double>(widest) / 64.0);
  // Laid out again at the block's own width, so lines align within the block.
  std::vector<Line> lines = wrap_all(std::max<std::int64_t>(
      saturating_cast<std::int64_t>(double{std::max(block_width, 1.0f)} * 64.0), 64));

  out.lines = static_cast<std::uint32_t>(lines.size());
  out.rtl = !lines.empty() && paragraphs[lines.front().para].rtl;
  out.block_width = block_width;
  out.block_height = line_height * static_cast<float>(out.lines);
  // Position is measured from the target's centre in units of its width on both axes, and the
  // anchor is the fraction of the block that sits there. At width 1920, position 0, anchor 0.5 and
  // a 400 pixel block, the left edge is 960 - 200 = 760.
  double ox = spec.position[0] * w + w / 2 - spec.anchor[0] * double{out.block_width};
  double oy = spec.position[1] * w + h / 2 - spec.anchor[1] * double{out.block_height};
  out.origin = {static_cast<float>(ox), static_cast<float>(oy)};

  for (std::size_t li = 0; li < lines.size(); ++li) {
    const Line& line = lines[li];
    const Paragraph& p = paragraphs[line.para];
    std::vector<const Run*> pieces;
    std::vector<UBiDiLevel> levels;
    for (const Run& r : p.runs) {
      // A run that was wrapped belongs to several lines and is picked for each of them. The
      // cluster test in the glyph loop then takes only this line's share.
      if (r.begin < line.end && r.end > line.begin) {
        pieces.push_back(&r);
        levels.push_back(r.level);
      }
    }
    std::vector<int32_t> order(pieces.size());
    // Entry v of the result is the index of the run drawn in place v from the left. Levels 0, 1, 1
    // give 0, 2, 1: the two right-to-left runs swap places.
    if (!pieces.empty()) ubidi_reorderVisual(levels.data(), static_cast<int32_t>(pieces.size()), order.data());

    // Vertical metrics of the faces on the line (the primary face's for an empty one).
    double ascent = 0, descent = 0;
    auto metrics = [&](fonts::detail::FaceKey key) {
      if (hb_font_t* f = lay.font(key)) {
        hb_font_extents_t e{};
        hb_font_get_h_extents(f, &e);
        ascent = std::max(ascent, e.ascender / 64.0);
        // HarfBuzz gives the descender as a negative number below the baseline, hence the change
        // of sign.
        descent = std::max(descent, -e.descender / 64.0);
      }
    };
    if (pieces.empty()) metrics(*primary);
    for (const Run* r : pieces) metrics(r->face);
    // Space left over in the line height is split evenly above and below the text. With a line
    // height of 60, ascent 40 and descent 10, the baseline lies 5 + 40 = 45 pixels below the
    // line's top.
    double baseline = double{line_height} * static_cast<double>(li) + (line_height - (ascent + descent)) / 2 + ascent;

    double free = double{block_width} - static_cast<double>(line.width) / 64.0;
    // Only wrapped lines are stretched. A paragraph's last line and lines ending at a forced break
    // keep their natural width.
    bool justify = spec.align == Align::Justify && line.soft;
    double offset = 0;
    switch (spec.align) {
      case Align::Left: offset = 0; break;
      case Align::Right: offset = free; break;
      case Align::Centre: offset = free / 2; break;
      case Align::Start:
      case Align::Justify: offset = p.rtl ? free : 0; break;
      case Align::End: offset = p.rtl ? 0 : free; break;
    }
    double stretch = 0;
    if (justify && free > 0) {
      // Counts the spaces that will be drawn. Trailing ones lie past line.end and would otherwise
      // take a share of the stretch.
      std::size_t spaces = 0;
      for (const Run* r : pieces) {
        for (const Glyph& g : r->glyphs) {
          if (g.cluster >= line.begin && g.cluster < line.end && text[g.cluster] == ' ') ++spaces;
        }
      }
      if (spaces > 0) {
        // With 30 pixels free and 3 spaces, each grows by 10. The line then fills the block, so it
        // starts at its left edge in either direction.
        stretch = free / static_cast<double>(spaces);
        offset = 0;
      } else {
        offset = p.rtl ? free : 0;
      }
    }

    double pen = 0;  // pixels
    for (std::size_t v = 0; v < pieces.size(); ++v) {
      const Run& r = *pieces[static_cast<std::size_t>(order[v])];
      for (const Glyph& g : r.glyphs) {
        if (g.cluster < line.begin || g.cluster >= line.end) continue;
        double gx = double{out.origin[0]} + offset + pen + static_cast<double>(g.x_offset) / 64.0;
        // Glyph offsets count upward and target rows downward, so the offset is subtracted.
        double gy = double{out.origin[1]} + baseline - static_cast<double>(g.y_offset) / 64.0;
        pen += static_cast<double>(g.advance) / 64.0;
        if (stretch > 0 && text[g.cluster] == ' ') pen += stretch;
        // The first line's inserted mark is not drawn.
        if (marked && g.cluster_end <= 3) continue;
        PositionedGlyph pg;
        pg.id.face = r.face;
        pg.id.index = g.gid;
        pg.id.size = F32;
        pg.id.weight = spec.font.weight;
        put(gx, pg.x, pg.id.bin_x);
        put(gy, pg.y, pg.id.bin_y);
        out.glyphs.push_back(pg);
        if (std::find(out.faces.begin(), out.faces.end(), r.face) == out.faces.end()) out.faces.push_back(r.face);
      }
    }
  }
  return out;
}

// Lengths become pixels here: shadow measures by the target's width, outline and background
// measures by its height. On 1920 by 1080, a blur of 0.01 is 19.2 pixels and an outline of 0.01 is
// 10.8. Shadow offsets may be negative; the other lengths are raised to 0.
ShapedText finish(const TextSpec& spec, std::uint32_t W, std::uint32_t H, Placed&& placed) {
  const double w = std::max<std::uint32_t>(W, 1), h = std::max<std::uint32_t>(H, 1);
  auto non_negative = [](double v) { return static_cast<float>(v > 0 ? v : 0.0); };  // NaN gives 0
  ShapedText out;
  out.glyphs = std::move(placed.glyphs);
  out.colour = spec.colour;
  out.outline_colour = spec.style.outline_colour;
  out.shadow_colour = spec.style.shadow_colour;
  out.background_colour = spec.style.background_colour;
  out.shadow_offset = {static_cast<float>(finite_or(spec.style.shadow_offset[0] * w, 0.0)),
                       static_cast<float>(finite_or(spec.style.shadow_offset[1] * w, 0.0))};
  out.outline_width = non_negative(spec.style.outline_width * h);
  out.shadow_blur = non_negative(spec.style.shadow_blur * w);
  out.background_padding = non_negative(spec.style.background_padding * h);
  out.background_radius = non_negative(spec.style.background_radius * h);
  out.block_width = placed.block_width;
  out.block_height = placed.block_height;
  out.origin = placed.origin;
  out.lines = placed.lines;
  out.rtl = placed.rtl;
  return out;
}

}  // namespace

// The full form: it hashes the requested font's file before laying out and then describes every
// face that was used. The length check, in bytes, comes first so that oversized text costs no font
// work.
std::expected<ShapedText, error::TextError> shape(const TextSpec& spec, std::uint32_t width, std::uint32_t height,
                                                  const fonts::FontCatalogue& catalogue) {
  if (spec.text.size() > max_text_bytes) return std::unexpected(error::TooLong{spec.text.size(), max_text_bytes});
  if (auto described = catalogue.describe(spec.font); !described) return std::unexpected(described.error());
  auto placed = place(spec, width, height, catalogue);
  if (!placed) return std::unexpected(placed.error());
  // Copied before finish takes over the layout result, because ShapedText carries descriptions
  // instead of keys.
  std::vector<fonts::detail::FaceKey> keys = placed->faces;
  ShapedText out = finish(spec, width, height, std::move(*placed));
  for (auto key : keys) {
    fonts::FaceRecord record;
    {
      std::lock_guard lock(catalogue.mutex());
      record = catalogue.state().records[key];
    }
    // A face that can't be described is left out of the list, but its glyphs stay in the result.
    if (auto d = fonts::detail::describe_record(record, std::nullopt)) out.faces.push_back(std::move(*d));
  }
  return out;
}

// Gives the same layout as shape but skips hashing the font files, so the list of faces stays
// empty.
std::expected<ShapedText, error::TextError> shape_for_render(const TextSpec& spec, std::uint32_t width,
                                                             std::uint32_t height,
                                                             const fonts::FontCatalogue& catalogue) {
  if (spec.text.size() > max_text_bytes) return std::unexpected(error::TooLong{spec.text.size(), max_text_bytes});
  if (auto checked = fonts::detail::check_openable(catalogue, spec.font); !checked) {
    return std::unexpected(checked.error());
  }
  auto placed = place(spec, width, height, catalogue);
  if (!placed) return std::unexpected(placed.error());
  return finish(spec, width, height, std::move(*placed));
}

}  // namespace te_text::layout
