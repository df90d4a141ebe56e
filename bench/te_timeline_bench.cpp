// Edit cost on projects of 10 to 100000 clips: one command, a 4096-command batch, a project copy, and n inserts
// (clips or markers) in time order, whose cost per insert should not grow with n; a two-command batch applied
// and put back after a failed rollback beside one command, with the allocations each makes.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "te_timeline/command.hpp"
#include "te_timeline/model.hpp"

namespace {
std::atomic<std::size_t> allocations{0};
}  // namespace

void* operator new(std::size_t n) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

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

const auto main_track = id<te_types::id::TrackId>(1, 1);
const auto side_track = id<te_types::id::TrackId>(1, 2);
const auto sequence = id<te_types::id::SequenceId>(1, 1);

// One sequence; a video track with clips every 20 ticks and an empty second track.
model::Project project_with(std::int64_t clips) {
    auto p = model::Project::make(te_image::profile::Profile{}, 1);
    model::Sequence s;
    s.id = sequence;
    model::Track tr;
    tr.id = main_track;
    for (std::int64_t i = 0; i < clips; ++i) tr.clips.push_back(clip(static_cast<std::uint64_t>(i), i * 20 + 10));
    s.tracks.push_back(std::move(tr));
    model::Track side;
    side.id = side_track;
    s.tracks.push_back(std::move(side));
    (void)p.add_sequence(std::move(s));
    return p;
}

void check(bool ok, benchmark::State& state) {
    if (!ok) state.SkipWithError("edit refused");
}

// Insert into the other track and remove again: the id checks span the whole project.
void BM_InsertOne(benchmark::State& state) {
    auto p = project_with(state.range(0));
    command::Command insert = command::InsertClip{side_track, clip(1u << 30, 0)};
    command::Command remove = command::RemoveClip{id<te_types::id::ClipId>(1, 1u << 30)};
    for (auto _ : state) {
        check(command::apply_at(insert, p, 1).has_value(), state);
        check(command::apply_at(remove, p, 2).has_value(), state);
    }
}
BENCHMARK(BM_InsertOne)->RangeMultiplier(10)->Range(10, 100000);

// A property edit of the last clip, the worst place for a lookup that walks the clips.
void BM_SetLabelOne(benchmark::State& state) {
    auto p = project_with(state.range(0));
    command::Command label =
        command::SetClipLabel{id<te_types::id::ClipId>(1, static_cast<std::uint64_t>(state.range(0) - 1)), text::Text()};
    for (auto _ : state) check(command::apply_at(label, p, 1).has_value(), state);
}
BENCHMARK(BM_SetLabelOne)->RangeMultiplier(10)->Range(10, 100000);

// The first clip moved behind the last one and back.
void BM_MoveClipOne(benchmark::State& state) {
    auto p = project_with(state.range(0));
    auto first = id<te_types::id::ClipId>(1, 0);
    command::Command there = command::MoveClip{first, main_track, t(state.range(0) * 20 + 100)};
    command::Command back = command::MoveClip{first, main_track, t(10)};
    for (auto _ : state) {
        check(command::apply_at(there, p, 1).has_value(), state);
        check(command::apply_at(back, p, 2).has_value(), state);
    }
}
BENCHMARK(BM_MoveClipOne)->RangeMultiplier(10)->Range(10, 100000);

void BM_Batch4096(benchmark::State& state) {
    auto p = project_with(state.range(0));
    std::vector<command::Command> cmds;
    for (std::uint64_t i = 0; i < 4096; ++i) {
        cmds.push_back(command::SetClipLabel{id<te_types::id::ClipId>(1, i % static_cast<std::uint64_t>(state.range(0))),
                                             text::Text()});
    }
    auto batch = *command::batch(std::move(cmds));
    for (auto _ : state) check(command::apply_at(batch, p, 1).has_value(), state);
}
BENCHMARK(BM_Batch4096)->RangeMultiplier(10)->Range(10, 100000)->Unit(benchmark::kMillisecond);

// 4096 clips inserted into the other track in one batch, then taken out by its inverse.
void BM_BatchInsert4096(benchmark::State& state) {
    auto p = project_with(state.range(0));
    std::vector<command::Command> cmds;
    for (std::uint64_t i = 0; i < 4096; ++i) {
        cmds.push_back(command::InsertClip{side_track, clip((1u << 30) + i, static_cast<std::int64_t>(i) * 20)});
    }
    auto batch = *command::batch(std::move(cmds));
    for (auto _ : state) {
        auto applied = command::apply_at(batch, p, 1);
        check(applied.has_value(), state);
        if (applied) check(command::apply_at(applied->inverse, p, 2).has_value(), state);
    }
}
BENCHMARK(BM_BatchInsert4096)->RangeMultiplier(10)->Range(10, 100000)->Unit(benchmark::kMillisecond);

void BM_CopyProject(benchmark::State& state) {
    auto p = project_with(state.range(0));
    for (auto _ : state) {
        model::Project copy = p;
        benchmark::DoNotOptimize(copy);
    }
}
BENCHMARK(BM_CopyProject)->Arg(100000)->Unit(benchmark::kMillisecond);

// n clips appended in time order straight into a track, as the document reader builds one.
void BM_TrackInsertN(benchmark::State& state) {
    const auto n = state.range(0);
    for (auto _ : state) {
        model::Track tr;
        tr.id = main_track;
        for (std::int64_t i = 0; i < n; ++i) {
            check(tr.insert_clip(clip(static_cast<std::uint64_t>(i), i * 20), 1).has_value(), state);
        }
        benchmark::DoNotOptimize(tr);
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_TrackInsertN)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// n InsertClip commands in time order on a project.
void BM_InsertClipN(benchmark::State& state) {
    const auto n = state.range(0);
    for (auto _ : state) {
        auto p = project_with(0);
        for (std::int64_t i = 0; i < n; ++i) {
            command::Command c = command::InsertClip{main_track, clip(static_cast<std::uint64_t>(i), i * 20)};
            check(command::apply_at(c, p, 1).has_value(), state);
        }
        benchmark::DoNotOptimize(p);
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_InsertClipN)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// n AddMarker commands in time order.
void BM_AddMarkerN(benchmark::State& state) {
    const auto n = state.range(0);
    for (auto _ : state) {
        auto p = project_with(0);
        for (std::int64_t i = 0; i < n; ++i) {
            model::Marker m;
            m.id = id<te_types::id::MarkerId>(1, static_cast<std::uint64_t>(i));
            m.at = t(i);
            command::Command c = command::AddMarker{sequence, std::move(m)};
            check(command::apply_at(c, p, 1).has_value(), state);
        }
        benchmark::DoNotOptimize(p);
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_AddMarkerN)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// Allocations per iteration, beside the clip count: a copy of the project would show as one or more per clip.
template <class F>
void counting(benchmark::State& state, F&& step) {
    const std::size_t before = allocations.load();
    for (auto _ : state) step();
    state.counters["allocs"] =
        static_cast<double>(allocations.load() - before) / static_cast<double>(state.iterations());
}

// The middle clip moved by 5 ticks inside its gap and back, one command at a time.
void BM_OneCommand(benchmark::State& state) {
    auto p = project_with(state.range(0));
    const auto mid = static_cast<std::uint64_t>(state.range(0) / 2);
    const auto start = static_cast<std::int64_t>(mid) * 20 + 10;
    command::Command there = command::MoveClip{id<te_types::id::ClipId>(1, mid), main_track, t(start + 5)};
    command::Command back = command::MoveClip{id<te_types::id::ClipId>(1, mid), main_track, t(start)};
    std::uint64_t k = 0;
    counting(state, [&] { check(command::apply_at((k++ & 1) ? back : there, p, 1).has_value(), state); });
}
BENCHMARK(BM_OneCommand)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);

// Two neighbouring clips moved in one batch, and back.
void BM_TwoCommandBatch(benchmark::State& state) {
    auto p = project_with(state.range(0));
    const auto mid = static_cast<std::uint64_t>(state.range(0) / 2);
    auto moves = [&](std::int64_t by) {
        std::vector<command::Command> cmds;
        for (std::uint64_t i : {mid, mid + 1}) {
            cmds.push_back(command::MoveClip{id<te_types::id::ClipId>(1, i), main_track,
                                             t(static_cast<std::int64_t>(i) * 20 + 10 + by)});
        }
        return *command::batch(std::move(cmds));
    };
    const auto there = moves(5), back = moves(0);
    std::uint64_t k = 0;
    counting(state, [&] { check(command::apply_at((k++ & 1) ? back : there, p, 1).has_value(), state); });
}
BENCHMARK(BM_TwoCommandBatch)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);

// A two-command batch whose second command is refused and whose rollback fails too, so the project is put
// back from what the batch kept: the main track and a short one both hold clip D (a direct edit), the batch
// removes D from the main track, and putting it back is refused because D is still on the short track.
void BM_TwoCommandFailedRollback(benchmark::State& state) {
    auto p = project_with(state.range(0));
    const auto d = id<te_types::id::ClipId>(2, 1);
    auto& main = p.sequences[0].tracks[0];
    main.clips.push_back(clip(0, state.range(0) * 20 + 10));
    main.clips.back().id = d;
    p.sequences[0].tracks[1].clips.push_back(main.clips.back());
    std::vector<command::Command> cmds{command::RemoveClip{d}, command::RemoveClip{id<te_types::id::ClipId>(3, 1)}};
    const auto batch = *command::batch(std::move(cmds));
    counting(state, [&] { check(!command::apply_at(batch, p, 1).has_value(), state); });
    check(p.sequences[0].tracks[0].clips.size() == static_cast<std::size_t>(state.range(0)) + 1, state);
}
BENCHMARK(BM_TwoCommandFailedRollback)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
