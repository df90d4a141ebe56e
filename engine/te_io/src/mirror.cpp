/*
 * Answers a question about one object of a project with JSON text. read_ask turns a small request,
 * such as one "track" key with an identifier, into an Ask, and describe turns that Ask into text.
 * describe first rebuilds the unknown members kept with the project, then offers the ask to
 * print_streamed, which prints sequences, tracks, track parts and clips directly. Other kinds go
 * through find, which builds a JSON value that is printed compactly afterwards. Text, nothing (no
 * such object) and an error stay three separate outcomes all the way out.
 */
#include "te_io/mirror.hpp"

#include "common.hpp"
#include "te_io/document.hpp"
#include "te_io/encode.hpp"
#include "stream.hpp"

namespace te_io::mirror {

namespace err = te_io::error;
namespace msg = te_io::messages;
namespace tl = te_timeline;
using json::At;

namespace {

// Reads a textual identifier into the ask form that carries it. Two refusals are kept apart: a
// value that is not a string gets the general "identifier expected" error, while a string
// Id::parse rejects gets the caller's message, so the parser's own error is dropped.
template <class Id, class Form>
std::expected<Ask, IoError> identified(const At& at, std::string_view message) {
  if (!at.value().is_string()) {
    return std::unexpected(at.expected_error(msg::identifier));
  }
  auto parsed = Id::parse(at.value().template get_ref<const std::string&>());
  if (!parsed) {
    return std::unexpected(at.bad(message));
  }
  return Ask(Form{*parsed});
}

// {"id": track id, "from": n, "count": n}; both numbers may be left out (0), nothing else is read.
std::expected<Ask, IoError> track_part(const At& at) {
  if (!at.value().is_object()) return std::unexpected(at.expected_error(msg::object));
  const auto keys = TE_TRY(at.keys());
  // Member names are checked before "id" is read, so a misspelt "cuont" beside a missing "id" is
  // reported as an unknown member and not as a missing one.
  for (const auto key : keys) {
    if (key != "id" && key != "from" && key != "count") return std::unexpected(TE_TRY(at.field(key)).bad(msg::unknown_ask_member));
  }
  // identified yields an Ask that holds ask::Track on success, so the std::get below cannot throw;
  // only the identifier is taken over into the part.
  auto id = TE_TRY(identified<te_types::id::TrackId, ask::Track>(TE_TRY(at.field("id")), msg::not_track_id));
  ask::TrackPart part{std::get<ask::Track>(id).id};
  if (auto from = TE_TRY(at.optional("from"))) part.from = TE_TRY(from->unsigned_int());
  if (auto count = TE_TRY(at.optional("count"))) part.count = TE_TRY(count->unsigned_int());
  return Ask(part);
}

}  // namespace

std::expected<Ask, IoError> read_ask(std::string_view bytes) {
  // The size is tested before parsing, so an oversized request costs no parse. Exactly
  // max_ask_bytes is still accepted.
  if (bytes.size() > max_ask_bytes) {
    return std::unexpected(IoError(err::TooLarge{bytes.size(), max_ask_bytes}));
  }
  auto value = TE_TRY(json::parse(bytes));
  At root = At::root(value);
  // Both tests are needed: an array of one element also has size 1, and an empty object would
  // leave keys.front() below without an element to return.
  if (!value.is_object() || value.size() != 1) {
    return std::unexpected(root.expected_error(msg::single_key_object));
  }
  auto keys = TE_TRY(root.keys());
  std::string_view key = keys.front();
  auto member = TE_TRY(root.field(key));
  using namespace te_types::id;
  // The key alone decides here; whatever value stands under "project" is accepted and ignored.
  if (key == "project") return Ask(ask::Whole{});
  if (key == "sequence") {
    // A sequence can be named in two ways, by position or by identifier, and the JSON type picks
    // which. 0 means the first sequence; -1 and 1.5 are numbers but not unsigned ones, so they get
    // the position error instead of the identifier error.
    if (member.value().is_number()) {
      if (!member.value().is_number_unsigned()) {
        return std::unexpected(member.bad(msg::not_sequence_position));
      }
      return Ask(ask::SequenceAt{member.value().get<std::uint64_t>()});
    }
    return identified<SequenceId, ask::Sequence>(member, msg::not_sequence_id);
  }
  if (key == "track") return identified<TrackId, ask::Track>(member, msg::not_track_id);
  if (key == "track_part") return track_part(member);
  if (key == "clip") return identified<ClipId, ask::Clip>(member, msg::not_clip_id);
  if (key == "marker") return identified<MarkerId, ask::Marker>(member, msg::not_marker_id);
  if (key == "effect") return identified<EffectId, ask::Effect>(member, msg::not_effect_id);
  if (key == "source") return identified<SourceId, ask::Source>(member, msg::not_source_id);
  if (key == "generator") return identified<GeneratorId, ask::Generator>(member, msg::not_generator_id);
  return std::unexpected(member.bad(msg::unknown_object_kind));
}

namespace {

using Value = nlohmann::json;
using Found = std::expected<std::optional<Value>, IoError>;

Found whole(const tl::model::Project& project, const unknown::Residue& residue) {
  // Only the document's head members are taken, and the writers never drop one for a kept unknown member
  // (written members win), so the head alone gives the same four values as the whole document.
  Value doc = Value::object();
  // Generation 0 and the absent journal are only there to satisfy the call: the loop below copies
  // four named members, so neither reaches the answer.
  encode::stream::head(project, 0, std::nullopt, doc);
  Value out = Value::object();
  for (const char* key : {"schema", "engine", "profile", "seed"}) {
    if (doc.contains(key)) {
      out[key] = std::move(doc[key]);
    }
  }
  // Taken straight from the project, since the loop above does not copy a revision from the head.
  out["revision"] = project.revision;
  Value sequences = Value::array();
  for (const auto& s : project.sequences) {
    // Only a summary of each sequence goes in, without tracks or markers; the full one needs an
    // ask of its own, by this id or by its position in this list.
    Value entry = Value::object();
    entry["id"] = te_types::id::to_string(s.id);
    entry["name"] = s.name.str();
    entry["version"] = s.version;
    sequences.push_back(std::move(entry));
  }
  out["sequences"] = std::move(sequences);
  Value sources = Value::array();
  for (const auto& [id, source] : project.media_pool.sources()) {
    sources.push_back(encode::source(source, residue));
  }
  out["sources"] = std::move(sources);
  Value generators = Value::array();
  for (const auto& [id, generator] : project.media_pool.generators()) {
    generators.push_back(encode::generator(generator, residue));
  }
  out["generators"] = std::move(generators);
  return out;
}

// Searches every sequence in order and stops at the first match. The pointer leads into the
// project, so it holds only while the project lives and its track lists are not changed; null
// means no such track.
const tl::model::Track* track_of(const tl::model::Project& project, const te_types::id::TrackId& id) {
  for (const auto& seq : project.sequences) {
    for (const auto& track : seq.tracks) {
      if (track.id == id) return &track;
    }
  }
  return nullptr;
}

// Same search as track_of, one level deeper: each track is asked for the clip in turn. The result
// also points into the project.
const tl::model::Clip* clip_of(const tl::model::Project& project, const te_types::id::ClipId& id) {
  for (const auto& seq : project.sequences) {
    for (const auto& track : seq.tracks) {
      if (const auto* clip = track.clip(id)) return clip;
    }
  }
  return nullptr;
}

// Builds the JSON value of the object the ask names, with one visitor overload for each form of
// Ask, so a new form does not compile until it is handled here. An empty optional means the
// project has no such object; an error means that the object exists but could not be encoded.
Found find(const tl::model::Project& project, const Ask& a, const unknown::Residue& residue) {
  struct V {
    const tl::model::Project& project;
    const unknown::Residue& residue;

    Found operator()(const ask::Whole&) const { return whole(project, residue); }
    Found operator()(const ask::SequenceAt& s) const {
      // Positions count from 0, so with two sequences 0 and 1 are found and 2 already gives
      // nothing.
      if (s.position >= project.sequences.size()) return std::optional<Value>();
      return TE_TRY(encode::sequence(project.sequences[s.position], residue));
    }
    Found operator()(const ask::Sequence& s) const {
      const auto* seq = project.sequence(s.id);
      if (!seq) return std::optional<Value>();
      return TE_TRY(encode::sequence(*seq, residue));
    }
    Found operator()(const ask::Track& t) const {
      const auto* track = track_of(project, t.id);
      if (!track) return std::optional<Value>();
      return TE_TRY(encode::track(*track, residue));
    }
    Found operator()(const ask::TrackPart&) const { return std::optional<Value>(); }  // printed only
    Found operator()(const ask::Clip& c) const {
      const auto* clip = clip_of(project, c.id);
      if (!clip) return std::optional<Value>();
      return TE_TRY(encode::clip(*clip, residue));
    }
    Found operator()(const ask::Marker& m) const {
      // Markers belong to sequences, so each sequence is asked until one knows the id.
      for (const auto& seq : project.sequences) {
        if (const auto* marker = seq.marker(m.id)) return encode::marker(*marker, residue);
      }
      return std::optional<Value>();
    }
    Found operator()(const ask::Effect& e) const {
      const auto* fx = project.effect(e.id);
      if (!fx) return std::optional<Value>();
      return encode::effect(*fx, residue);
    }
    Found operator()(const ask::Source& s) const {
      const auto* source = project.media_pool.get(s.id);
      if (!source) return std::optional<Value>();
      return encode::source(*source, residue);
    }
    Found operator()(const ask::Generator& g) const {
      const auto* generator = project.media_pool.generator(g.id);
      if (!generator) return std::optional<Value>();
      return encode::generator(*generator, residue);
    }
  };
  return std::visit(V{project, residue}, a);
}

using Answer = std::expected<std::optional<std::string>, IoError>;

// A sequence, track or clip printed as it is written, one clip at a time, with no value of the whole
// built first: a long track's answer costs what printing its clips does.
template <class Write>
Answer printed(Write&& write) {
  std::string text;
  try {
    // Compact output, to match the json::compact text that describe returns for the other kinds.
    // The adapter appends to `text`, which therefore has to be declared before the writer.
    json::stream::PrettyOut w(nlohmann::detail::output_adapter<char, std::string>(text), true);
    TE_CHECK(write(w));
  } catch (const nlohmann::json::exception& e) {
    // The printer throws on text that is not UTF-8. Here that becomes an ordinary error, and the
    // part already printed is dropped with the local string.
    return std::unexpected(IoError(err::Syntax{e.what()}));
  }
  return std::optional<std::string>(std::move(text));
}

// The sequence, track or clip the ask names, printed; nothing when the ask is of another kind.
std::optional<Answer> print_streamed(const tl::model::Project& project, const Ask& a,
                                     const unknown::Residue& residue) {
  // Set only by the two sequence branches. Each of them returns early when there is no such
  // sequence, and the remaining branches return by themselves, so the pointer is never null at the
  // last line.
  const tl::model::Sequence* seq = nullptr;
  if (const auto* at = std::get_if<ask::SequenceAt>(&a)) {
    // An engaged Answer holding nothing: the ask was handled and no such object exists. This
    // differs from the std::nullopt further down, which hands the ask on to find.
    if (at->position >= project.sequences.size()) return Answer(std::optional<std::string>());
    seq = &project.sequences[at->position];
  } else if (const auto* by = std::get_if<ask::Sequence>(&a)) {
    seq = project.sequence(by->id);
    if (!seq) return Answer(std::optional<std::string>());
  } else if (const auto* t = std::get_if<ask::Track>(&a)) {
    const auto* track = track_of(project, t->id);
    if (!track) return Answer(std::optional<std::string>());
    return printed([&](json::stream::PrettyOut& w) { return encode::stream::track(w, *track, residue, 0); });
  } else if (const auto* part = std::get_if<ask::TrackPart>(&a)) {
    const auto* track = track_of(project, part->id);
    if (!track) return Answer(std::optional<std::string>());
    return printed([&](json::stream::PrettyOut& w) { return encode::stream::track_part(w, *track, residue, part->from, part->count); });
  } else if (const auto* c = std::get_if<ask::Clip>(&a)) {
    const auto* clip = clip_of(project, c->id);
    if (!clip) return Answer(std::optional<std::string>());
    return printed([&](json::stream::PrettyOut& w) { return encode::stream::clip(w, *clip, residue, 0); });
  } else {
    return std::nullopt;
  }
  return printed([&](json::stream::PrettyOut& w) { return encode::stream::sequence(w, *seq, residue, 0); });
}

}  // namespace

std::expected<std::optional<std::string>, IoError> describe(const tl::model::Project& project, const Ask& a) {
  // Unknown members are kept in the project as bytes and must be decoded before anything is
  // encoded, since the encoders put them back. Bytes that cannot be decoded fail the ask, even for
  // an object without kept members.
  auto residue = TE_TRY(unknown::Residue::from_bytes(project.preserved.bytes()));
  // The test looks only at the outer optional, so an answer that holds an error or nothing is
  // returned as well and does not fall through to find.
  if (auto answer = print_streamed(project, a, residue)) return std::move(*answer);
  auto found = TE_TRY(find(project, a, residue));
  if (!found) {
    return std::optional<std::string>();
  }
  return std::optional<std::string>(TE_TRY(json::compact(*found)));
}

nlohmann::json presentation_value(std::uint32_t width, std::uint32_t height,
                                  te_time::rational::Rational pixel_aspect) {
  Value out = Value::object();
  out["width"] = width;
  out["height"] = height;
  out["pixel_aspect"] = encode::rational(pixel_aspect);
  return out;
}

nlohmann::json colour_space_value(const te_image::colour::ColourSpace& space) {
  return encode::colour_space(space);
}

}  // namespace te_io::mirror
