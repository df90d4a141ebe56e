/*
 * Checks the transitions on one track's clips and turns them into a JoinPlan with one entry per
 * clip. A clip's own transition becomes its `incoming` join; when it runs from the previous clip,
 * that clip's entry also gets `outgoing`, the time it must go on playing past its end. plan_joins
 * uses material and Retime to see that the previous clip has that much left. The first refusal
 * ends the walk with an error, so a returned plan holds only joins that passed.
 */
#include "te_timeline/compile/joins.hpp"

#include "te_timeline/retime.hpp"

namespace te_timeline::compile {

namespace {

CompileError refuse(const model::Clip& clip, JoinProblem problem) {
  return failure::Join{clip.id, std::move(problem)};
}

// Every parameter naming an asset by content hash must find it in the pool; of an animated
// parameter only its first keyframe holding an asset is looked at.
std::expected<void, CompileError> check_assets(const model::Project& project, const model::Clip& clip,
                                               const param::ParamMap& params) {
  for (const auto& entry : params.entries()) {
    const ContentHash* named = nullptr;
    if (const auto* v = entry.value.static_value()) {
      named = std::get_if<ContentHash>(&v->data);
    } else if (const auto* curve = entry.value.curve()) {
      for (const auto& k : curve->keys()) {
        // A failed get_if writes null over `named`, so a curve with no asset among its keyframes
        // ends the loop with null and passes.
        if ((named = std::get_if<ContentHash>(&k.value.data))) break;
      }
    }
    if (named && !project.media_pool.asset(*named)) return std::unexpected(refuse(clip, join::MissingAsset{*named}));
  }
  return {};
}

// How much material the clip's media holds; none for a generator, which never runs short.
Made<std::optional<RationalTime>> material(const model::Project& project, const model::Clip& clip) {
  struct Visit {
    const model::Project& project;
    const model::Clip& clip;
    Made<std::optional<RationalTime>> operator()(const SourceId& id) const {
      const auto* s = project.media_pool.get(id);
      if (!s) return std::unexpected(CompileError(failure::NoSuchSource{id}));
      return s->summary.duration;
    }
    Made<std::optional<RationalTime>> operator()(const SequenceId& id) const {
      const auto* s = project.sequence(id);
      if (!s) return std::unexpected(CompileError(failure::NoSuchSequence{id}));
      // Measured at the rate of the clip's source range, the rate plan_joins also gives to Retime
      // for the position it compares with this.
      auto d = s->duration(clip.source_range.start.rate);
      if (!d) return std::unexpected(CompileError(failure::ClipNeeds{clip.id, Need::MeasurableSequence}));
      return *d;
    }
    Made<std::optional<RationalTime>> operator()(const GeneratorId&) const { return std::nullopt; }
  };
  return std::visit(Visit{project, clip}, clip.source);
}

std::expected<std::strong_ordering, CompileError> order(const RationalTime& a, const RationalTime& b) {
  auto o = te_time::time::compare(a, b);
  if (!o) return std::unexpected(CompileError(o.error()));
  return *o;
}

}  // namespace

Made<JoinPlan> plan_joins(const model::Project& project, const model::ClipList& clips, JoinMode mode) {
  using model::JoinPartner;
  using model::JoinWay;
  JoinPlan plan(clips.size());
  for (std::size_t k = 0; k < clips.size(); ++k) {
    const auto& clip = clips[k];
    if (!clip.transition) continue;
    const auto& t = *clip.transition;

    // From here on the length is in ticks of the clip's own timeline rate; a length that can't be
    // rescaled is refused as too long.
    auto d = t.duration.rescaled_to(clip.timeline.duration.rate);
    if (!d) return std::unexpected(refuse(clip, join::LongerThanClip{}));
    if (d->ticks <= 0) return std::unexpected(refuse(clip, join::ZeroLength{}));
    auto longer = order(*d, clip.timeline.duration);
    if (!longer) return std::unexpected(longer.error());
    // Equal lengths pass: on a clip of 24 ticks a transition of 24 is accepted and one of 25
    // refused.
    if (*longer == std::strong_ordering::greater) return std::unexpected(refuse(clip, join::LongerThanClip{}));

    RationalTime start = clip.timeline.start;
    if (t.from == JoinPartner::Underneath) {
      if (mode == JoinMode::Nothing) return std::unexpected(refuse(clip, join::NoTrackBelow{}));
      if (mode == JoinMode::Sound) return std::unexpected(refuse(clip, join::UnderneathForSound{}));
      if (auto a = check_assets(project, clip, t.params); !a) return std::unexpected(a.error());
      if (t.way == JoinWay::Out) {
        auto end = clip.timeline.end_exclusive();
        if (!end) return std::unexpected(CompileError(end.error()));
        // An Out join is placed against the clip's end: a clip over 100 to 150 with a 10-tick
        // transition gets a join starting at 140, where In would start at 100.
        auto s = end->checked_sub(*d);
        if (!s) return std::unexpected(CompileError(s.error()));
        start = *s;
      }
    } else {
      if (t.way == JoinWay::Out) return std::unexpected(refuse(clip, join::OutIntoPrevious{}));
      if (k == 0) return std::unexpected(refuse(clip, join::NoClipBefore{}));
      const auto& prev = clips[k - 1];
      auto prev_end = prev.timeline.end_exclusive();
      if (!prev_end) return std::unexpected(CompileError(prev_end.error()));
      auto meets = order(*prev_end, clip.timeline.start);
      if (!meets) return std::unexpected(meets.error());
      // The clips must touch exactly; a gap and an overlap are both refused.
      if (*meets != std::strong_ordering::equal) return std::unexpected(refuse(clip, join::NoClipBefore{}));

      auto available = material(project, prev);
      if (!available) return std::unexpected(available.error());
      if (*available) {
        auto r = retime::Retime::make(prev.time_map, prev.timeline.start, prev.source_range.start,
                                      prev.source_range.start.rate);
        // The previous clip has to play on under the transition, so its source position is taken
        // `d` past its end. At normal speed, with source start 80 and a clip over 0 to 100, a
        // 20-tick join reaches source 200: material of 200 passes, as the end is exclusive, and
        // 199 is refused. A clip played backwards runs below 0 instead.
        auto handle_end = prev_end->checked_add(*d);
        if (!handle_end) return std::unexpected(CompileError(handle_end.error()));
        auto s = r.source_at(*handle_end);
        if (!s) return std::unexpected(CompileError(s.error()));
        if (s->ticks < 0) return std::unexpected(refuse(clip, join::NoMaterialBeforeIn{}));
        auto beyond = order(*s, **available);
        if (!beyond) return std::unexpected(beyond.error());
        if (*beyond == std::strong_ordering::greater) return std::unexpected(refuse(clip, join::NoMaterialAfterOut{}));
      }
      plan[k - 1].outgoing = *d;
      if (auto a = check_assets(project, clip, t.params); !a) return std::unexpected(a.error());
    }
    plan[k].incoming = Join{start, *d, t.from, t.way};
  }
  return plan;
}

}  // namespace te_timeline::compile
