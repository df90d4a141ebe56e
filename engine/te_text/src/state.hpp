#pragma once
// The catalogue's shaper state: the private fontconfig config, FreeType, HarfBuzz and the face
// cache. Every member function is called with the catalogue's mutex held.
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "te_text/fonts.hpp"

namespace te_text::fonts::detail {

using FaceKey = std::uint32_t;

// A face made from the bytes of its file, read once into memory (never mapped: a file cut short
// while mapped would kill the process).
struct LoadedFace {
  std::vector<std::uint8_t> bytes;
  FT_Face ft = nullptr;
  hb_blob_t* blob = nullptr;
  hb_face_t* hb_face = nullptr;
  hb_font_t* hb_font = nullptr;
  long ft_size = -1;  // the 26.6 char size last set on `ft`
  int strike = -1;    // the bitmap strike selected on `ft`, for faces without outlines
  ~LoadedFace();
};

struct State {
  FcConfig* config = nullptr;
  FT_Library ft = nullptr;
  std::vector<FaceRecord> records;
  std::vector<FcCharSet*> charsets;  // parallel to records; may be null
  std::array<std::optional<std::string>, 5> generics;
  // Fallback families in the order they are tried: the sans-serif family, then every first
  // family name in database order.
  std::vector<std::string> fallback_families;
  // The faces carrying each family name, in database order.
  std::unordered_map<std::string, std::vector<FaceKey>> by_family;
  std::unordered_map<FaceKey, std::unique_ptr<LoadedFace>> cache;
  std::unordered_map<FaceKey, bool> unreadable;

  State() = default;
  State(const State&) = delete;
  State& operator=(const State&) = delete;
  ~State();

  // A generic word ("serif", "sans-serif", "monospace", exactly) to its family; others unchanged.
  std::optional<std::string> resolve_family(std::string_view family) const;
  // Our matching rule over the faces carrying that family name.
  std::optional<FaceKey> match(std::string_view family, std::uint16_t weight, bool italic) const;
  // The best of the given faces for weight and style (width nearest normal first).
  std::optional<FaceKey> best_of(const std::vector<FaceKey>& candidates, std::uint16_t weight, bool italic) const;
  bool covers(FaceKey face, char32_t c) const;
  // The face drawing a character the primary face lacks; none when no family covers it.
  std::optional<FaceKey> fallback(char32_t c, std::uint16_t weight, bool italic) const;
  // The face made from its file; null when the file cannot be read or is no font.
  LoadedFace* load(FaceKey face);
};

// Reads a whole file with read(); none when it cannot be opened or read.
std::optional<std::vector<std::uint8_t>> read_file(const std::string& path);
// Streams a file through SHA-256; none when it cannot be opened or read.
std::optional<ContentHash> digest_file(const std::string& path);
// The description of a face, or none when it has no usable family name or its file cannot be read.
// `fallback_family` stands in for a face without family names.
enum class DescribeFailure : std::uint8_t { NoName, Unreadable };
std::expected<FaceDescription, DescribeFailure> describe_record(const FaceRecord& record,
                                                                std::optional<std::string_view> fallback_family);

// The render form's check: the identity resolves, its face can form an identity and its file opens.
std::expected<void, error::TextError> check_openable(const FontCatalogue& catalogue, const FontIdentity& identity);

}  // namespace te_text::fonts::detail
