/*
 * Translates edit commands to and from JSON, where a command is an object whose key names the kind
 * and whose value is an object of fields. Reading starts in command_of, which finds the kind from
 * the key and passes the inner object to read_fields. Writing starts in command, which visits the
 * variant with Writer and wraps the result under the kind's name. Batches recurse through the same
 * two entry points. The two halves share no table of field names, so a key changed in read_fields
 * has to be changed in Writer too.
 */
#include "te_io/command_codec.hpp"

#include "common.hpp"
#include "te_io/decode.hpp"
#include "te_io/encode.hpp"
#include "te_io/tokens.hpp"

namespace te_io::command_codec {

namespace msg = te_io::messages;
namespace cmd = te_timeline::command;
namespace tl = te_timeline;
namespace id = te_types::id;
using cmd::CommandKind;

template <class T>
using Result = std::expected<T, IoError>;

// --------------------------------------------------------------- small forms

Value fields(std::string_view k1, Value v1) {
  // Starts from an explicit object, because a default JSON value is null. The longer overloads
  // build on this one.
  Value out = Value::object();
  out[std::string(k1)] = std::move(v1);
  return out;
}

Value fields(std::string_view k1, Value v1, std::string_view k2, Value v2) {
  // Adds to the one-key object by subscript, so repeating a key would overwrite the first value
  // instead of failing.
  Value out = fields(k1, std::move(v1));
  out[std::string(k2)] = std::move(v2);
  return out;
}

Value fields(std::string_view k1, Value v1, std::string_view k2, Value v2, std::string_view k3, Value v3) {
  // Values are taken by value and moved down the chain, so a large embedded track or clip is not
  // copied at each level.
  Value out = fields(k1, std::move(v1), k2, std::move(v2));
  out[std::string(k3)] = std::move(v3);
  return out;
}

// The name written here has to be one that kind_from_name maps back to the same kind, or
// command_of cannot read the result. Removing a track gives an outer object with one member, the
// kind's name, holding {"track": id}.
Value tagged(CommandKind kind, Value f) { return fields(cmd::kind_name(kind), std::move(f)); }

// The key records which alternative the variant holds, since ids are written as plain text.
// owner_of relies on that key to choose the id type again.
Value owner(const cmd::EffectOwner& o) {
  if (const auto* c = std::get_if<id::ClipId>(&o)) {
    return fields("clip", c->to_string());
  }
  // With the clip case handled above, std::get expects a track id. It throws on another
  // alternative, so a new kind of owner needs its own branch before this line.
  return fields("track", std::get<id::TrackId>(o).to_string());
}

// Tries the keys in a fixed order and stops at the first one present. If both "clip" and "track"
// are there, the clip is used and the track is not looked at. A key that is present but holds a
// bad id fails at once and does not fall through to the next.
Result<cmd::EffectOwner> owner_of(const At& at) {
  if (auto c = TE_TRY(at.optional("clip"))) {
    return cmd::EffectOwner(TE_TRY(decode::id<id::ClipId>(*c)));
  }
  if (auto t = TE_TRY(at.optional("track"))) {
    return cmd::EffectOwner(TE_TRY(decode::id<id::TrackId>(*t)));
  }
  // Neither key was present, so the error belongs to the owner object as a whole.
  return std::unexpected(at.bad(msg::effect_without_owner));
}

// Same scheme as owner, with three alternatives. The key is what tells them apart when reading.
Value param_owner(const cmd::ParamOwner& o) {
  if (const auto* e = std::get_if<id::EffectId>(&o)) {
    return fields("effect", e->to_string());
  }
  // A join has no id of its own in this form: it is written as the id of the clip that JoinOwner
  // carries.
  if (const auto* j = std::get_if<cmd::JoinOwner>(&o)) {
    return fields("join", j->clip.to_string());
  }
  return fields("generator", std::get<id::GeneratorId>(o).to_string());
}

// Mirrors param_owner. Precedence is effect, then join, then generator, so an object with both
// "join" and "generator" reads as a join.
Result<cmd::ParamOwner> param_owner_of(const At& at) {
  if (auto e = TE_TRY(at.optional("effect"))) {
    return cmd::ParamOwner(TE_TRY(decode::id<id::EffectId>(*e)));
  }
  if (auto j = TE_TRY(at.optional("join"))) {
    // The id under "join" is decoded as a clip id and then wrapped, which keeps it distinct from a
    // plain clip in the variant.
    return cmd::ParamOwner(cmd::JoinOwner{TE_TRY(decode::id<id::ClipId>(*j))});
  }
  if (auto g = TE_TRY(at.optional("generator"))) {
    return cmd::ParamOwner(TE_TRY(decode::id<id::GeneratorId>(*g)));
  }
  return std::unexpected(at.bad(msg::param_without_owner));
}

Value flags(const cmd::TrackFlags& f) { return fields("locked", f.locked, "muted", f.muted, "solo", f.solo); }

// All three flags are required, and a missing one is not taken as false. They are read as muted,
// locked, solo, so that order decides which error is reported when several are wrong.
Result<cmd::TrackFlags> flags_of(const At& at) {
  cmd::TrackFlags out;
  auto muted_at = TE_TRY(at.field("muted"));
  out.muted = TE_TRY(muted_at.boolean());
  auto locked_at = TE_TRY(at.field("locked"));
  out.locked = TE_TRY(locked_at.boolean());
  auto solo_at = TE_TRY(at.field("solo"));
  out.solo = TE_TRY(solo_at.boolean());
  return out;
}

// Limits the number to max_index while the position in the JSON is still known, so an index that
// is too large is reported at its own place.
Result<std::uint64_t> index_of(const At& at) { return at.unsigned_within(max_index); }

// The optional "index" of an entry that undo puts back where it was.
Result<std::optional<std::uint64_t>> place_of(const At& at) {
  // Takes the object that contains the index, not the index itself. An absent index gives an empty
  // optional, while one that is present but out of range still fails.
  auto i = TE_TRY(at.optional("index"));
  if (!i) return std::optional<std::uint64_t>();
  return std::optional<std::uint64_t>(TE_TRY(index_of(*i)));
}

// Counterpart of place_of. The test is for presence, not for the number: an index of 0 is written
// as "index": 0, and an empty optional adds no key.
Value with_place(Value v, const std::optional<std::uint64_t>& index) {
  if (index) v["index"] = *index;
  return v;
}

namespace {

// A required field of the fields object.
#define FIELD(name, key) auto name = TE_TRY(f.field(key))

// Reads a word and maps it through `lookup`, which can be any callable whose result tests false
// when there is no match. E cannot be deduced from the arguments, so callers spell it out.
template <class E, class Lookup>
Result<E> named(const At& at, Lookup lookup, std::string_view message) {
  auto s = TE_TRY(at.string());
  auto v = lookup(s);
  if (!v) {
    // The lookup gives no reason for its failure, so the caller's message is attached to the
    // position of the word.
    return std::unexpected(at.bad(message));
  }
  return *v;
}

// Goes through ParamId::make, so the model's own check on the id applies. Its refusal leaves this
// function as an IoError through TE_TRY.
Result<tl::param::ParamId> param_id(const At& at) {
  auto s = TE_TRY(at.string());
  return TE_TRY(tl::param::ParamId::make(std::string(s)));
}

// Decodes the inner object for one kind. The FIELD macro declares a local and returns from this
// function if the key is absent, and it refers to the parameter by the name `f`, so that name has
// to stay. The first problem met is the one reported, which makes the order of steps in a case
// visible to the user. Members of `f` that a case does not ask for are passed over.
Result<Command> read_fields(CommandKind kind, const At& f) {
  using K = CommandKind;
  unknown::Residue dropped;  // embedded objects keep no unknown keys
  switch (kind) {
    case K::AddSequence: {
      FIELD(s, "sequence");
      return cmd::AddSequence{TE_TRY(decode::sequence(s, dropped))};
    }
    case K::RemoveSequence: {
      FIELD(s, "sequence");
      return cmd::RemoveSequence{TE_TRY(decode::id<id::SequenceId>(s))};
    }
    case K::SetSequenceName: {
      FIELD(s, "sequence");
      // The id is decoded before the next field is fetched, so a bad id is reported ahead of a
      // missing name. Cases that fetch their fields together report in a different order.
      auto sid = TE_TRY(decode::id<id::SequenceId>(s));
      FIELD(n, "name");
      return cmd::SetSequenceName{sid, TE_TRY(decode::text(n))};
    }
    case K::SetMasterGain: {
      FIELD(s, "sequence");
      auto sid = TE_TRY(decode::id<id::SequenceId>(s));
      FIELD(g, "gain");
      return cmd::SetMasterGain{sid, TE_TRY(decode::animated<double>(g))};
    }
    case K::AddGenerator: {
      FIELD(g, "generator");
      return cmd::AddGenerator{TE_TRY(decode::generator(g, dropped))};
    }
    case K::RemoveGenerator: {
      FIELD(g, "generator");
      return cmd::RemoveGenerator{TE_TRY(decode::id<id::GeneratorId>(g))};
    }
    case K::AddTrack: {
      FIELD(s, "sequence");
      auto sid = TE_TRY(decode::id<id::SequenceId>(s));
      FIELD(t, "track");
      auto track = TE_TRY(decode::track(t, dropped));
      // Unlike the index read by place_of, this one is required: an added track has no default
      // position.
      FIELD(i, "index");
      return cmd::AddTrack{sid, std::move(track), TE_TRY(index_of(i))};
    }
    case K::RemoveTrack: {
      FIELD(t, "track");
      return cmd::RemoveTrack{TE_TRY(decode::id<id::TrackId>(t))};
    }
    case K::MoveTrack: {
      FIELD(t, "track");
      auto tid = TE_TRY(decode::id<id::TrackId>(t));
      FIELD(to, "to");
      return cmd::MoveTrack{tid, TE_TRY(index_of(to))};
    }
    case K::SetTrackFlags: {
      FIELD(t, "track");
      auto tid = TE_TRY(decode::id<id::TrackId>(t));
      FIELD(fl, "flags");
      return cmd::SetTrackFlags{tid, TE_TRY(flags_of(fl))};
    }
    case K::SetTrackBlend: {
      // Both fields are fetched before either is decoded, and then the id is decoded before the
      // word. A missing "blend" is therefore reported first, but with a bad track id and an
      // unknown blend word, the id is reported.
      FIELD(b, "blend");
      FIELD(t, "track");
      auto tid = TE_TRY(decode::id<id::TrackId>(t));
      auto mode = TE_TRY(named<te_image::blend::BlendMode>(b, te_image::blend::BlendMode::from_key, msg::unknown_blend));
      return cmd::SetTrackBlend{tid, mode};
    }
    case K::SetTrackMatte: {
      FIELD(t, "track");
      auto tid = TE_TRY(decode::id<id::TrackId>(t));
      // Stays empty when "matte" is absent. The command is still built and carries the absence of
      // a matte as its value, so absence here is data and not an error.
      std::optional<tl::model::Matte> matte;
      if (auto m = TE_TRY(f.optional("matte"))) {
        matte = TE_TRY(decode::matte(*m));
      }
      return cmd::SetTrackMatte{tid, matte};
    }
    case K::SetTrackOpacity: {
      FIELD(t, "track");
      auto tid = TE_TRY(decode::id<id::TrackId>(t));
      FIELD(o, "opacity");
      return cmd::SetTrackOpacity{tid, TE_TRY(decode::animated<double>(o))};
    }
    case K::SetTrackName: {
      FIELD(t, "track");
      auto tid = TE_TRY(decode::id<id::TrackId>(t));
      FIELD(n, "name");
      return cmd::SetTrackName{tid, TE_TRY(decode::text(n))};
    }
    case K::InsertClip: {
      FIELD(t, "track");
      auto tid = TE_TRY(decode::id<id::TrackId>(t));
      FIELD(c, "clip");
      return cmd::InsertClip{tid, TE_TRY(decode::clip(c, dropped))};
    }
    case K::RemoveClip: {
      FIELD(c, "clip");
      return cmd::RemoveClip{TE_TRY(decode::id<id::ClipId>(c))};
    }
    case K::MoveClip: {
      FIELD(c, "clip");
      auto cid = TE_TRY(decode::id<id::ClipId>(c));
      FIELD(t, "to_track");
      auto tid = TE_TRY(decode::id<id::TrackId>(t));
      FIELD(s, "to_start");
      return cmd::MoveClip{cid, tid, TE_TRY(decode::time(s))};
    }
    case K::SetClipRanges: {
      FIELD(c, "clip");
      auto cid = TE_TRY(decode::id<id::ClipId>(c));
      // Both ranges come from the same decoder, so exchanging them in the initialiser below could
      // go unnoticed by the compiler. The timeline range goes before the source range.
      FIELD(t, "timeline");
      auto timeline = TE_TRY(decode::range(t));
      FIELD(s, "source");
      return cmd::SetClipRanges{cid, timeline, TE_TRY(decode::range(s))};
    }
    case K::SplitClip: {
      FIELD(c, "clip");
      auto cid = TE_TRY(decode::id<id::ClipId>(c));
      FIELD(a, "at");
      auto when = TE_TRY(decode::time(a));
      // The id for the right part is read from the command and not generated here, so decoding the
      // same bytes twice gives the same id.
      FIELD(r, "right");
      return cmd::SplitClip{cid, when, TE_TRY(decode::id<id::ClipId>(r))};
    }
    case K::MergeClips: {
      // Left and right are both clip ids, so the type system cannot catch a swap. Keep the order
      // of the initialiser in step with the struct.
      FIELD(l, "left");
      auto left = TE_TRY(decode::id<id::ClipId>(l));
      FIELD(r, "right");
      return cmd::MergeClips{left, TE_TRY(decode::id<id::ClipId>(r))};
    }
    case K::SetClipTimeMap: {
      FIELD(c, "clip");
      auto cid = TE_TRY(decode::id<id::ClipId>(c));
      FIELD(m, "time_map");
      return cmd::SetClipTimeMap{cid, TE_TRY(decode::time_map(m))};
    }
    case K::SetClipPitchPreserve: {
      FIELD(c, "clip");
      auto cid = TE_TRY(decode::id<id::ClipId>(c));
      FIELD(p, "preserve");
      return cmd::SetClipPitchPreserve{cid, TE_TRY(p.boolean())};
    }
    case K::SetClipOpacity: {
      FIELD(c, "clip");
      auto cid = TE_TRY(decode::id<id::ClipId>(c));
      FIELD(o, "opacity");
      return cmd::SetClipOpacity{cid, TE_TRY(decode::animated<double>(o))};
    }
    case K::SetClipGain: {
      FIELD(c, "clip");
      auto cid = TE_TRY(decode::id<id::ClipId>(c));
      FIELD(g, "gain");
      return cmd::SetClipGain{cid, TE_TRY(decode::animated<double>(g))};
    }
    case K::SetClipLabel: {
      FIELD(c, "clip");
      auto cid = TE_TRY(decode::id<id::ClipId>(c));
      FIELD(l, "label");
      return cmd::SetClipLabel{cid, TE_TRY(decode::text(l))};
    }
    case K::SetClipTransition: {
      FIELD(c, "clip");
      auto cid = TE_TRY(decode::id<id::ClipId>(c));
      // An absent "transition" gives a command that carries none. One that is present but
      // malformed fails and is not treated as absent.
      std::optional<tl::model::Transition> transition;
      if (auto t = TE_TRY(f.optional("transition"))) {
        transition = TE_TRY(decode::transition(*t));
      }
      return cmd::SetClipTransition{cid, std::move(transition)};
    }
    case K::AddEffect: {
      // The owner is a small object of its own, {"clip": id} or {"track": id}, not a bare id,
      // because the effect can belong to either.
      FIELD(o, "owner");
      auto own = TE_TRY(owner_of(o));
      FIELD(e, "effect");
      auto fx = TE_TRY(decode::effect(e, dropped));
      FIELD(i, "index");
      return cmd::AddEffect{own, std::move(fx), TE_TRY(index_of(i))};
    }
    case K::RemoveEffect: {
      FIELD(e, "effect");
      return cmd::RemoveEffect{TE_TRY(decode::id<id::EffectId>(e))};
    }
    case K::SetClipMask: {
      FIELD(c, "clip");
      auto cid = TE_TRY(decode::id<id::ClipId>(c));
      std::optional<tl::effect::EffectMask> mask;
      if (auto m = TE_TRY(f.optional("mask"))) {
        mask = TE_TRY(decode::effect_mask(*m));
      }
      return cmd::SetClipMask{cid, std::move(mask)};
    }
    case K::SetEffectEnabled: {
      FIELD(e, "effect");
      auto eid = TE_TRY(decode::id<id::EffectId>(e));
      FIELD(en, "enabled");
      return cmd::SetEffectEnabled{eid, TE_TRY(en.boolean())};
    }
    case K::SetEffectMask: {
      FIELD(e, "effect");
      auto eid = TE_TRY(decode::id<id::EffectId>(e));
      // Follows the pattern of SetClipMask: absent means that the command carries no mask.
      std::optional<tl::effect::EffectMask> mask;
      if (auto m = TE_TRY(f.optional("mask"))) {
        mask = TE_TRY(decode::effect_mask(*m));
      }
      return cmd::SetEffectMask{eid, std::move(mask)};
    }
    case K::SetParam: {
      FIELD(o, "owner");
      auto own = TE_TRY(param_owner_of(o));
      FIELD(p, "param");
      auto pid = TE_TRY(param_id(p));
      FIELD(v, "value");
      auto value = TE_TRY(decode::animated<tl::param::Value>(v));
      // place_of gets `f` itself because the optional "index" sits beside "owner" and "param".
      // Braced initialisers run left to right, so the index is read last, after the moves. An
      // early return there loses nothing, since the moved values are locals.
      return cmd::SetParam{own, std::move(pid), std::move(value), TE_TRY(place_of(f))};
    }
    case K::ClearParam: {
      FIELD(o, "owner");
      auto own = TE_TRY(param_owner_of(o));
      FIELD(p, "param");
      return cmd::ClearParam{own, TE_TRY(param_id(p))};
    }
    case K::AddMarker: {
      FIELD(s, "sequence");
      auto sid = TE_TRY(decode::id<id::SequenceId>(s));
      FIELD(m, "marker");
      return cmd::AddMarker{sid, TE_TRY(decode::marker(m, dropped))};
    }
    case K::RemoveMarker: {
      FIELD(m, "marker");
      return cmd::RemoveMarker{TE_TRY(decode::id<id::MarkerId>(m))};
    }
    case K::MoveMarker: {
      FIELD(m, "marker");
      auto mid = TE_TRY(decode::id<id::MarkerId>(m));
      FIELD(t, "to");
      return cmd::MoveMarker{mid, TE_TRY(decode::time(t))};
    }
    case K::SetMarkerText: {
      FIELD(m, "marker");
      auto mid = TE_TRY(decode::id<id::MarkerId>(m));
      FIELD(t, "text");
      return cmd::SetMarkerText{mid, TE_TRY(decode::text(t))};
    }
    case K::SetMarkerColour: {
      // Fetched in the same order as for SetTrackBlend: both keys have to exist before the id and
      // then the word are decoded.
      FIELD(c, "colour");
      FIELD(m, "marker");
      auto mid = TE_TRY(decode::id<id::MarkerId>(m));
      auto colour = TE_TRY(named<tl::model::MarkerColour>(c, tokens::colour_of, msg::unknown_colour));
      return cmd::SetMarkerColour{mid, colour};
    }
    case K::SetSourceOverrides: {
      FIELD(s, "source");
      auto sid = TE_TRY(decode::id<id::SourceId>(s));
      FIELD(o, "overrides");
      return cmd::SetSourceOverrides{sid, TE_TRY(decode::overrides(o))};
    }
    case K::SetSourceLabel: {
      FIELD(s, "source");
      auto sid = TE_TRY(decode::id<id::SourceId>(s));
      FIELD(l, "label");
      return cmd::SetSourceLabel{sid, TE_TRY(decode::text(l))};
    }
    case K::SetSourceLocality: {
      FIELD(l, "locality");
      FIELD(s, "source");
      auto sid = TE_TRY(decode::id<id::SourceId>(s));
      auto locality = TE_TRY(named<tl::source::Locality>(l, tokens::locality_of, msg::unknown_locality));
      return cmd::SetSourceLocality{sid, locality};
    }
    case K::SetProfileSize: {
      FIELD(s, "size");
      return cmd::SetProfileSize{TE_TRY(decode::size(s))};
    }
    case K::SetProfileDelivery: {
      FIELD(d, "delivery");
      auto delivery = TE_TRY(decode::colour_space(d));
      // The working space an undo puts back.
      std::optional<te_image::colour::WorkingSpace> space;
      if (auto w = TE_TRY(f.optional("working_space"))) space = TE_TRY(decode::working_space(*w));
      return cmd::SetProfileDelivery{delivery, space};
    }
    case K::SetProfileBus: {
      FIELD(b, "bus");
      return cmd::SetProfileBus{TE_TRY(decode::channels(b))};
    }
    case K::SetWorkingSpace: {
      FIELD(s, "space");
      return cmd::SetWorkingSpace{TE_TRY(decode::working_space(s))};
    }
    case K::SetBlendSpace: {
      // The key "blend" holds a blend space here, whereas in SetTrackBlend it holds the word for a
      // blend mode. The two need different decoders.
      FIELD(b, "blend");
      return cmd::SetBlendSpace{TE_TRY(decode::blend_space(b))};
    }
    case K::SetAnalysis: {
      FIELD(r, "result");
      auto result = TE_TRY(decode::analysis(r));
      // As in SetParam, the optional index is a sibling of "result", so it is looked up in `f`.
      return cmd::SetAnalysis{std::move(result), TE_TRY(place_of(f))};
    }
    case K::RemoveAnalysis: {
      FIELD(k, "kind");
      FIELD(s, "source");
      auto sid = TE_TRY(decode::id<id::SourceId>(s));
      auto kind_value = TE_TRY(named<tl::analysis::AnalysisKind>(k, tokens::analysis_of, msg::unknown_analysis));
      // Fetched after the other two are decoded, so a missing "params" is reported only if the
      // source id and the kind were good. Its value is a content hash, not the parameters
      // themselves.
      FIELD(p, "params");
      return cmd::RemoveAnalysis{sid, kind_value, TE_TRY(decode::content_hash(p))};
    }
    case K::SetSeed: {
      FIELD(s, "seed");
      // A seed is a plain unsigned number, so it is read without the max_index limit that index_of
      // applies.
      return cmd::SetSeed{TE_TRY(s.unsigned_int())};
    }
    case K::Batch: {
      FIELD(c, "commands");
      // The limit is checked as the array is opened, before the reserve below, so the memory
      // reserved is bounded by max_batch_commands and not by the input.
      auto elements = TE_TRY(c.array(cmd::max_batch_commands));
      std::vector<Command> inner;
      inner.reserve(elements.size());
      for (std::size_t i = 0; i < elements.size(); ++i) {
        auto e = elements[i];
        // Each element is a complete tagged command and goes back through command_of. The first
        // element that fails ends the whole batch, so no partial batch is returned.
        inner.push_back(TE_TRY(command_of(e)));
      }
      // The list is handed to cmd::batch instead of being put into the struct directly, because
      // the model may refuse it. That refusal is passed on as an IoError.
      return TE_TRY(cmd::batch(std::move(inner)));
    }
  }
  // Reached by a kind that has no case above. The switch has no default label, which lets
  // compilers that check enumeration switches warn about one that was forgotten.
  return std::unexpected(f.bad(msg::unknown_command));
}

#undef FIELD

}  // namespace

// Reads one tagged command. The kind is taken from the first key that keys() gives, and other
// members of the outer object are not consulted. The checks run from the outside in: the value is
// an object, it has a key, the key names a kind, and then the fields are decoded.
Result<Command> command_of(const At& at) {
  if (!at.value().is_object()) {
    return std::unexpected(at.expected_error(msg::object));
  }
  auto keys = TE_TRY(at.keys());
  // Has to come before front(), which is undefined on an empty list. The input {} ends here.
  if (keys.empty()) {
    return std::unexpected(at.bad(msg::command_without_kind));
  }
  auto kind = cmd::kind_from_name(keys.front());
  // An unknown name is refused before its value is looked at, so the contents of such a command do
  // not affect the error.
  if (!kind) {
    return std::unexpected(at.bad(msg::unknown_command));
  }
  auto f = TE_TRY(at.field(keys.front()));
  return read_fields(*kind, f);
}

// -------------------------------------------------------------------- writing

namespace {

std::string text_of(const auto& id) { return id.to_string(); }

Value optional_of(const auto& value, auto writer) { return value ? writer(*value) : Value(nullptr); }

// Visitor with an overload for each command struct. std::visit needs one return type for all of
// them, so overloads that cannot fail return Result<Value> as well. A struct added to the variant
// without a matching overload normally stops compilation here, while the reading switch gives at
// most a warning. Keys are spelled exactly as read_fields asks for them.
struct Writer {
  // Passed to the encoders of whole objects, which take a Residue to restore unknown keys from. It
  // has to be empty, and it is held by reference, so it has to outlive the visit.
  const unknown::Residue& none;

  Result<Value> operator()(const cmd::AddSequence& c) const {
    return fields("sequence", TE_TRY(encode::sequence(c.sequence, none)));
  }
  Result<Value> operator()(const cmd::RemoveSequence& c) const { return fields("sequence", text_of(c.sequence)); }
  Result<Value> operator()(const cmd::SetSequenceName& c) const {
    return fields("name", c.name.str(), "sequence", text_of(c.sequence));
  }
  Result<Value> operator()(const cmd::SetMasterGain& c) const {
    return fields("gain", encode::animated(c.gain), "sequence", text_of(c.sequence));
  }
  Result<Value> operator()(const cmd::AddGenerator& c) const {
    return fields("generator", encode::generator(c.generator, none));
  }
  Result<Value> operator()(const cmd::RemoveGenerator& c) const { return fields("generator", text_of(c.generator)); }
  Result<Value> operator()(const cmd::AddTrack& c) const {
    return fields("index", c.index, "sequence", text_of(c.sequence), "track", TE_TRY(encode::track(c.track, none)));
  }
  Result<Value> operator()(const cmd::RemoveTrack& c) const { return fields("track", text_of(c.track)); }
  Result<Value> operator()(const cmd::MoveTrack& c) const { return fields("to", c.to, "track", text_of(c.track)); }
  Result<Value> operator()(const cmd::SetTrackFlags& c) const {
    return fields("flags", flags(c.flags), "track", text_of(c.track));
  }
  Result<Value> operator()(const cmd::SetTrackBlend& c) const {
    auto word = tokens::blend(c.blend);
    // An empty word stands for a mode without one. It is turned into nullopt so that encode::token
    // sees that there is no word, instead of an empty string being written as if it were the mode.
    // The outcome passes through TE_TRY because token can fail.
    auto blend = TE_TRY(encode::token(word.empty() ? std::nullopt : std::optional(word), "blend"));
    return fields("blend", std::move(blend), "track", text_of(c.track));
  }
  Result<Value> operator()(const cmd::SetTrackMatte& c) const {
    // The optional is passed whole, so the encoder decides how an absent matte looks in the JSON.
    return fields("matte", encode::matte(c.matte), "track", text_of(c.track));
  }
  Result<Value> operator()(const cmd::SetTrackOpacity& c) const {
    return fields("opacity", encode::animated(c.opacity), "track", text_of(c.track));
  }
  Result<Value> operator()(const cmd::SetTrackName& c) const {
    return fields("name", c.name.str(), "track", text_of(c.track));
  }
  Result<Value> operator()(const cmd::InsertClip& c) const {
    return fields("clip", TE_TRY(encode::clip(c.clip, none)), "track", text_of(c.track));
  }
  Result<Value> operator()(const cmd::RemoveClip& c) const { return fields("clip", text_of(c.clip)); }
  Result<Value> operator()(const cmd::MoveClip& c) const {
    return fields("clip", text_of(c.clip), "to_start", encode::time(c.to_start), "to_track", text_of(c.to_track));
  }
  Result<Value> operator()(const cmd::SetClipRanges& c) const {
    // The keys are what separate the two ranges once written. Their order here differs from the
    // reading order, which does not matter because the reader looks fields up by name.
    return fields("clip", text_of(c.clip), "source", encode::range(c.source), "timeline", encode::range(c.timeline));
  }
  Result<Value> operator()(const cmd::SplitClip& c) const {
    return fields("at", encode::time(c.at), "clip", text_of(c.clip), "right", text_of(c.right));
  }
  Result<Value> operator()(const cmd::MergeClips& c) const {
    return fields("left", text_of(c.left), "right", text_of(c.right));
  }
  Result<Value> operator()(const cmd::SetClipTimeMap& c) const {
    return fields("clip", text_of(c.clip), "time_map", encode::time_map(c.time_map));
  }
  Result<Value> operator()(const cmd::SetClipPitchPreserve& c) const {
    return fields("clip", text_of(c.clip), "preserve", c.preserve);
  }
  Result<Value> operator()(const cmd::SetClipOpacity& c) const {
    return fields("clip", text_of(c.clip), "opacity", encode::animated(c.opacity));
  }
  Result<Value> operator()(const cmd::SetClipGain& c) const {
    return fields("clip", text_of(c.clip), "gain", encode::animated(c.gain));
  }
  Result<Value> operator()(const cmd::SetClipLabel& c) const {
    return fields("clip", text_of(c.clip), "label", c.label.str());
  }
  Result<Value> operator()(const cmd::SetClipTransition& c) const {
    return fields("clip", text_of(c.clip), "transition", encode::transition(c.transition));
  }
  Result<Value> operator()(const cmd::AddEffect& c) const {
    return fields("effect", encode::effect(c.effect, none), "index", c.index, "owner", owner(c.owner));
  }
  Result<Value> operator()(const cmd::RemoveEffect& c) const { return fields("effect", text_of(c.effect)); }
  Result<Value> operator()(const cmd::SetEffectEnabled& c) const {
    return fields("effect", text_of(c.effect), "enabled", c.enabled);
  }
  Result<Value> operator()(const cmd::SetClipMask& c) const {
    return fields("clip", text_of(c.clip), "mask", encode::effect_mask(c.mask));
  }
  Result<Value> operator()(const cmd::SetEffectMask& c) const {
    return fields("effect", text_of(c.effect), "mask", encode::effect_mask(c.mask));
  }
  Result<Value> operator()(const cmd::SetParam& c) const {
    // The index is added afterwards because it is optional: place_of reads a missing key back as
    // an empty optional, so the round trip keeps the difference between no index and index 0.
    return with_place(fields("owner", param_owner(c.owner), "param", c.param.str(), "value", encode::animated(c.value)),
                      c.index);
  }
  Result<Value> operator()(const cmd::ClearParam& c) const {
    return fields("owner", param_owner(c.owner), "param", c.param.str());
  }
  Result<Value> operator()(const cmd::AddMarker& c) const {
    return fields("marker", encode::marker(c.marker, none), "sequence", text_of(c.sequence));
  }
  Result<Value> operator()(const cmd::RemoveMarker& c) const { return fields("marker", text_of(c.marker)); }
  Result<Value> operator()(const cmd::MoveMarker& c) const {
    return fields("marker", text_of(c.marker), "to", encode::time(c.to));
  }
  Result<Value> operator()(const cmd::SetMarkerText& c) const {
    return fields("marker", text_of(c.marker), "text", c.text.str());
  }
  Result<Value> operator()(const cmd::SetMarkerColour& c) const {
    // The word goes in directly, without the empty-word check that SetTrackBlend makes.
    return fields("colour", tokens::colour_key(c.colour), "marker", text_of(c.marker));
  }
  Result<Value> operator()(const cmd::SetSourceOverrides& c) const {
    return fields("overrides", encode::overrides(c.overrides), "source", text_of(c.source));
  }
  Result<Value> operator()(const cmd::SetSourceLabel& c) const {
    return fields("label", c.label.str(), "source", text_of(c.source));
  }
  Result<Value> operator()(const cmd::SetSourceLocality& c) const {
    return fields("locality", tokens::locality_key(c.locality), "source", text_of(c.source));
  }
  Result<Value> operator()(const cmd::SetProfileSize& c) const { return fields("size", encode::size(c.size)); }
  Result<Value> operator()(const cmd::SetProfileDelivery& c) const {
    Value v = fields("delivery", encode::colour_space(c.delivery));
    // Written only when set. The reader turns the missing key back into an empty optional.
    if (c.working_space) v["working_space"] = encode::working_space(*c.working_space);
    return v;
  }
  Result<Value> operator()(const cmd::SetProfileBus& c) const { return fields("bus", encode::channels(c.bus)); }
  Result<Value> operator()(const cmd::SetWorkingSpace& c) const {
    return fields("space", encode::working_space(c.space));
  }
  Result<Value> operator()(const cmd::SetBlendSpace& c) const { return fields("blend", encode::blend_space(c.blend)); }
  Result<Value> operator()(const cmd::SetAnalysis& c) const {
    return with_place(fields("result", encode::analysis(c.result)), c.index);
  }
  Result<Value> operator()(const cmd::RemoveAnalysis& c) const {
    // The hash is written as text, the form that decode::content_hash reads from "params".
    return fields("kind", tokens::analysis_key(c.kind), "params", c.params.to_string(), "source", text_of(c.source));
  }
  Result<Value> operator()(const cmd::SetSeed& c) const { return fields("seed", c.seed); }
  // Calls command for each inner command, so every element carries its own kind. Two commands give
  // {"commands": [{kind: {...}}, {kind: {...}}]}. If one cannot be written, its error is returned
  // and the partial list is discarded.
  Result<Value> operator()(const cmd::Batch& c) const {
    Value list = Value::array();
    for (const auto& inner : c.commands) {
      list.push_back(TE_TRY(command(inner)));
    }
    return fields("commands", std::move(list));
  }
};

}  // namespace

Result<Value> command(const Command& c) {
  // Built once, on the first call, and const from then on, so calls and nested batches can share
  // it. Being static, it also outlives the Writer that refers to it.
  static const unknown::Residue none;
  auto f = TE_TRY(std::visit(Writer{none}, c.value));
  // The tag comes from kind() and the fields from the variant, so the two have to agree or the
  // reader would decode the fields as another kind.
  return tagged(c.kind(), std::move(f));
}

}  // namespace te_io::command_codec
