#pragma once
// The font catalogue: the installed faces, our own matching rule from a font identity to one
// face, and the digest of that face's file.
//
// Lock order: a catalogue's one mutex guards fontconfig (its private config only), FreeType,
// HarfBuzz and the face cache. It is never held while another lock is taken.
#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "te_text/error.hpp"
#include "te_text/identity.hpp"
#include "te_types/content.hpp"

namespace te_text::fonts {

using te_types::content::ContentHash;

// One concrete face as drawn and fingerprinted.
struct FaceDescription {
  FontIdentity identity;  // first family name, weight, italic when not upright
  ContentHash digest;     // SHA-256 of the whole file holding the face
  bool monospaced = false;
  bool operator==(const FaceDescription&) const = default;
};

// The slant of a face as the database records it.
enum class Slant : std::uint8_t { Roman = 0, Italic = 1, Oblique = 2 };

// One face the database lists. `weight` is on the OpenType scale (1..1000), `width` on
// fontconfig's (100 normal).
struct FaceRecord {
  std::vector<std::string> families;
  std::string file;
  std::uint32_t index = 0;
  std::uint16_t weight = 400;
  Slant slant = Slant::Roman;
  int width = 100;
  bool monospaced = false;
  bool italic() const noexcept { return slant != Slant::Roman; }
};

// The five generic families; the first three are what `describe` resolves.
enum class Generic : std::uint8_t { SansSerif = 0, Serif = 1, Monospace = 2, Cursive = 3, Fantasy = 4 };
std::string_view generic_word(Generic g) noexcept;  // "sans-serif", "serif", "monospace", "cursive", "fantasy"

inline constexpr std::array<std::string_view, 4> sans_serif_candidates{"DejaVu Sans", "Liberation Sans", "Noto Sans",
                                                                      "Arial"};
inline constexpr std::array<std::string_view, 4> serif_candidates{"DejaVu Serif", "Liberation Serif", "Noto Serif",
                                                                 "Times New Roman"};
inline constexpr std::array<std::string_view, 4> monospace_candidates{"DejaVu Sans Mono", "Liberation Mono",
                                                                     "Noto Sans Mono", "Courier New"};

// The first candidate that is a family name of some face (faces in database order, byte-exact),
// else the first family name of the first face; none for an empty database.
std::optional<std::string> pick(std::span<const FaceRecord> database, std::span<const std::string_view> candidates);

ContentHash digest_of(std::span<const std::uint8_t> bytes) noexcept;

namespace detail {
struct State;
}

class FontCatalogue {
 public:
  // The system fonts, loaded into a config of the catalogue's own; never fails.
  static std::shared_ptr<FontCatalogue> system();
  // Only the fonts under these folders: hermetic, for tests and tools.
  static std::shared_ptr<FontCatalogue> from_dirs(std::span<const std::filesystem::path> dirs);

  ~FontCatalogue();
  FontCatalogue(const FontCatalogue&) = delete;
  FontCatalogue& operator=(const FontCatalogue&) = delete;

  // Every face as an identity, sorted, without duplicates.
  std::vector<FontIdentity> faces() const;
  // The face the identity resolves to, with the digest of its file.
  std::expected<FaceDescription, error::TextError> describe(const FontIdentity& identity) const;

  // The database in its own order (path bytes, then index).
  std::span<const FaceRecord> database() const noexcept;
  // The concrete family a generic word stands for; none when the database chose none.
  std::optional<std::string> generic(Generic g) const;

  // For layout and raster, which work on the shaper state under the same lock.
  std::mutex& mutex() const noexcept { return mutex_; }
  detail::State& state() const noexcept { return *state_; }

 private:
  explicit FontCatalogue(std::unique_ptr<detail::State> state);
  mutable std::mutex mutex_;
  std::unique_ptr<detail::State> state_;
};

using SharedCatalogue = std::shared_ptr<const FontCatalogue>;

}  // namespace te_text::fonts
