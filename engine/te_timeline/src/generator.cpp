/*
 * Maps generator kinds to their text ids and back, and builds a Generator once its parameter count
 * is within the limit.
 */
#include "te_timeline/generator.hpp"

#include "fail.hpp"
#include "te_timeline/messages.hpp"

namespace te_timeline::generator {

std::optional<GeneratorKind> named(std::string_view id) {
    if (id == "talvo.generator.title") return GeneratorKind::Title;
    if (id == "talvo.generator.timecode") return GeneratorKind::Timecode;
    if (id == "talvo.generator.subtitles") return GeneratorKind::Subtitles;
    return std::nullopt;
}

// Must stay the mirror of named(), so that an id written from a kind is read back as that kind.
std::string_view kind_id(GeneratorKind kind) {
    switch (kind) {
        case GeneratorKind::Title: return "talvo.generator.title";
        case GeneratorKind::Timecode: return "talvo.generator.timecode";
        case GeneratorKind::Subtitles: return "talvo.generator.subtitles";
    }
    // Reached only by a value outside the enumerators, since each listed kind returns above.
    return "talvo.generator.title";
}

std::expected<Generator, error::TimelineError> Generator::make(te_types::id::GeneratorId id, GeneratorKind kind,
                                                               std::uint32_t generator_version,
                                                               param::ParamMap params, Revision revision) {
    // A count equal to the limit still passes; one more is refused before anything is moved out of
    // params.
    if (params.size() > max_generator_params) {
        return std::unexpected(detail::too_large(messages::what_generator_params, params.size(), max_generator_params));
    }
    return Generator{id, kind, generator_version, std::move(params), revision};
}

}  // namespace te_timeline::generator
