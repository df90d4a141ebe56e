// Timeline record readers of project files, clipboards and presets: whatever reads must write back
// and read again to the same record.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "bloc/editor/effect_chain_preset.hpp"
#include "bloc/editor/engine_effects.hpp"
#include "bloc/editor/timeline/timeline_clip.hpp"
#include "bloc/editor/timeline/timeline_composition.hpp"
#include "bloc/editor/timeline/timeline_track.hpp"

using namespace talvo::bloc::editor;
using namespace talvo::bloc::editor::timeline;
using talvo::json::DecodeError;
using talvo::json::Json;

namespace {

// Compares records, not JSON, so the input may be spelled differently from what toJson writes. R
// needs fromJson, toJson and equality.
template <class R>
void roundTrip(const Json& j) {
    R first = R::fromJson(j);
    R second = R::fromJson(first.toJson());
    if (!(second == first)) __builtin_trap();
}

// The static initialiser installs the catalogue once per process, however many runs call this.
void registerSomeEffects() {
    static bool done = [] {
        installEngineEffects(talvo::service::engine::EngineCatalog::fromJson(Json::parse(
            R"({"effects": [{"id": "talvo.colour.grade", "params": [{"id": "gain", "type": "scalar", "default": 1}]}]})")));
        return true;
    }();
    (void)done;
}

}  // namespace

// The first byte picks the record type and the rest is its JSON: byte 7 gives 7 % 5 = 2, a
// composition.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    // Comes before any record is read, so each run sees the same installed effects.
    registerSomeEffects();
    std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    try {
        Json j = talvo::json::parse(text);
        switch (data[0] % 5) {
            case 0: roundTrip<TimelineClip>(j); break;
            case 1: roundTrip<TimelineTrack>(j); break;
            case 2: roundTrip<TimelineComposition>(j); break;
            case 3: {
                // Written out instead of using roundTrip because the keyframes are also sampled
                // below.
                Keyframes k = Keyframes::fromJson(j);
                if (!(Keyframes::fromJson(k.toJson()) == k)) __builtin_trap();
                // Includes a frame before zero, zero itself and a late one.
                for (std::int64_t f : {-1, 0, 7, 1000}) (void)k.valueAt(f);
                break;
            }
            case 4: roundTrip<EffectChainPreset>(j); break;
        }
    } catch (const DecodeError&) {
    }
    // A DecodeError counts as a refusal and ends here; another exception type would escape the
    // handler and stop the fuzzer.
    return 0;
}
