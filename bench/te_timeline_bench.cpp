// Edit cost on projects of 10 to 100000 clips: one command, a 4096-command batch, and a project copy.
#include <benchmark/benchmark.h>

#include "te_timeline/command.hpp"
#include "te_timeline/model.hpp"

namespace {

using namespace te_timeline;
using te_time::range::TimeRange;
using te_time::rational::Rational;
using te_time::time::RationalTime;

RationalTime t(std::int64_t ticks) { return RationalTime{ticks, Rational::constant(25, 1)}; }

template <class Id>
Id id(std::uint64_t hi, std::uint64_t n) {
    return Id::from_ulid(te_types::id::Ulid{hi, n});
}

model::Clip clip(std::uint64_t n, std::int64_t start) {
    model::Clip c;
    c.id = id<te_types::id::ClipId>(1, n);
    c.source = id<te_types::id::GeneratorId>(1, 1);  // no pool lookup, no material limit
    c.timeline = TimeRange{t(start), t(10)};
    c.source_range = TimeRange{t(0), t(10)};
    return c;
}

// One sequence, one video track, clips every 20 ticks.
model::Project project_with(std::int64_t clips) {
    auto p = model::Project::make(te_image::profile::Profile{}, 1);
    model::Sequence s;
    s.id = id<te_types::id::SequenceId>(1, 1);
    model::Track tr;
    tr.id = id<te_types::id::TrackId>(1, 1);
    for (std::int64_t i = 0; i < clips; ++i) tr.clips.push_back(clip(static_cast<std::uint64_t>(i), i * 20 + 10));
    s.tracks.push_back(std::move(tr));
    (void)p.add_sequence(std::move(s));
    return p;
}

void BM_InsertOne(benchmark::State& state) {
    auto p = project_with(state.range(0));
    auto track = id<te_types::id::TrackId>(1, 1);
    command::Command insert = command::InsertClip{track, clip(1u << 30, 0)};
    command::Command remove = command::RemoveClip{id<te_types::id::ClipId>(1, 1u << 30)};
    for (auto _ : state) {
        benchmark::DoNotOptimize(command::apply_at(insert, p, 1));
        benchmark::DoNotOptimize(command::apply_at(remove, p, 2));
    }
}
BENCHMARK(BM_InsertOne)->RangeMultiplier(10)->Range(10, 100000);

void BM_Batch4096(benchmark::State& state) {
    auto p = project_with(state.range(0));
    auto track = id<te_types::id::TrackId>(1, 1);
    std::vector<command::Command> cmds;
    for (std::uint64_t i = 0; i < 4096; ++i) {
        cmds.push_back(command::SetClipLabel{id<te_types::id::ClipId>(1, i % static_cast<std::uint64_t>(state.range(0))),
                                             text::Text()});
    }
    (void)track;
    auto batch = *command::batch(std::move(cmds));
    for (auto _ : state) benchmark::DoNotOptimize(command::apply_at(batch, p, 1));
}
BENCHMARK(BM_Batch4096)->RangeMultiplier(10)->Range(10, 100000)->Unit(benchmark::kMillisecond);

void BM_CopyProject(benchmark::State& state) {
    auto p = project_with(state.range(0));
    for (auto _ : state) {
        model::Project copy = p;
        benchmark::DoNotOptimize(copy);
    }
}
BENCHMARK(BM_CopyProject)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
