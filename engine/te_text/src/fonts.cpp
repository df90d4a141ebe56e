/*
 * Lists font files through fontconfig into a sorted table of face records, then answers which face
 * fits a family, weight and slant, and loads that face for FreeType and HarfBuzz on first use.
 * Building fills the table first, then derives the generic families, the family index and the
 * fallback order from it. A face key is an index into both the records and the character sets, so
 * the two must stay in step. The catalogue's mutex guards the lookups and the cache of loaded
 * faces, while files are opened or hashed for a description from a copied record with the lock
 * released.
 */
#include "te_text/fonts.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <tuple>

#include "state.hpp"
#include "te_time/numeric.hpp"
#include "te_types/sha256.hpp"

namespace te_text::fonts {

std::string_view generic_word(Generic g) noexcept {
  switch (g) {
    case Generic::SansSerif: return "sans-serif";
    case Generic::Serif: return "serif";
    case Generic::Monospace: return "monospace";
    case Generic::Cursive: return "cursive";
    case Generic::Fantasy: return "fantasy";
  }
  // Reached when the value is none of the enumerators, which a cast can produce.
  return "sans-serif";
}

// Candidate order outranks database order: the first candidate that some face carries wins,
// wherever that face stands. Names are compared exactly, case included.
std::optional<std::string> pick(std::span<const FaceRecord> database, std::span<const std::string_view> candidates) {
  for (std::string_view candidate : candidates) {
    for (const FaceRecord& face : database) {
      for (const std::string& family : face.families) {
        if (family == candidate) {
          return std::string(candidate);
        }
      }
    }
  }
  // With no candidate installed, the first face's first family stands in. The result is empty if
  // there are no faces or the first one has no name, even when later faces have names.
  if (database.empty() || database.front().families.empty()) {
    return std::nullopt;
  }
  return database.front().families.front();
}

ContentHash digest_of(std::span<const std::uint8_t> bytes) noexcept { return ContentHash::of(bytes); }

namespace detail {

// Released from user to used: the font refers to the face and the face to the blob. The blob and
// FreeType both read from the bytes member, which is still alive here because members are
// destroyed after this body.
LoadedFace::~LoadedFace() {
  if (hb_font) hb_font_destroy(hb_font);
  if (hb_face) hb_face_destroy(hb_face);
  if (blob) hb_blob_destroy(blob);
  if (ft) FT_Done_Face(ft);
}

// The cached faces must go before the FreeType library, since FT_Done_FreeType also discards the
// faces opened from it and FT_Done_Face would then act on freed memory. The character sets are
// references of our own, taken in load_database.
State::~State() {
  cache.clear();
  for (FcCharSet* set : charsets) {
    if (set) FcCharSetDestroy(set);
  }
  if (ft) FT_Done_FreeType(ft);
  if (config) FcConfigDestroy(config);
}

// Names other than these three words pass through unchanged, so a family that isn't installed is
// noticed later, when match looks it up. The result is empty when no family was found for the
// generic.
std::optional<std::string> State::resolve_family(std::string_view family) const {
  if (family == "sans-serif") return generics[static_cast<int>(Generic::SansSerif)];
  if (family == "serif") return generics[static_cast<int>(Generic::Serif)];
  if (family == "monospace") return generics[static_cast<int>(Generic::Monospace)];
  return std::string(family);
}

namespace {

// The CSS font-matching order for weights, as a key that sorts the preferred weight first.
std::tuple<int, int> weight_rank(int asked, int have) {
  // From 400 to 500, heavier faces up to 500 come first, then lighter ones, then those above 500.
  // Asked for 450, a 500 face ranks {0, 50}, a 400 face {1, 50} and a 600 face {2, 150}.
  if (asked >= 400 && asked <= 500) {
    if (have >= asked && have <= 500) return {0, have - asked};
    if (have < asked) return {1, asked - have};
    return {2, have - asked};
  }
  // Below 400 the lighter side is preferred: asked for 300, a 200 face ranks {0, 100} and beats a
  // 400 face at {1, 100}.
  if (asked < 400) {
    if (have <= asked) return {0, asked - have};
    return {1, have - asked};
  }
  // Above 500 the heavier side is preferred: asked for 600, a 700 face ranks {0, 100} and beats a
  // 500 face at {1, 100}.
  if (have >= asked) return {0, have - asked};
  return {1, asked - have};
}

// Oblique is the middle choice both ways, so a slanted face is preferred to an upright one when
// italic is asked for, and to a true italic when it isn't.
int style_rank(Slant slant, bool italic) {
  if (italic) {
    return slant == Slant::Italic ? 0 : slant == Slant::Oblique ? 1 : 2;
  }
  return slant == Slant::Roman ? 0 : slant == Slant::Oblique ? 1 : 2;
}

}  // namespace

// The smallest tuple wins, so the order of its fields is the order of importance: distance from
// normal width, then slant, then weight. A normal-width face of the wrong weight therefore beats a
// condensed face of the right one. The key comes last and settles ties in favour of the earlier
// face in the database. The result is empty only for an empty candidate list.
std::optional<FaceKey> State::best_of(const std::vector<FaceKey>& candidates, std::uint16_t weight,
                                      bool italic) const {
  std::optional<FaceKey> best;
  std::tuple<int, int, int, int, FaceKey> best_key{};
  for (FaceKey key : candidates) {
    const FaceRecord& r = records[key];
    auto [tier, distance] = weight_rank(weight, r.weight);
    std::tuple<int, int, int, int, FaceKey> k{std::abs(r.width - 100), style_rank(r.slant, italic), tier, distance,
                                              key};
    if (!best || k < best_key) {
      best = key;
      best_key = k;
    }
  }
  return best;
}

// An unknown family gives nothing rather than a substitute. Once the family is found, some face of
// it is returned however far its weight or slant is from the request.
std::optional<FaceKey> State::match(std::string_view family, std::uint16_t weight, bool italic) const {
  auto resolved = resolve_family(family);
  if (!resolved) return std::nullopt;
  auto it = by_family.find(*resolved);
  if (it == by_family.end()) return std::nullopt;
  return best_of(it->second, weight, italic);
}

// A face without a character set, or a key past the table, counts as covering nothing, so callers
// need not check either case.
bool State::covers(FaceKey face, char32_t c) const {
  return face < charsets.size() && charsets[face] && FcCharSetHasChar(charsets[face], c);
}

// The first family with any covering face settles the search, and weight and slant are weighed
// only among that family's covering faces. A closer weight in a later family is not considered.
std::optional<FaceKey> State::fallback(char32_t c, std::uint16_t weight, bool italic) const {
  std::vector<FaceKey> candidates;
  for (const std::string& family : fallback_families) {
    auto it = by_family.find(family);
    if (it == by_family.end()) continue;
    candidates.clear();
    for (FaceKey key : it->second) {
      if (covers(key, c)) candidates.push_back(key);
    }
    if (!candidates.empty()) return best_of(candidates, weight, italic);
  }
  return std::nullopt;
}

// The pointer returned is owned by the cache and stays good while the State lives, because the map
// holds unique_ptrs and growing it doesn't move the faces. Both success and failure are recorded,
// so a file is read at most once per key. Since this changes shared state, the catalogue's lock
// must be held.
LoadedFace* State::load(FaceKey key) {
  if (key >= records.size()) return nullptr;
  if (auto it = cache.find(key); it != cache.end()) return it->second.get();
  if (unreadable.contains(key)) return nullptr;
  const FaceRecord& r = records[key];
  auto bytes = read_file(r.file);
  auto face = std::make_unique<LoadedFace>();
  if (bytes && !bytes->empty()) {
    // The bytes move to their final home before FreeType sees them: FT_New_Memory_Face keeps a
    // pointer to the buffer and doesn't copy it.
    face->bytes = std::move(*bytes);
    if (FT_New_Memory_Face(ft, face->bytes.data(), static_cast<FT_Long>(face->bytes.size()),
                           static_cast<FT_Long>(r.index), &face->ft) != 0) {
      face->ft = nullptr;
    }
  }
  // Covers a missing, empty or unparsable file alike. The mark makes later calls return at once
  // without touching the disk.
  if (!face->ft) {
    unreadable[key] = true;
    return nullptr;
  }
  // The blob also borrows the bytes without copying and has no release callback, so the vector
  // must not be resized while the face exists.
  face->blob = hb_blob_create(reinterpret_cast<const char*>(face->bytes.data()),
                              static_cast<unsigned>(face->bytes.size()), HB_MEMORY_MODE_READONLY, nullptr, nullptr);
  // The low 16 bits of the index are the face's number in its file, the high 16 a named instance
  // counted from 1. HarfBuzz counts instances from 0, so index 0x00030001 means face 1 with
  // instance 2 set below, and a high half of 0 means no instance.
  face->hb_face = hb_face_create(face->blob, r.index & 0xFFFFu);
  face->hb_font = hb_font_create(face->hb_face);
  if (unsigned instance = r.index >> 16; instance > 0) {
    hb_font_set_var_named_instance(face->hb_font, instance - 1);
  }
  LoadedFace* out = face.get();
  cache.emplace(key, std::move(face));
  return out;
}

// An empty file gives an empty vector, while a failure to open or read gives nullopt, and load
// treats both as unreadable.
std::optional<std::vector<std::uint8_t>> read_file(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::vector<std::uint8_t> out;
  struct stat st {};
  // The size is only a hint to avoid regrowing. The loop reads to the end whatever fstat says, so
  // a file that changes size meanwhile is still read correctly.
  if (::fstat(fd, &st) == 0 && st.st_size > 0) out.reserve(static_cast<std::size_t>(st.st_size));
  std::uint8_t buf[1 << 16];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    // A signal can interrupt a read before it delivers data. That is no failure, so the read is
    // tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    out.insert(out.end(), buf, buf + n);
  }
  ::close(fd);
  return out;
}

// Hashes block by block, 256 KiB at most, so a large font file is not held in memory as a whole.
// Any read error discards the partial hash.
std::optional<ContentHash> digest_file(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  te_types::sha256::Sha256 hash;
  // One buffer per thread: a fresh one per file costs more in page faults than the hashing.
  thread_local std::vector<std::uint8_t> buf(std::size_t{1} << 18);
  for (;;) {
    ssize_t n = ::read(fd, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    hash.update(std::span<const std::uint8_t>(buf.data(), static_cast<std::size_t>(n)));
  }
  ::close(fd);
  auto digest = hash.digest();
  return ContentHash::make(digest);
}

// The name is settled before the file is hashed, so a face with no usable name costs no disk
// access and reports NoName even if its file is unreadable too. The record's own first family wins
// over the fallback, which serves only faces without a name.
std::expected<FaceDescription, DescribeFailure> describe_record(const FaceRecord& record,
                                                                std::optional<std::string_view> fallback_family) {
  std::string family;
  if (!record.families.empty()) {
    family = record.families.front();
  } else if (fallback_family) {
    family = std::string(*fallback_family);
  } else {
    return std::unexpected(DescribeFailure::NoName);
  }
  auto identity = FontIdentity::make(std::move(family), record.weight, record.italic());
  // A name or weight that FontIdentity::make refuses is reported as NoName as well, and the detail
  // of the refusal is dropped.
  if (!identity) return std::unexpected(DescribeFailure::NoName);
  auto digest = digest_file(record.file);
  if (!digest) return std::unexpected(DescribeFailure::Unreadable);
  return FaceDescription{std::move(*identity), *digest, record.monospaced};
}

// Makes the same checks of face and name as describe, but opens the file without reading or
// hashing it. A file that opens and then fails to read passes here, where describe would report
// it.
std::expected<void, error::TextError> check_openable(const FontCatalogue& catalogue, const FontIdentity& identity) {
  FaceRecord record;
  {
    std::lock_guard lock(catalogue.mutex());
    auto key = catalogue.state().match(identity.family, identity.weight, identity.italic());
    if (!key) return std::unexpected(error::NoFace{identity});
    // A copy, so the lock can be released before the file is opened and a slow disk doesn't hold
    // up other users of the catalogue.
    record = catalogue.state().records[*key];
  }
  std::string family = record.families.empty() ? identity.family : record.families.front();
  // The identity built here is thrown away; it matters only whether one can be built.
  if (!FontIdentity::make(std::move(family), record.weight, record.italic())) {
    return std::unexpected(error::NoFace{identity});
  }
  int fd = ::open(record.file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(error::Unreadable{identity});
  ::close(fd);
  return {};
}

namespace {

// The string belongs to the pattern and is freed with the font set, hence the copy. An index past
// the last value gives nullopt, which is how load_database finds the end of the family list.
std::optional<std::string> string_of(FcPattern* p, const char* object, int n) {
  FcChar8* s = nullptr;
  if (FcPatternGetString(p, object, n, &s) != FcResultMatch || !s) return std::nullopt;
  return std::string(reinterpret_cast<const char*>(s));
}

// Converts from fontconfig's own weight scale, where regular is 80 and bold 200, to the OpenType
// one, where they are 400 and 700. A face that states no weight counts as regular.
std::uint16_t opentype_weight(FcPattern* p) {
  double w = FC_WEIGHT_REGULAR;
  if (FcPatternGetDouble(p, FC_WEIGHT, 0, &w) != FcResultMatch) {
    int wi = FC_WEIGHT_REGULAR;
    if (FcPatternGetInteger(p, FC_WEIGHT, 0, &wi) == FcResultMatch) w = wi;
  }
  double ot = FcWeightToOpenTypeDouble(w);
  if (!(ot >= 1.0)) ot = 1.0;  // also NaN and the -1 fontconfig gives for values off its scale
  // The bounds are the range FontIdentity::make accepts, so a weight stored in a record isn't a
  // reason for it to refuse the face.
  return static_cast<std::uint16_t>(
      te_time::numeric::clamp_crossing<long>(te_time::numeric::round_half_away<long>(ot), 1, 1000));
}

// fontconfig may store these values as integers or as doubles, so both are tried before the
// fallback is used.
int integer_of(FcPattern* p, const char* object, int fallback) {
  int v = fallback;
  if (FcPatternGetInteger(p, object, 0, &v) == FcResultMatch) return v;
  double d = 0;
  if (FcPatternGetDouble(p, object, 0, &d) == FcResultMatch) return te_time::numeric::saturating_cast<int>(d);
  return fallback;
}

// Without a config or a font list the tables stay empty, and every later lookup simply finds
// nothing.
void load_database(State& s) {
  if (!s.config) return;
  FcPattern* pattern = FcPatternCreate();
  FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, FC_FILE, FC_INDEX, FC_WEIGHT, FC_SLANT, FC_WIDTH, FC_SPACING,
                                          FC_CHARSET, FC_VARIABLE, nullptr);
  FcFontSet* set = FcFontList(s.config, pattern, objects);
  FcObjectSetDestroy(objects);
  FcPatternDestroy(pattern);
  if (!set) return;
  // Keeps each character set beside its record during the sort, so that both end up at the same
  // index.
  struct Entry {
    FaceRecord record;
    FcCharSet* charset;
  };
  std::vector<Entry> entries;
  for (int i = 0; i < set->nfont; ++i) {
    FcPattern* p = set->fonts[i];
    FcBool variable = FcFalse;
    // A variable font's default pattern stands beside its named instances, which are listed too.
    if (FcPatternGetBool(p, FC_VARIABLE, 0, &variable) == FcResultMatch && variable) continue;
    auto file = string_of(p, FC_FILE, 0);
    if (!file) continue;
    FaceRecord r;
    r.file = *file;
    // A face can carry several family names, often one per language. All are kept, and the first
    // serves as its name in identities.
    for (int n = 0;; ++n) {
      auto family = string_of(p, FC_FAMILY, n);
      if (!family) break;
      r.families.push_back(std::move(*family));
    }
    int index = 0;
    FcPatternGetInteger(p, FC_INDEX, 0, &index);
    r.index = static_cast<std::uint32_t>(index);
    r.weight = opentype_weight(p);
    int slant = integer_of(p, FC_SLANT, FC_SLANT_ROMAN);
    // Any slant that is neither roman nor italic counts as oblique.
    r.slant = slant == FC_SLANT_ROMAN ? Slant::Roman : slant == FC_SLANT_ITALIC ? Slant::Italic : Slant::Oblique;
    r.width = integer_of(p, FC_WIDTH, FC_WIDTH_NORMAL);
    int spacing = integer_of(p, FC_SPACING, FC_PROPORTIONAL);
    r.monospaced = spacing == FC_MONO || spacing == FC_CHARCELL;
    FcCharSet* charset = nullptr;
    if (FcPatternGetCharSet(p, FC_CHARSET, 0, &charset) == FcResultMatch && charset) {
      // FcCharSetCopy takes a reference of our own, which keeps the set alive after the font set
      // is destroyed. ~State gives it back.
      charset = FcCharSetCopy(charset);
    } else {
      charset = nullptr;
    }
    entries.push_back({std::move(r), charset});
  }
  FcFontSetDestroy(set);
  // The database's own order: path bytes, then index.
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    if (int c = a.record.file.compare(b.record.file); c != 0) return c < 0;
    return a.record.index < b.record.index;
  });
  for (auto& e : entries) {
    s.records.push_back(std::move(e.record));
    s.charsets.push_back(e.charset);
  }
}

// Reads the finished records, so it must run after load_database. Cursive and fantasy have no
// candidate list of their own and share the sans-serif choice.
void choose_generics(State& s) {
  auto sans = pick(s.records, sans_serif_candidates);
  auto serif = pick(s.records, serif_candidates);
  auto mono = pick(s.records, monospace_candidates);
  s.generics[static_cast<int>(Generic::SansSerif)] = sans;
  s.generics[static_cast<int>(Generic::Cursive)] = sans;
  s.generics[static_cast<int>(Generic::Fantasy)] = sans;
  s.generics[static_cast<int>(Generic::Serif)] = serif;
  s.generics[static_cast<int>(Generic::Monospace)] = mono;
  for (FaceKey key = 0; key < s.records.size(); ++key) {
    for (const std::string& family : s.records[key].families) {
      auto& faces = s.by_family[family];
      // A face may list the same name twice. Keys are visited in rising order, so looking at the
      // last entry is enough to keep each face once per family.
      if (faces.empty() || faces.back() != key) faces.push_back(key);
    }
  }
  // The sans-serif choice is tried first for missing characters, then the first family of each
  // face in database order, without repeats.
  if (sans) s.fallback_families.push_back(*sans);
  for (const FaceRecord& r : s.records) {
    if (r.families.empty()) continue;
    const std::string& f = r.families.front();
    if (std::find(s.fallback_families.begin(), s.fallback_families.end(), f) == s.fallback_families.end()) {
      s.fallback_families.push_back(f);
    }
  }
}

// Takes over the config, which ~State destroys. A null config gives an empty catalogue rather than
// a failure.
std::unique_ptr<State> build(FcConfig* config) {
  auto s = std::make_unique<State>();
  s->config = config;
  if (FT_Init_FreeType(&s->ft) != 0) s->ft = nullptr;
  load_database(*s);
  choose_generics(*s);
  return s;
}

}  // namespace
}  // namespace detail

FontCatalogue::FontCatalogue(std::unique_ptr<detail::State> state) : state_(std::move(state)) {}
FontCatalogue::~FontCatalogue() = default;

std::shared_ptr<FontCatalogue> FontCatalogue::system() {
  // A config of our own, never the process-wide current one.
  FcConfig* config = FcInitLoadConfigAndFonts();
  return std::shared_ptr<FontCatalogue>(new FontCatalogue(detail::build(config)));
}

std::shared_ptr<FontCatalogue> FontCatalogue::from_dirs(std::span<const std::filesystem::path> dirs) {
  // Files are added one by one: adding a folder would have fontconfig write a cache for it, and a
  // config of our own has no cache folder.
  FcConfig* config = FcConfigCreate();
  if (config) {
    for (const auto& dir : dirs) {
      std::error_code ec;
      std::vector<std::filesystem::path> files;
      // The error_code forms keep a missing or unreadable folder from throwing. The walk of that
      // folder ends, and the files found so far are still used.
      for (auto it = std::filesystem::recursive_directory_iterator(dir, ec);
           !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        if (it->is_regular_file(ec)) files.push_back(it->path());
      }
      // Directory order is unspecified, so sorting makes the files reach fontconfig in the same
      // order on each run.
      std::sort(files.begin(), files.end());
      for (const auto& file : files) FcConfigAppFontAddFile(config, reinterpret_cast<const FcChar8*>(file.c_str()));
    }
  }
  return std::shared_ptr<FontCatalogue>(new FontCatalogue(detail::build(config)));
}

// Faces with no name, or one that FontIdentity::make refuses, are left out here although they
// remain in the records and can still be drawn as a fallback.
std::vector<FontIdentity> FontCatalogue::faces() const {
  std::vector<FontIdentity> out;
  {
    std::lock_guard lock(mutex_);
    for (const FaceRecord& r : state_->records) {
      if (r.families.empty()) continue;
      if (auto id = FontIdentity::make(r.families.front(), r.weight, r.italic())) out.push_back(std::move(*id));
    }
  }
  // std::unique removes only neighbours, so equal identities must be brought together first. An
  // identity holds family, weight and style, so faces that differ only in width become one entry.
  std::stable_sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

// The description is of the face found, not of the request: asking for weight 450 in a family that
// has only 400 returns 400.
std::expected<FaceDescription, error::TextError> FontCatalogue::describe(const FontIdentity& identity) const {
  FaceRecord record;
  {
    std::lock_guard lock(mutex_);
    auto key = state_->match(identity.family, identity.weight, identity.italic());
    if (!key) return std::unexpected(error::NoFace{identity});
    record = state_->records[*key];
  }
  // The records never change after construction, so the file is read outside the lock.
  auto described = detail::describe_record(record, identity.family);
  if (!described) {
    // Both errors carry the identity that was asked for, since that is the one the caller knows.
    if (described.error() == detail::DescribeFailure::NoName) return std::unexpected(error::NoFace{identity});
    return std::unexpected(error::Unreadable{identity});
  }
  return std::move(*described);
}

// Needs no lock because the records are fixed once built. The span is good only while the
// catalogue lives.
std::span<const FaceRecord> FontCatalogue::database() const noexcept { return state_->records; }

std::optional<std::string> FontCatalogue::generic(Generic g) const {
  std::lock_guard lock(mutex_);
  return state_->generics[static_cast<int>(g)];
}

}  // namespace te_text::fonts
