// Scores files come from ffmpeg's metadata printer run over media users exchange: any text must
// give scores in the order read, and the picks and cuts made from them must stay in time order.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "service/media/frame_scores.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace talvo::media;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto scores = parseFrameScores(text);
    if (scores.size() > size) __builtin_trap();
    for (const auto& s : scores)
        if (!(s.score >= 0) || !(s.time >= 0)) __builtin_trap();
    // The sampler expects time order, as ffmpeg prints it.
    auto ordered = scores;
    std::stable_sort(ordered.begin(), ordered.end(), [](const Score& a, const Score& b) { return a.time < b.time; });
    const auto picks = sampleFrameTimes(ordered, {.maxFrames = 5});
    if (picks.size() > 5 || !std::is_sorted(picks.begin(), picks.end())) __builtin_trap();
    const auto cuts = sceneTimesFrom(scores, 0.4);
    if (!std::is_sorted(cuts.begin(), cuts.end()) || std::adjacent_find(cuts.begin(), cuts.end()) != cuts.end())
        __builtin_trap();
    return 0;
}
