/*
 * Describes pool media made from parameters instead of read from a source, with a revision marking
 * its state. Building through make can fail and says why; the fields are public, so filling a
 * Generator directly skips that path.
 */
#pragma once
// Synthetic media of the pool: titles, timecode, subtitles.

#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>

#include "te_timeline/error.hpp"
#include "te_timeline/param.hpp"
#include "te_timeline/version.hpp"
#include "te_types/id.hpp"

namespace te_timeline::generator {

using version::Revision;

inline constexpr std::size_t max_generator_params = 1024;

enum class GeneratorKind : std::uint8_t { Title, Timecode, Subtitles };

// Exactly the catalogue ids, case-sensitive.
std::optional<GeneratorKind> named(std::string_view id);
std::string_view kind_id(GeneratorKind kind);

struct Generator {
    te_types::id::GeneratorId id;
    GeneratorKind kind = GeneratorKind::Title;
    std::uint32_t generator_version = 0;
    param::ParamMap params;
    Revision version = 0;

    static std::expected<Generator, error::TimelineError> make(te_types::id::GeneratorId id, GeneratorKind kind,
                                                                std::uint32_t generator_version,
                                                                param::ParamMap params, Revision revision);
    // The revision takes part in the comparison: generators with equal kind and parameters but
    // versions 3 and 4 are unequal.
    friend bool operator==(const Generator&, const Generator&) = default;
};

}  // namespace te_timeline::generator
