/*
 * Describes one result of analysing a stretch of a source, with its bytes held in a shared buffer.
 * Copying a result therefore does not copy those bytes, while comparing two results does read
 * them.
 */
#pragma once
// Stored analysis results of media sources.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "te_time/range.hpp"
#include "te_types/content.hpp"
#include "te_types/id.hpp"

namespace te_timeline::analysis {

enum class AnalysisKind : std::uint8_t { Stabilisation, Track, ShotChange, Transcript, Loudness };

struct ModelRef {
    std::string id;
    te_types::content::ContentHash weights;
    std::string backend;
    friend bool operator==(const ModelRef&, const ModelRef&) = default;
};

// Immutable result bytes; copies share the buffer, which nobody can change.
class Payload {
public:
    Payload() = default;
    explicit Payload(std::vector<std::uint8_t> bytes)
        : bytes_(std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes))) {}

    std::span<const std::uint8_t> bytes() const {
        // A default Payload has no buffer and gives an empty span, so it equals one built from an
        // empty vector. The span does not keep the buffer alive; some Payload sharing it must
        // outlive the span.
        return bytes_ ? std::span<const std::uint8_t>(*bytes_) : std::span<const std::uint8_t>();
    }
    std::size_t size() const { return bytes().size(); }

    friend bool operator==(const Payload& a, const Payload& b) {
        auto x = a.bytes(), y = b.bytes();
        // Sizes are compared first because this form of std::equal takes no end for the second
        // range and would read past a shorter y.
        return x.size() == y.size() && std::equal(x.begin(), x.end(), y.begin());
    }

private:
    std::shared_ptr<const std::vector<std::uint8_t>> bytes_;
};

// RemoveAnalysis names a result by source, kind and params alone, whereas equality here also
// covers range, model and payload.
struct AnalysisResult {
    te_types::id::SourceId source;
    te_time::range::TimeRange range;
    AnalysisKind kind = AnalysisKind::Stabilisation;
    std::optional<ModelRef> model;
    te_types::content::ContentHash params;
    Payload payload;
    friend bool operator==(const AnalysisResult&, const AnalysisResult&) = default;
};

}  // namespace te_timeline::analysis
